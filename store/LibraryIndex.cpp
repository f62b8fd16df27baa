#include "store/LibraryIndex.h"

#include "store/SqlDb.h"
#include "store/UnicodeLike.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace {

constexpr char kEnd = char(0xFF); // closes a folded field; the folding never writes it

// The library query's filter, less the search and the category (kept in step with
// TdmMain::BooksQuerySql, which the tests compare against): one row per pair of a publication
// and its demo's rows, as the query's join makes them, in the query's order.
const char* const kRowsSql =
    "select a.rowid, a.id, a.bookOrder, "
    "case when a.dversion > 0 or b.dversion > 0 or (a.accessallowed  > 0 and a.isfree = 0) "
    "then 1 else 0 end, a.name, a.tags from book a not indexed "
    "left join book b on a.demoPublicationId = b.id "
    "where (a.format = 4 or a.format = 5 or a.format = 6 or a.format = 10 or a.format = 11 or "
    "a.format = 12) and a.isDemo = 0 "
    "order by a.bookOrder asc, a.rowid asc";

// Direct links to categories whose id a bound 32-bit category id can equal.
const char* const kCategoriesSql =
    "select a.rowid, bc.idcat from book a join bookcat bc on bc.idbook = a.id "
    "where typeof(bc.idcat) = 'integer' and bc.idcat between -2147483648 and 2147483647";

int CharLen(unsigned char ALead)
{
    return ALead < 0x80 ? 1 : ALead < 0xE0 ? 2 : ALead < 0xF0 ? 3 : 4;
}

// LIKE without an escape over folded UTF-8 (see TUnicodeLike::FoldUtf8): "%" any run of
// characters, "_" one character, anything else itself. The same walk as the database's
// function, byte for byte over whole characters, backtracking to the last "%".
bool LikeMatch(const char* APat, size_t APn, const char* AText, size_t ATn)
{
    size_t p = 0, t = 0;
    size_t starP = std::string::npos, starT = 0;
    while (t < ATn) {
        if (p < APn) {
            const char c = APat[p];
            if (c == '%') {
                starP = p++;
                starT = t;
                continue;
            }
            const size_t tl = std::min<size_t>(CharLen(uint8_t(AText[t])), ATn - t);
            if (c == '_') {
                ++p;
                t += tl;
                continue;
            }
            const size_t pl = CharLen(uint8_t(c));
            if (pl == tl && p + pl <= APn && std::memcmp(APat + p, AText + t, pl) == 0) {
                p += pl;
                t += tl;
                continue;
            }
        }
        if (starP == std::string::npos)
            return false;
        p = starP + 1;
        starT += std::min<size_t>(CharLen(uint8_t(AText[starT])), ATn - starT);
        t = starT;
    }
    while (p < APn && APat[p] == '%')
        ++p;
    return p == APn;
}

// What a pattern needs: its longest run of plain characters (every match holds it), and whether
// the pattern is nothing else between "%" signs, so that holding it is matching.
struct TPatternShape
{
    std::string Needle;
    bool NeedleIsMatch = false;

    explicit TPatternShape(const std::string& APat)
    {
        size_t runs = 0;
        size_t i = 0;
        bool wild = false; // a "_" anywhere
        while (i < APat.size()) {
            if (APat[i] == '%') {
                ++i;
                continue;
            }
            if (APat[i] == '_') {
                wild = true;
                ++i;
                continue;
            }
            size_t j = i;
            while (j < APat.size() && APat[j] != '%' && APat[j] != '_')
                j += CharLen(uint8_t(APat[j]));
            ++runs;
            if (j - i > Needle.size())
                Needle = APat.substr(i, j - i);
            i = j;
        }
        NeedleIsMatch = runs == 1 && !wild && APat.front() == '%' && APat.back() == '%';
    }
};

} // namespace

