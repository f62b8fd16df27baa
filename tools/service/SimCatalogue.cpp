/*
 * Keeps the simulated catalogue as three parts in listing order: explicitly given publications, a
 * block of generated ones built on demand from their id, and publications added after that block.
 * Generated entries are never stored; only per-id replacements and removals are kept, so a block
 * of any size costs little memory. Positions count every slot, including removed generated ones,
 * while Count and All skip them.
 */
#include "SimCatalogue.h"

#include <QDir>

// Depth-first search through subcategories; the first match in list order wins, and an unknown id
// gives an empty name.
QString SimCategoryName(const QList<TSimCategory>& ACats, int AId)
{
    for (const TSimCategory& c : ACats) {
        if (c.Id == AId)
            return c.Name;
        const QString sub = SimCategoryName(c.Subcategories, AId);
        if (!sub.isEmpty())
            return sub;
    }
    return {};
}

QColor SimCoverColor(int AId)
{
    // Derived only from the id, so a cover looks the same on every run; for id 1: hue 47,
    // saturation 163, value 147.
    return QColor::fromHsv((AId * 47) % 360, 150 + (AId * 13) % 80, 140 + (AId * 7) % 60);
}

TSimGeneratedPublications::TSimGeneratedPublications(int ACount,
                                                     const QList<TSimCategory>& ACategories,
                                                     const QString& ADir, const QString& AFile)
    : FCount(qMax(0, ACount)), FCategories(ACategories), FDir(ADir), FFile(AFile)
{
}

TSimPublication TSimGeneratedPublications::Make(int AId) const
{
    // i is the zero-based index within the generated block; for i = 4 with three top categories,
    // the publication falls in the second top category and is not free.
    const int i = AId - FirstId;
    TSimPublication p;
    p.Id = AId;
    p.Name = QStringLiteral("Generovaná publikace %1").arg(i + 1);
    p.Author = QStringLiteral("Autor %1").arg(i % 97 + 1);
    p.Publisher = QStringLiteral("Orvendo");
    if (!FCategories.isEmpty()) {
        const TSimCategory& top = FCategories[i % FCategories.size()];
        const int cat = top.Subcategories.isEmpty()
                            ? top.Id
                            : top.Subcategories[i % top.Subcategories.size()].Id;
        p.CategoryId = cat;
        p.Category = SimCategoryName(FCategories, cat);
        p.ShowInCategories = {cat};
    }
    // Every third generated publication is free, starting with the first.
    p.IsFree = i % 3 == 0;
    p.Year = QString::number(2000 + i % 24);
    p.LastUpdate = 1700000000 + i;
    p.Annotation = QStringLiteral("Publikace vygenerovaná pro zkoušky s velkým katalogem.");
    p.Tags = {QStringLiteral("generovaná")};
    p.FilePath = FFile;
    p.CoverPath = QDir(FDir).filePath(QStringLiteral("covers/%1.png").arg(AId));
    p.CoverColor = SimCoverColor(AId);
    return p;
}

void TSimCatalogue::Set(const QList<TSimPublication>& APublications)
{
    Set(APublications, {});
}

void TSimCatalogue::Set(const QList<TSimPublication>& APublications,
                        const TSimGeneratedPublications& AGenerated)
{
    // Tail, replacements and removals refer to the previous generated block, so they are dropped
    // with it.
    FHead = APublications;
    FGenerated = AGenerated;
    FTail.clear();
    FReplaced.clear();
    FRemoved.clear();
}

void TSimCatalogue::Add(const TSimPublication& APublication)
{
    // An existing explicit entry is overwritten in place and keeps its position.
    for (QList<TSimPublication>* list : {&FHead, &FTail}) {
        for (TSimPublication& p : *list) {
            if (p.Id == APublication.Id) {
                p = APublication;
                return;
            }
        }
    }
    // A live generated id gets an override; a removed one falls through and is appended as a new
    // entry.
    if (FGenerated.Holds(APublication.Id) && !FRemoved.contains(APublication.Id)) {
        FReplaced.insert(APublication.Id, APublication);
        return;
    }
    (FGenerated.Count() > 0 ? FTail : FHead).append(APublication);
}

void TSimCatalogue::Remove(int AId)
{
    auto same = [AId](const TSimPublication& p) { return p.Id == AId; };
    FHead.removeIf(same);
    FTail.removeIf(same);
    // Generated slots cannot be erased, so the id is marked removed and its position then yields
    // nothing.
    if (FGenerated.Holds(AId)) {
        FReplaced.remove(AId);
        FRemoved.insert(AId);
    }
}

qsizetype TSimCatalogue::Positions() const
{
    return FHead.size() + FGenerated.Count() + FTail.size();
}

std::optional<TSimPublication> TSimCatalogue::At(qsizetype APosition) const
{
    if (APosition < 0)
        return std::nullopt;
    if (APosition < FHead.size())
        return FHead[APosition];
    qsizetype i = APosition - FHead.size();
    if (i < FGenerated.Count()) {
        const int id = TSimGeneratedPublications::FirstId + int(i);
        if (FRemoved.contains(id))
            return std::nullopt;
        if (auto it = FReplaced.constFind(id); it != FReplaced.constEnd())
            return *it;
        return FGenerated.Make(id);
    }
    i -= FGenerated.Count();
    if (i < FTail.size())
        return FTail[i];
    return std::nullopt;
}

std::optional<TSimPublication> TSimCatalogue::ById(int AId) const
{
    for (const QList<TSimPublication>* list : {&FHead, &FTail})
        for (const TSimPublication& p : *list)
            if (p.Id == AId)
                return p;
    if (FGenerated.Holds(AId))
        return At(FHead.size() + (AId - TSimGeneratedPublications::FirstId));
    return std::nullopt;
}

qsizetype TSimCatalogue::Count() const
{
    // Removed generated ids still occupy positions, so they are subtracted here.
    return FHead.size() + FGenerated.Count() - FRemoved.size() + FTail.size();
}

QList<TSimPublication> TSimCatalogue::All() const
{
    QList<TSimPublication> out;
    out.reserve(Count());
    for (qsizetype i = 0; i < Positions(); ++i)
        if (auto p = At(i))
            out.append(std::move(*p));
    return out;
}
