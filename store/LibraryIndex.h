// A compact copy of what the library query filters on, read from the catalogue in one snapshot,
// so that a search keystroke, a view or a category is answered without scanning the database.
// It returns exactly the rows of TdmMain::QueryBookKeys on that snapshot, in the same order: the
// view's conditions are evaluated by the database itself while the copy is made (one flag per
// view), the rows are kept in the query's order, and names and tags are kept folded by the same
// case folding as the database's LIKE, so matching "%" and "_" over them compares the same
// characters. Immutable once built; share it between threads freely.
#pragma once

#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TSqlDb;

// One row of the library query: what the grid keeps per publication.
struct TBookKey
{
    int BookId = 0;
    int BookOrder = 0;
};

class TLibraryIndex
{
public:
    // Reads the catalogue of ADb in one read transaction. nullptr when ACancel was set meanwhile.
    // Throws TSqlError.
    static std::shared_ptr<const TLibraryIndex> Build(TSqlDb& ADb,
                                                      const std::atomic<bool>* ACancel = nullptr);

    // The rows of the library query for these parameters, ASearch being the LIKE pattern as
    // bound ("%text%", or empty for every row).
    QVector<TBookKey> Query(int AOwn, const QString& ASearch, int AIdCat) const;

    int Rows() const { return int(FIds.size()); }
    // Bytes held, for the memory budget.
    size_t MemoryBytes() const;

private:
    enum : uint8_t
    {
        kLibrary = 1, // listed in the whole library's view
        kOwn = 2,     // listed in the reader's own publications
        kNameNull = 4,
        kTagsNull = 8,
    };

    bool Matches(uint32_t AEntry, const std::string& APattern) const;

    // Per row, in the query's order. A publication whose demo id is shared by several rows is
    // listed once per such row in the own view, as the query's join lists it; kLibrary is set on
    // the first of them only.
    std::vector<int32_t> FIds;
    std::vector<int32_t> FOrders;
    std::vector<uint8_t> FFlags;
    // Row i's folded name, a 0xFF byte, its folded tags and another 0xFF byte are the arena's
    // bytes FText[FOffsets[i]] .. FText[FOffsets[i + 1] - 1]; the folding never writes 0xFF.
    std::vector<uint32_t> FOffsets;
    std::string FText;
    // The rows linked directly to each category, ascending.
    std::unordered_map<int, std::vector<uint32_t>> FCategories;
};