std::shared_ptr<const TLibraryIndex> TLibraryIndex::Build(TSqlDb& ADb,
                                                          const std::atomic<bool>* ACancel)
{
    auto index = std::make_shared<TLibraryIndex>();
    const auto cancelled = [ACancel] { return ACancel && ACancel->load(); };

    // Both reads in one snapshot; a read transaction takes no lock from writers.
    TSqlReadTransaction read(ADb);
    // The rows of each publication: its first row and how many, by rowid.
    struct TSpan
    {
        sqlite3_int64 RowId;
        uint32_t First;
        uint32_t Count;
    };
    std::vector<TSpan> spans;
    {
        TSqlStmt rows = ADb.Prepare(QString::fromLatin1(kRowsSql));
        sqlite3_stmt* q = rows.Handle();
        std::string folded;
        sqlite3_int64 lastRowId = 0;
        bool any = false;
        while (rows.Step()) {
            if ((index->FIds.size() & 0xFFF) == 0 && cancelled())
                return nullptr;
            const sqlite3_int64 rowId = sqlite3_column_int64(q, 0);
            const auto entry = uint32_t(index->FIds.size());
            uint8_t flags = sqlite3_column_int(q, 3) ? kOwn : 0;
            if (any && rowId == lastRowId) {
                ++spans.back().Count;
            } else {
                flags |= kLibrary;
                spans.push_back({rowId, entry, 1});
            }
            any = true;
            lastRowId = rowId;
            index->FIds.push_back(int32_t(sqlite3_column_int64(q, 1)));
            index->FOrders.push_back(int32_t(sqlite3_column_int64(q, 2)));
            index->FOffsets.push_back(uint32_t(index->FText.size()));
            for (int col = 4; col <= 5; ++col) {
                if (sqlite3_column_type(q, col) == SQLITE_NULL) {
                    flags |= col == 4 ? kNameNull : kTagsNull;
                } else {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q, col));
                    TUnicodeLike::FoldUtf8(text, size_t(sqlite3_column_bytes(q, col)), folded);
                    index->FText += folded;
                }
                index->FText += kEnd;
            }
            index->FFlags.push_back(flags);
            if (index->FText.size() > std::numeric_limits<uint32_t>::max() / 2)
                throw TSqlError(QStringLiteral("catalogue too large to keep in memory"));
        }
    }
    index->FOffsets.push_back(uint32_t(index->FText.size()));
    std::sort(spans.begin(), spans.end(),
              [](const TSpan& A, const TSpan& B) { return A.RowId < B.RowId; });
    {
        TSqlStmt links = ADb.Prepare(QString::fromLatin1(kCategoriesSql));
        sqlite3_stmt* q = links.Handle();
        while (links.Step()) {
            const sqlite3_int64 rowId = sqlite3_column_int64(q, 0);
            const auto span = std::lower_bound(
                spans.begin(), spans.end(), rowId,
                [](const TSpan& A, sqlite3_int64 ARowId) { return A.RowId < ARowId; });
            if (span == spans.end() || span->RowId != rowId)
                continue; // not listed in any view
            auto& rows = index->FCategories[int(sqlite3_column_int64(q, 1))];
            for (uint32_t i = 0; i < span->Count; ++i)
                rows.push_back(span->First + i);
        }
    }
    if (cancelled())
        return nullptr;
    for (auto& [id, rows] : index->FCategories) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        rows.shrink_to_fit();
    }
    // Grown by doubling: the slack would stay allocated as long as the copy.
    index->FIds.shrink_to_fit();
    index->FOrders.shrink_to_fit();
    index->FFlags.shrink_to_fit();
    index->FOffsets.shrink_to_fit();
    index->FText.shrink_to_fit();
    return index;
}

bool TLibraryIndex::Matches(uint32_t AEntry, const std::string& APattern) const
{
    const char* text = FText.data() + FOffsets[AEntry];
    const char* end = FText.data() + FOffsets[AEntry + 1];
    const char* nameEnd = static_cast<const char*>(std::memchr(text, kEnd, size_t(end - text)));
    const uint8_t flags = FFlags[AEntry];
    if (!(flags & kNameNull) &&
        LikeMatch(APattern.data(), APattern.size(), text, size_t(nameEnd - text)))
        return true;
    const char* tags = nameEnd + 1;
    return !(flags & kTagsNull) &&
           LikeMatch(APattern.data(), APattern.size(), tags, size_t(end - 1 - tags));
}

