// The highlights and notes of the publication open in the PDF reader: loaded once at opening and
// indexed by page, so that a page draws only its own; created from a selection, changed, removed
// with one removal to undo, and placed again in a new version's text. Kept in the catalogue's
// database as they change. No window.
#pragma once

#include "store/Annotations.h"

#include <QHash>
#include <QList>

class TSqlDb;

class TPdfAnnotationSet
{
public:
    // A part of a page's text under one annotation.
    struct TSpan
    {
        qint64 Id = 0;
        int From = 0; // in the page's text
        int Count = 0;
        int Colour = 0;
        bool HasNote = false;
    };

    // Without a database (or a publication) there is nothing to keep them in: it stays empty.
    TPdfAnnotationSet(TSqlDb* ADb, int ABookId, int AVersion);

    bool IsAvailable() const { return FDb && FBookId != 0; }
    int BookId() const { return FBookId; }
    int Version() const { return FVersion; }
    void Load();
    // In reading order, those not found in this version last.
    const QList<TAnnotation>& All() const { return FAll; }
    const TAnnotation* Find(qint64 AId) const;
    // The parts of page APage's text (from 1, APageLength characters) under annotations, the
    // earliest made first (drawn under the later ones).
    QList<TSpan> SpansOn(int APage, int APageLength) const;
    bool HasPage(int APage) const { return FByPage.contains(APage); }
    // The latest annotation over character AChar of page APage, or 0.
    qint64 At(int APage, int AChar) const;

    // Characters [AFrom, AFrom + ACount) of page APage; APages holds the text of every page
    // (from page 1 at 0; pages not at hand may be empty: their part of the context is left out).
    qint64 Add(const QList<QString>& APages, int APage, int AFrom, int ACount, int AColour,
               const QString& ANote = {});
    void SetNote(qint64 AId, const QString& ANote);
    void SetColour(qint64 AId, int AColour);
    // Removes it; Undo puts the last one removed back with its own id.
    bool Remove(qint64 AId);
    bool CanUndo() const { return !FRemoved.isEmpty(); }
    // The id put back, or 0.
    qint64 Undo();

    // Some were placed in another version than this one.
    bool NeedsPlacing() const;
    // Places them in this version's text (every page, from page 1 at 0); returns how many were
    // found. None is dropped.
    int Place(const QList<QString>& APages);

    // A page's text as the annotations read it: the engine's mark of a hyphen at a line end is a
    // hyphen (the anchors pass over hyphens at line ends).
    static QString AnchorText(const QString& APageText);

private:
    void Index();
    void Save(TAnnotation& AAnnotation);

    TSqlDb* FDb;
    int FBookId;
    int FVersion;
    QList<TAnnotation> FAll;
    QHash<int, QList<int>> FByPage; // page from 1 -> indexes into FAll
    QList<TAnnotation> FRemoved;
};
