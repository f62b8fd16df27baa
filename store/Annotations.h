// Highlights and notes of the readers, kept in the catalogue's database (table annotation, made
// by the database's additions). Each
// lies in one publication (a demo has its own id) and is anchored by its quote (TTextAnchor) with
// its place in the version it was last placed in. They are removed only when the user deletes
// them: removing a publication and downloading it again keeps them.
#pragma once

#include "TextAnchor.h"

#include <QDateTime>
#include <QList>
#include <QString>

class TSqlDb;

struct TAnnotation
{
    qint64 Id = 0;
    int BookId = 0;
    int Version = 0;   // the version Place is in
    bool Found = true; // false: its quote is not in that version ("not found in this version")
    TTextPlace Place;
    QString File; // HTML: the file of Place.StartPart, relative to the publication's folder
    TTextQuote Quote;
    int Colour = 0; // 0..3
    QString Note;   // empty for a plain highlight
    QDateTime Created;
    QDateTime Modified;
};

namespace TAnnotations {
// Stores a new one (its Id is set) or the changes of one that has an Id.
void Save(TSqlDb& ADb, TAnnotation& AAnnotation);
void Remove(TSqlDb& ADb, qint64 AId);
// Puts a removed one back as it was, under its own Id (an undone removal).
void Restore(TSqlDb& ADb, const TAnnotation& AAnnotation);
// A publication's annotations in reading order; those not found in the version last.
QList<TAnnotation> Of(TSqlDb& ADb, int ABookId);

// After an update: places each of ABookId's annotations in the text of AVersion (its parts, and
// for HTML their files); one whose quote is not there is kept, marked not found. Returns how
// many were found. One transaction.
int Reanchor(TSqlDb& ADb, int ABookId, int AVersion, const QList<QString>& AParts,
             const QStringList& AFiles = {});
} // namespace TAnnotations