QVector<TBookKey> TLibraryIndex::Query(int AOwn, const QString& ASearch, int AIdCat) const
{
    QVector<TBookKey> rows;
    const uint8_t view = AOwn == 0 ? kLibrary : AOwn == 1 ? kOwn : 0;
    if (view == 0)
        return rows;
    const std::vector<uint32_t>* category = nullptr;
    if (AIdCat != -1) {
        const auto found = FCategories.find(AIdCat);
        if (found == FCategories.end())
            return rows;
        category = &found->second;
    }
    const auto n = uint32_t(FIds.size());
    const auto add = [&](uint32_t AEntry) { rows.append({FIds[AEntry], FOrders[AEntry]}); };

    if (ASearch.isEmpty()) {
        if (category) {
            for (uint32_t e : *category)
                if (FFlags[e] & view)
                    add(e);
        } else {
            rows.reserve(n);
            for (uint32_t e = 0; e < n; ++e)
                if (FFlags[e] & view)
                    add(e);
        }
        return rows;
    }

    std::string pattern;
    const QByteArray utf8 = ASearch.toUtf8();
    TUnicodeLike::FoldUtf8(utf8.constData(), size_t(utf8.size()), pattern);
    const TPatternShape shape(pattern);

    const std::string& needle = shape.Needle;
    // Prepared once, for searches within one row: memmem prepares the needle on every call.
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    const auto find = [&](const char* AFrom, const char* AEnd) -> const char* {
        if (needle.size() == 1) {
            const void* hit = std::memchr(AFrom, needle[0], size_t(AEnd - AFrom));
            return hit ? static_cast<const char*>(hit) : AEnd;
        }
        return std::search(AFrom, AEnd, searcher);
    };

    // A few rows (a small category): each is tried on its own.
    if (needle.empty() || (category && category->size() < n / 8)) {
        const char* base = FText.data();
        const auto tryEntry = [&](uint32_t e) {
            if (!(FFlags[e] & view))
                return;
            if (!needle.empty()) {
                const char* end = base + FOffsets[e + 1];
                if (find(base + FOffsets[e], end) == end)
                    return;
                if (shape.NeedleIsMatch) {
                    add(e);
                    return;
                }
            }
            if (Matches(e, pattern))
                add(e);
        };
        if (category)
            for (uint32_t e : *category)
                tryEntry(e);
        else
            for (uint32_t e = 0; e < n; ++e)
                tryEntry(e);
        return rows;
    }

    // Otherwise one pass over all text for the needle; only rows holding it are looked at.
    std::vector<uint64_t> inCategory;
    if (category) {
        inCategory.assign((n + 63) / 64, 0);
        for (uint32_t e : *category)
            inCategory[e / 64] |= uint64_t(1) << (e % 64);
    }
    const char* base = FText.data();
    const char* end = base + FText.size();
    rows.reserve(category ? qsizetype(category->size()) : qsizetype(n));
    // After a hit the next row is tried alone first: where the needle is common that finds
    // it at once; where it is rare, memmem (fast over long stretches, slow to start) jumps on.
    const auto far = [&](const char* AFrom) -> const char* {
        const void* hit = memmem(AFrom, size_t(end - AFrom), needle.data(), needle.size());
        return hit ? static_cast<const char*>(hit) : end;
    };
    const char* hit = far(base);
    uint32_t e = 0;
    while (hit != end) {
        const auto at = uint32_t(hit - base);
        // The row whose text holds the hit: rows lie in the arena in their order.
        if (FOffsets[e + 1] <= at)
            e = uint32_t(std::upper_bound(FOffsets.begin() + e, FOffsets.end(), at) -
                         FOffsets.begin()) -
                1;
        if ((FFlags[e] & view) && (!category || (inCategory[e / 64] >> (e % 64)) & 1) &&
            (shape.NeedleIsMatch || Matches(e, pattern)))
            add(e);
        ++e;
        if (e >= n)
            break;
        const char* next = base + FOffsets[e];
        const char* nextEnd = base + FOffsets[e + 1];
        hit = find(next, nextEnd);
        if (hit == nextEnd)
            hit = far(nextEnd);
    }
    return rows;
}

size_t TLibraryIndex::MemoryBytes() const
{
    size_t bytes = FIds.capacity() * sizeof(int32_t) + FOrders.capacity() * sizeof(int32_t) +
                   FFlags.capacity() + FOffsets.capacity() * sizeof(uint32_t) + FText.capacity();
    for (const auto& [id, rows] : FCategories)
        bytes += rows.capacity() * sizeof(uint32_t) + 32;
    return bytes;
}
