// The answer of a search of the library's text as a two-level list: one row per publication
// (its title, author and the count of pages or files with a hit), under it one row per hit (its
// page or file and the snippet with the words marked). Each row names the place a reader opens
// at when the row is activated.
#pragma once

#include "fulltext/FtIndex.h"
#include "readers/CustomReaderForm.h"

#include <QAbstractItemModel>
#include <QImage>
#include <QSet>
#include <QStringList>

#include <functional>

class TTextHitsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // What the list shows of a publication; looked up in the catalogue by its id.
    struct TBook
    {
        QString Name;
        QString Author;
    };
    using TLookup = std::function<TBook(int ABookId)>;
    // A cover for a publication, or a null image while there is none (yet).
    using TCover = std::function<QImage(int ABookId)>;

    enum TRole
    {
        BookIdRole = Qt::UserRole + 1,
        IsHitRole,
        HtmlRole,     // hit rows: the place and the snippet, the words in <b>
        PlaceRole,    // hit rows: "Strana 5", "Soubor kapitola.html"
        AuthorRole,   // publication rows
        CountTextRole // publication rows
    };

    explicit TTextHitsModel(QObject* AParent = nullptr);

    void SetLookup(TLookup ALookup) { FLookup = std::move(ALookup); }
    void SetCover(TCover ACover) { FCover = std::move(ACover); }
    // The answer to ATerms (the text as typed): replaces the rows.
    void SetGroups(const QList<TFtGroup>& AGroups, const QString& ATerms);
    void Clear();
    int GroupCount() const { return int(FGroups.size()); }
    const TFtGroup& Group(int ARow) const { return FGroups.at(ARow).Group; }
    // A publication's cover has become available.
    void CoverChanged(int ABookId);
    // The rows of the hits among AIndexes that have no snippet and were not asked for yet;
    // they count as asked for from now on.
    QList<qint64> TakeWithoutSnippets(const QList<QModelIndex>& AIndexes);
    // Snippets made later for hits listed without them (found by their DocId).
    void SetSnippets(const QList<TFtHit>& AHits);

    // Where the reader opens for a row (a publication row: its best hit); false for no row.
    bool Target(const QModelIndex& AIndex, int* ABookId, TReaderTarget* ATarget) const;

    // Texts of the rows, translated.
    static QString PlaceText(TFtKind AKind, const TFtHit& AHit);
    static QString CountText(TFtKind AKind, int AHitCount);
    static QString HitText(TFtKind AKind, const TFtHit& AHit);
    static QString HitHtml(TFtKind AKind, const TFtHit& AHit);
    // The words a reader looks for: a phrase whole (as the hit's text has it, else as typed),
    // the marked ones of the snippet as the text has them, then the words typed (without
    // quotes and the trailing *).
    static QStringList TargetWords(const TFtHit& AHit, const QString& ATerms);

    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = {}) const override;
    QModelIndex parent(const QModelIndex& AChild) const override;
    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;

private:
    struct TRow
    {
        TFtGroup Group;
        TBook Book;
    };
    // Internal id of a hit row: its group's row + 1; 0 for a publication row.
    static constexpr quintptr GroupRowId = 0;

    QList<TRow> FGroups;
    QSet<qint64> FAsked;
    QString FTerms;
    TLookup FLookup;
    TCover FCover;
};
