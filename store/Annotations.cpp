/*
 * Stores, lists, removes and re-places annotations in the annotation table through prepared
 * statements. One column list drives every statement, and Values returns the bound values in that
 * same order. Save inserts or updates, Restore inserts under a given id, and Of reads rows back by
 * position. Reanchor reruns each annotation's quote search against a new version inside one
 * transaction.
 */
#include "Annotations.h"

#include "DbDateTime.h"
#include "SqlDb.h"

namespace {

// This order must match Values and the indices read in Of, which are one higher because id comes
// first. Save splits this list on ", ".
const QString Columns = QStringLiteral(
    "idbook, version, found, part, startpos, endpart, endpos, file, exact, prefix, suffix, "
    "colour, note, created, modified");

QVariantList Values(const TAnnotation& A)
{
    return {A.BookId,
            A.Version,
            A.Found ? 1 : 0,
            A.Place.StartPart,
            A.Place.Start,
            A.Place.EndPart,
            A.Place.End,
            A.File,
            A.Quote.Exact,
            A.Quote.Prefix,
            A.Quote.Suffix,
            A.Colour,
            A.Note,
            TDbDateTime::DateTimeToDb(A.Created),
            TDbDateTime::DateTimeToDb(A.Modified)};
}

} // namespace

void TAnnotations::Save(TSqlDb& ADb, TAnnotation& AAnnotation)
{
    // Times are stored in UTC; Created is set only the first time, Modified on every save.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!AAnnotation.Created.isValid())
        AAnnotation.Created = now;
    AAnnotation.Modified = now;
    QVariantList values = Values(AAnnotation);
    // An Id of 0 marks an annotation not yet stored.
    if (AAnnotation.Id == 0) {
        ADb.Prepare(QStringLiteral("INSERT INTO annotation (") + Columns +
                    QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
            .BindAll(values)
            .Run();
        AAnnotation.Id = ADb.LastInsertRowId();
        return;
    }
    // The id goes last, for the placeholder in the WHERE clause.
    values << AAnnotation.Id;
    QString set;
    for (const QString& column : Columns.split(QStringLiteral(", ")))
        set += (set.isEmpty() ? QString() : QStringLiteral(", ")) + column + QStringLiteral(" = ?");
    ADb.Prepare(QStringLiteral("UPDATE annotation SET ") + set + QStringLiteral(" WHERE id = ?"))
        .BindAll(values)
        .Run();
}

void TAnnotations::Remove(TSqlDb& ADb, qint64 AId)
{
    ADb.Prepare(QStringLiteral("DELETE FROM annotation WHERE id = ?")).Bind(1, AId).Run();
}

void TAnnotations::Restore(TSqlDb& ADb, const TAnnotation& AAnnotation)
{
    QVariantList values = Values(AAnnotation);
    // The id goes first, matching "id, " before the columns.
    values.prepend(AAnnotation.Id);
    ADb.Prepare(QStringLiteral("INSERT INTO annotation (id, ") + Columns +
                QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
        .BindAll(values)
        .Run();
}

QList<TAnnotation> TAnnotations::Of(TSqlDb& ADb, int ABookId)
{
    QList<TAnnotation> list;
    // "found DESC" puts found annotations first; id breaks ties between equal places.
    TSqlStmt q = ADb.Prepare(QStringLiteral("SELECT id, ") + Columns +
                             QStringLiteral(" FROM annotation WHERE idbook = ? ORDER BY found "
                                            "DESC, part, startpos, id"));
    q.Bind(1, ABookId);
    while (q.Step()) {
        TAnnotation a;
        a.Id = q.Int64(0);
        a.BookId = q.Int(1);
        a.Version = q.Int(2);
        a.Found = q.Int(3) != 0;
        a.Place = {q.Int(4), q.Int(5), q.Int(6), q.Int(7)};
        a.File = q.Text(8);
        a.Quote = {q.Text(9), q.Text(10), q.Text(11)};
        a.Colour = q.Int(12);
        a.Note = q.Text(13);
        a.Created = TDbDateTime::DateTimeFromDb(q.Value(14));
        a.Modified = TDbDateTime::DateTimeFromDb(q.Value(15));
        list << a;
    }
    return list;
}

int TAnnotations::Reanchor(TSqlDb& ADb, int ABookId, int AVersion, const QList<QString>& AParts,
                           const QStringList& AFiles)
{
    TSqlTransaction tx(ADb);
    const TTextAnchor::TText text(AParts);
    int found = 0;
    for (TAnnotation a : Of(ADb, ABookId)) {
        // An annotation already in this version is skipped, so a second run for the same version
        // changes nothing.
        if (a.Version == AVersion)
            continue;
        const std::optional<TTextPlace> place = text.Find(a.Quote, a.Place.StartPart);
        a.Version = AVersion;
        a.Found = place.has_value();
        // An annotation that is not found keeps its old Place and File.
        if (place) {
            a.Place = *place;
            // value() gives an empty string when AFiles has no entry for the part, as for a
            // non-HTML publication.
            a.File = AFiles.value(place->StartPart);
            ++found;
        }
        // Modified stays: placing it again is no change of the user's.
        const QDateTime modified = a.Modified;
        Save(ADb, a);
        // Save has just set Modified to now; this writes the kept time back.
        ADb.Prepare(QStringLiteral("UPDATE annotation SET modified = ? WHERE id = ?"))
            .BindAll({TDbDateTime::DateTimeToDb(modified), a.Id})
            .Run();
    }
    tx.Commit();
    return found;
}
