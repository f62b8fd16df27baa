// The simulator's catalogue: publications stored as given, and generated ones kept as a count
// and a generator, so that a scale test's million publications cost no memory until asked for.
// A copy is cheap (shared containers) and stands as a snapshot for an answer written later.
#pragma once

#include "SimCategory.h"
#include "SimPublication.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Publications FirstId, FirstId + 1, ... made from their id alone.
// A category's name by its id, searched through the subcategories too; empty when unknown.
QString SimCategoryName(const QList<TSimCategory>& ACats, int AId);
// The cover colour of the publication with AId.
QColor SimCoverColor(int AId);

class TSimGeneratedPublications
{
public:
    static constexpr int FirstId = 10001;

    TSimGeneratedPublications() = default;
    // ADir: the demo folder holding the shared file (AFile) and the covers.
    TSimGeneratedPublications(int ACount, const QList<TSimCategory>& ACategories,
                              const QString& ADir, const QString& AFile);

    int Count() const { return FCount; }
    bool Holds(int AId) const { return AId >= FirstId && AId - FirstId < FCount; }
    TSimPublication Make(int AId) const; // AId must be held

private:
    int FCount = 0;
    QList<TSimCategory> FCategories;
    QString FDir;
    QString FFile;
};

class TSimCatalogue
{
public:
    // Stored publications only; the generated ones go.
    void Set(const QList<TSimPublication>& APublications);
    // Stored publications followed by the generated ones.
    void Set(const QList<TSimPublication>& APublications,
             const TSimGeneratedPublications& AGenerated);
    void Add(const TSimPublication& APublication); // replaces one with the same id
    void Remove(int AId);

    // Catalogue positions run from 0 to Positions() - 1; a removed generated publication leaves
    // its position empty.
    qsizetype Positions() const;
    std::optional<TSimPublication> At(qsizetype APosition) const;
    std::optional<TSimPublication> ById(int AId) const;
    qsizetype Count() const;
    QList<TSimPublication> All() const;

private:
    QList<TSimPublication> FHead; // before the generated ones
    TSimGeneratedPublications FGenerated;
    QList<TSimPublication> FTail;          // added after the generated ones
    QHash<int, TSimPublication> FReplaced; // generated ones replaced by AddPublication
    QSet<int> FRemoved;                    // generated ones removed
};
