/*
 * Keeps one publication's annotations in FAll, sorted, with FByPage listing for each page the
 * indexes of the found ones that touch it. Every change goes to the database and then rebuilds
 * that index, since any insertion or removal shifts the indexes. Removed annotations go onto
 * FRemoved, and Undo restores the latest of them. Page text passes through AnchorText before
 * anchors are made or placed, so positions match what the anchors read.
 */
#include "PdfAnnotationSet.h"

#include "store/SqlDb.h"

#include <algorithm>
#include <limits>

TPdfAnnotationSet::TPdfAnnotationSet(TSqlDb* ADb, int ABookId, int AVersion)
    : FDb(ADb), FBookId(ABookId), FVersion(AVersion)
{
}

void TPdfAnnotationSet::Load()
{
    // Without a database or a book id the list is emptied rather than loaded.
    FAll = IsAvailable() ? TAnnotations::Of(*FDb, FBookId) : QList<TAnnotation>();
    Index();
}

void TPdfAnnotationSet::Index()
{
    // Reading order, as the database gives it; the ones not found last.
    std::stable_sort(FAll.begin(), FAll.end(), [](const TAnnotation& A, const TAnnotation& B) {
        if (A.Found != B.Found)
            return A.Found;
        if (A.Place.StartPart != B.Place.StartPart)
            return A.Place.StartPart < B.Place.StartPart;
        if (A.Place.Start != B.Place.Start)
            return A.Place.Start < B.Place.Start;
        return A.Id < B.Id;
    });
    FByPage.clear();
    for (int i = 0; i < FAll.size(); ++i) {
        const TAnnotation& a = FAll[i];
        if (!a.Found)
            continue;
        // An annotation spanning parts 2 to 3 is listed under pages 3 and 4, since pages count
        // from 1 and parts from 0.
        for (int part = a.Place.StartPart; part <= a.Place.EndPart; ++part)
            FByPage[part + 1].append(i);
    }
}

const TAnnotation* TPdfAnnotationSet::Find(qint64 AId) const
{
    for (const TAnnotation& a : FAll)
        if (a.Id == AId)
            return &a;
    return nullptr;
}

QList<TPdfAnnotationSet::TSpan> TPdfAnnotationSet::SpansOn(int APage, int APageLength) const
{
    QList<TSpan> spans;
    const auto it = FByPage.constFind(APage);
    if (it == FByPage.cend())
        return spans;
    const int part = APage - 1;
    for (int i : *it) {
        const TAnnotation& a = FAll[i];
        // A span starts at the stored offset only on its first page and stops at the stored end
        // only on its last, so pages between are covered whole. Example: Start 50 in part 2 and
        // End 20 in part 3 give [50, length) on page 3 and [0, 20) on page 4.
        const int from = part == a.Place.StartPart ? a.Place.Start : 0;
        const int to = std::min(part == a.Place.EndPart ? a.Place.End : APageLength, APageLength);
        if (to > from)
            spans.append({a.Id, from, to - from, a.Colour, !a.Note.isEmpty()});
    }
    std::sort(spans.begin(), spans.end(),
              [](const TSpan& A, const TSpan& B) { return A.Id < B.Id; });
    return spans;
}

qint64 TPdfAnnotationSet::At(int APage, int AChar) const
{
    if (AChar < 0)
        return 0;
    qint64 found = 0;
    // The page length is taken as unbounded so spans running to the page end are not cut. Because
    // the spans come sorted by id, the last match, the highest id, wins.
    for (const TSpan& span : SpansOn(APage, std::numeric_limits<int>::max()))
        if (AChar >= span.From && AChar < span.From + span.Count)
            found = span.Id;
    return found;
}

qint64 TPdfAnnotationSet::Add(const QList<QString>& APages, int APage, int AFrom, int ACount,
                              int AColour, const QString& ANote)
{
    if (!IsAvailable() || APage < 1 || APage > APages.size() || ACount <= 0)
        return 0;
    QList<QString> parts = APages;
    for (QString& text : parts)
        text = AnchorText(text);
    const int part = APage - 1;
    // The end is cut to the page's text. A start before 0, or at or past that end, returns 0 and
    // nothing is saved.
    const int end = std::min<int>(AFrom + ACount, int(parts[part].size()));
    if (AFrom < 0 || end <= AFrom)
        return 0;
    TAnnotation a;
    a.BookId = FBookId;
    a.Version = FVersion;
    a.Place = {part, AFrom, part, end};
    a.Quote = TTextAnchor::QuoteOf(parts, part, AFrom, end);
    a.Colour = std::clamp(AColour, 0, 3);
    a.Note = ANote;
    // The id returned is the one a holds after Save, which takes it by reference.
    Save(a);
    FAll.append(a);
    Index();
    return a.Id;
}

void TPdfAnnotationSet::Save(TAnnotation& AAnnotation)
{
    TAnnotations::Save(*FDb, AAnnotation);
}

void TPdfAnnotationSet::SetNote(qint64 AId, const QString& ANote)
{
    for (TAnnotation& a : FAll)
        if (a.Id == AId && a.Note != ANote) {
            a.Note = ANote;
            Save(a);
        }
}

void TPdfAnnotationSet::SetColour(qint64 AId, int AColour)
{
    for (TAnnotation& a : FAll)
        if (a.Id == AId && a.Colour != AColour) {
            a.Colour = std::clamp(AColour, 0, 3);
            Save(a);
        }
}

bool TPdfAnnotationSet::Remove(qint64 AId)
{
    for (int i = 0; i < FAll.size(); ++i) {
        if (FAll[i].Id != AId)
            continue;
        TAnnotations::Remove(*FDb, AId);
        // The whole record is kept, so Undo can hand it back to the database as it was.
        FRemoved.append(FAll.takeAt(i));
        Index();
        return true;
    }
    return false;
}

qint64 TPdfAnnotationSet::Undo()
{
    if (FRemoved.isEmpty())
        return 0;
    const TAnnotation a = FRemoved.takeLast();
    TAnnotations::Restore(*FDb, a);
    FAll.append(a);
    Index();
    return a.Id;
}

bool TPdfAnnotationSet::NeedsPlacing() const
{
    return std::any_of(FAll.cbegin(), FAll.cend(),
                       [this](const TAnnotation& A) { return A.Version != FVersion; });
}

int TPdfAnnotationSet::Place(const QList<QString>& APages)
{
    if (!IsAvailable())
        return 0;
    QList<QString> parts = APages;
    for (QString& text : parts)
        text = AnchorText(text);
    // The database reanchors every annotation against the new text, and Load reads them back and
    // rebuilds the order and the index. The count is of those now marked found.
    TAnnotations::Reanchor(*FDb, FBookId, FVersion, parts);
    Load();
    int found = 0;
    for (const TAnnotation& a : FAll)
        found += a.Found ? 1 : 0;
    return found;
}

QString TPdfAnnotationSet::AnchorText(const QString& APageText)
{
    QString text = APageText;
    text.replace(QChar(0xFFFE), QLatin1Char('-'));
    return text;
}
