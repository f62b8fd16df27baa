#include "FtIndex.h"

#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include "app/core/PrivateFiles.h"

#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <zlib.h>

// The text the writer is about to insert, compressed already (see TFtIndex::Pack): the function
// then only checks that it is given that very text.
struct TFtZipped
{
    const QByteArray* Body = nullptr;
    const QByteArray* Zipped = nullptr;
};

namespace {

const QString kFileName = QStringLiteral("db/fulltext.sqlite");

// Decrypted pages kept per connection (KiB when negative): enough for the index's interior
// pages, bounded whatever the library's size.
const QString kCacheSizePragma = QStringLiteral("PRAGMA cache_size = -16384");

// The index is large blobs of doclists: pages of 8 KiB carry them with a fraction of the
// per-page cost (the cipher's IV and HMAC, the B-tree's overflow chains) of the default 1 KiB.
// Before the first write of a new file (the journal mode's): lets merges give freed pages back.
const QString kPageSizePragma = QStringLiteral("PRAGMA cipher_page_size = 8192");
const QStringList kKeyPragmas = {kPageSizePragma,
                                 QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL")};

// The tables' format, in the file's user_version; files made before it was stamped there have 0
// and the same tables. Only a writer creates or changes the tables, then stamps the format.
constexpr int kFormat = 1;
constexpr int kUnstamped = 0;

const QStringList kSchema = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS ftbook (idbook INTEGER PRIMARY KEY, version INT "
                   "NOT NULL, kind INT NOT NULL, parts INT NOT NULL, textchars INT NOT NULL)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS ftpart (docid INTEGER PRIMARY KEY, idbook INT NOT "
                   "NULL, part INT NOT NULL, file TEXT, edits BLOB)"),
    QStringLiteral("CREATE INDEX IF NOT EXISTS ftpart_book ON ftpart (idbook, part)"),
    QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS fttext USING fts4(body, compress=ftzip, "
                   "uncompress=ftunzip, tokenize=unicode61 \"remove_diacritics=1\")"),
};

constexpr char kMarkOpen = '\x02';
constexpr char kMarkClose = '\x03';

// Stored text: its length in bytes (32-bit little-endian), then the zlib stream. Level 6: on
// page-sized text 5 % smaller than level 3, and a chapter of a web book then mostly fits in half
// a page of the file: at level 3 many take a page of their own.
constexpr int kZipLevel = 6;

// One compressor per thread, reset for each text: a new one allocates and clears some 270 KiB,
// which the allocator hands back to the system when freed, and faulting those pages in again
// cost more than compressing a page of text.
class TDeflater
{
public:
    TDeflater() { FReady = deflateInit(&FStream, kZipLevel) == Z_OK; }
    ~TDeflater()
    {
        if (FReady)
            deflateEnd(&FStream);
    }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    QByteArray Zip(const char* AData, qsizetype ASize)
    {
        if (!FReady || ASize > qsizetype(UINT_MAX / 2) || deflateReset(&FStream) != Z_OK)
            return {};
        const uLong bound = deflateBound(&FStream, uLong(ASize));
        QByteArray out(qsizetype(4 + bound), Qt::Uninitialized);
        qToLittleEndian<quint32>(quint32(ASize), out.data());
        FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData ? AData : ""));
        FStream.avail_in = uInt(ASize);
        FStream.next_out = reinterpret_cast<Bytef*>(out.data() + 4);
        FStream.avail_out = uInt(bound);
        if (deflate(&FStream, Z_FINISH) != Z_STREAM_END)
            return {};
        out.truncate(qsizetype(4 + FStream.total_out));
        return out;
    }

private:
    z_stream FStream{};
    bool FReady = false;
};

QByteArray ZipBytes(const char* AData, qsizetype ASize)
{
    thread_local TDeflater deflater;
    return deflater.Zip(AData, ASize);
}

void Zip(sqlite3_context* ACtx, int, sqlite3_value** AArgs)
{
    if (sqlite3_value_type(AArgs[0]) == SQLITE_NULL) {
        sqlite3_result_null(ACtx);
        return;
    }
    const auto* in = static_cast<const char*>(sqlite3_value_blob(AArgs[0]));
    const int size = sqlite3_value_bytes(AArgs[0]);
    const auto* ready = static_cast<const TFtZipped*>(sqlite3_user_data(ACtx));
    if (ready && ready->Body && ready->Body->size() == size &&
        (size == 0 || std::memcmp(ready->Body->constData(), in, size_t(size)) == 0)) {
        sqlite3_result_blob(ACtx, ready->Zipped->constData(), int(ready->Zipped->size()),
                            SQLITE_TRANSIENT);
        return;
    }
    const QByteArray out = ZipBytes(in, size);
    if (out.isEmpty()) {
        sqlite3_result_error(ACtx, "cannot compress", -1);
        return;
    }
    sqlite3_result_blob(ACtx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

void Unzip(sqlite3_context* ACtx, int, sqlite3_value** AArgs)
{
    if (sqlite3_value_type(AArgs[0]) == SQLITE_NULL) {
        sqlite3_result_null(ACtx);
        return;
    }
    const auto* in = static_cast<const char*>(sqlite3_value_blob(AArgs[0]));
    const int inSize = sqlite3_value_bytes(AArgs[0]);
    if (!in || inSize < 4) {
        sqlite3_result_error(ACtx, "damaged text", -1);
        return;
    }
    const quint32 size = qFromLittleEndian<quint32>(in);
    if (size > 256u * 1024 * 1024) {
        sqlite3_result_error(ACtx, "damaged text", -1);
        return;
    }
    QByteArray out(int(size), Qt::Uninitialized);
    uLongf outSize = size;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &outSize,
                   reinterpret_cast<const Bytef*>(in + 4), uLong(inSize - 4)) != Z_OK ||
        outSize != size) {
        sqlite3_result_error(ACtx, "damaged text", -1);
        return;
    }
    sqlite3_result_text(ACtx, out.constData(), int(size), SQLITE_TRANSIENT);
}

// Okapi BM25 over matchinfo 'pcnx' of a one-column table, without the length normalisation
// (b = 0): the length of each row would cost a look-up per row, and pages are of similar size.
// Here rather than in an SQL function: one call less per matching row.
double Bm25(const quint32* AInfo, int ABytes)
{
    if (!AInfo || ABytes < 3 * 4)
        return 0;
    const quint32 phrases = AInfo[0];
    const quint32 cols = AInfo[1];
    if (cols != 1 || ABytes < int((3 + 3 * cols * phrases) * 4))
        return 0;
    const double docs = AInfo[2];
    constexpr double k1 = 1.2;
    double score = 0;
    for (quint32 p = 0; p < phrases; ++p) {
        const quint32* x = AInfo + 3 + 3 * p;
        const double tf = x[0];
        const double withHit = x[2];
        const double idf = std::max(1e-6, std::log((docs - withHit + 0.5) / (withHit + 0.5)));
        score += idf * tf * (k1 + 1) / (tf + k1);
    }
    return score;
}

void RegisterFunctions(sqlite3* ADb, TFtZipped* AZipped)
{
    sqlite3_create_function(ADb, "ftzip", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, AZipped, Zip,
                            nullptr, nullptr);
    sqlite3_create_function(ADb, "ftunzip", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Unzip,
                            nullptr, nullptr);
}

// The snippet with its marks taken out and recorded.
void ParseSnippet(const QString& AMarked, TFtHit& AHit)
{
    AHit.Snippet.clear();
    AHit.Marks.clear();
    int open = -1;
    for (const QChar c : AMarked) {
        if (c == QLatin1Char(kMarkOpen)) {
            open = int(AHit.Snippet.size());
        } else if (c == QLatin1Char(kMarkClose)) {
            if (open >= 0)
                AHit.Marks.append({open, int(AHit.Snippet.size()) - open});
            open = -1;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t')) {
            AHit.Snippet.append(QLatin1Char(' '));
        } else if (c == QChar(TFtText::LineEndHyphen)) {
            AHit.Snippet.append(QLatin1Char('-'));
        } else {
            AHit.Snippet.append(c);
        }
    }
}

// Folding as the tokenizer does for matching (case, and the diacritics of Latin letters): a
// table for the Latin, Greek and Cyrillic blocks, made once; case folding alone beyond them.
constexpr char16_t kFoldTableSize = 0x530;

const char16_t* FoldTable()
{
    static const auto* table = [] {
        auto* t = new char16_t[kFoldTableSize];
        for (char16_t c = 0; c < kFoldTableSize; ++c) {
            const QString d = QString(QChar(c)).normalized(QString::NormalizationForm_D);
            QChar base = d.isEmpty() ? QChar(c) : d.at(0);
            // Only a letter with marks after it loses them.
            bool marksOnly = true;
            for (int i = 1; i < d.size(); ++i)
                marksOnly = marksOnly && d.at(i).isMark();
            if (!marksOnly || !base.isLetter())
                base = QChar(c);
            t[c] = base.toCaseFolded().unicode();
        }
        return t;
    }();
    return table;
}

char16_t Fold(QChar AC)
{
    const char16_t c = AC.unicode();
    return c < kFoldTableSize ? FoldTable()[c] : AC.toCaseFolded().unicode();
}

// Whether a character is part of a word to the tokenizer: a table for the blocks above, made
// once (a snippet looks at every character of its page).
const bool* TokenTable()
{
    static const auto* table = [] {
        auto* t = new bool[kFoldTableSize];
        for (char16_t c = 0; c < kFoldTableSize; ++c) {
            const QChar q(c);
            t[c] = c < 0x80 ? (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                                  (c >= u'A' && c <= u'Z')
                            : q.isLetterOrNumber() || q.isMark();
        }
        return t;
    }();
    return table;
}

inline bool IsTokenChar(const bool* ATable, QChar AC)
{
    const char16_t c = AC.unicode();
    if (c < kFoldTableSize)
        return ATable[c];
    return AC.isLetterOrNumber() || AC.isMark() || AC.isSurrogate();
}

// Whether the token at [AStart, AEnd) of AText, folded, is AWord (or begins with it).
bool TokenIs(const QString& AText, int AStart, int AEnd, const QString& AWord, bool APrefix)
{
    int k = 0;
    for (int i = AStart; i < AEnd; ++i) {
        const QChar c = AText.at(i);
        if (c.unicode() >= 0x300 && c.isMark())
            continue;
        if (k >= AWord.size())
            return APrefix;
        if (Fold(c) != AWord.at(k).unicode())
            return false;
        ++k;
    }
    return k == AWord.size();
}

QString Folded(QStringView AWord)
{
    QString out;
    out.reserve(AWord.size());
    for (const QChar c : AWord)
        if (!c.isMark())
            out.append(QChar(Fold(c)));
    return out;
}

// A word or phrase of the match expression, folded.
struct TMarkItem
{
    QStringList Words;
    bool Prefix = false;
};

// The items of a match expression ("a b" "c*"), as MatchExpression writes it.
QList<TMarkItem> MarkItems(const QString& AMatch)
{
    QList<TMarkItem> items;
    const QStringList parts = AMatch.split(QLatin1Char('"'));
    for (int i = 1; i < parts.size(); i += 2) {
        TMarkItem item;
        QString text = parts[i];
        item.Prefix = text.endsWith(QLatin1Char('*'));
        if (item.Prefix)
            text.chop(1);
        for (const QString& w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            item.Words.append(Folded(w));
        if (!item.Words.isEmpty())
            items.append(item);
    }
    return items;
}

struct TToken
{
    int Start;
    int End;
};

// What making snippets reuses from one page to the next on a thread: a decompressor and room
// for a page's text and words. New ones for every page (a decompressor's state and window,
// tens of KiB of text) cost a good part of a snippet in allocating and faulting in memory.
struct TSnippetScratch
{
    z_stream Zs{};
    bool Ready = false;
    QString Body;
    QList<TToken> Tokens;
    QList<int> ItemAt; // each token's item (-1: none)

    TSnippetScratch() { Ready = inflateInit(&Zs) == Z_OK; }
    ~TSnippetScratch()
    {
        if (Ready)
            inflateEnd(&Zs);
    }
    TSnippetScratch(const TSnippetScratch&) = delete;
    TSnippetScratch& operator=(const TSnippetScratch&) = delete;

    // After a page: the room a very large one took is given back.
    void Trim()
    {
        constexpr qsizetype kKeep = 1 << 20;
        if (Body.capacity() > kKeep)
            Body = QString();
        if (Tokens.capacity() > kKeep / 4)
            Tokens = QList<TToken>();
        if (ItemAt.capacity() > kKeep / 4)
            ItemAt = QList<int>();
    }
};

// Marks the items' words in a row's stored text (see ZipBytes) and takes the snippet of AWords
// words with the most different items, then the most marks. The text is uncompressed and
// looked at only as far as needed: up to AWords words past the place where every item has
// been found, so a page whose words come early is not read to its end (the snippet is then
// the best one of that part). AFirst gets the first marked word's start and length in the
// text. Returns 0 when no item is found, -1 when the stored text is damaged, 1 otherwise.
int MarkSnippet(const char* AZipped, int ASize, const QList<TMarkItem>& AItems, int AWords,
                TFtHit& AHit, QPair<int, int>* AFirst)
{
    if (!AZipped || ASize < 4 || AItems.isEmpty())
        return AItems.isEmpty() ? 0 : -1;
    const quint32 total = qFromLittleEndian<quint32>(AZipped);
    if (total > 256u * 1024 * 1024)
        return -1;
    thread_local TSnippetScratch scratch;
    struct TTrim
    {
        TSnippetScratch& Scratch;
        ~TTrim() { Scratch.Trim(); }
    } trim{scratch};
    z_stream& zs = scratch.Zs;
    if (!scratch.Ready || inflateReset(&zs) != Z_OK)
        return -1;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AZipped + 4));
    zs.avail_in = uInt(ASize - 4);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString& body = scratch.Body;
    body.resize(0);
    body.reserve(qsizetype(total) + 1);
    char chunk[2048];
    quint32 produced = 0;
    bool done = total == 0;

    QList<TToken>& tokens = scratch.Tokens;
    tokens.clear();
    tokens.reserve(qsizetype(total / 6));
    QList<int>& itemAt = scratch.ItemAt;
    itemAt.clear();
    itemAt.reserve(qsizetype(total / 6));
    const bool* table = TokenTable();
    int maxWords = 1;
    for (const TMarkItem& item : AItems)
        maxWords = std::max(maxWords, int(item.Words.size()));
    const quint64 allItems = AItems.size() >= 64 ? ~0ull : (1ull << AItems.size()) - 1;
    quint64 seen = 0;
    int scanned = 0, checked = 0, stopAt = -1;
    int firstAt = -1, firstItem = -1;
    for (;;) {
        if (!done) {
            const quint32 want = std::min<quint32>(sizeof chunk, total - produced);
            zs.next_out = reinterpret_cast<Bytef*>(chunk);
            zs.avail_out = uInt(want);
            const int rc = inflate(&zs, Z_NO_FLUSH);
            const quint32 got = want - zs.avail_out;
            if (rc != Z_OK && rc != Z_STREAM_END)
                return -1;
            if (got == 0 && rc != Z_STREAM_END)
                return -1;
            produced += got;
            // Straight into the text's room, without a string for each part.
            const qsizetype at = body.size();
            body.resize(at + utf8.requiredSpace(got));
            const QChar* end = utf8.appendToBuffer(body.data() + at, QByteArrayView(chunk, got));
            body.resize(end - body.constData());
            done = rc == Z_STREAM_END || produced == total;
            if (done && (produced != total || utf8.hasError()))
                return -1;
        }
        // The words found so far; one that reaches the end of what is there may go on.
        const QChar* text = body.constData();
        const int size = int(body.size());
        for (int i = scanned; i < size;) {
            if (!IsTokenChar(table, text[i])) {
                scanned = ++i;
                continue;
            }
            const int start = i;
            while (i < size && IsTokenChar(table, text[i]))
                ++i;
            if (i == size && !done)
                break;
            tokens.append({start, i});
            itemAt.append(-1);
            scanned = i;
        }
        // Items starting at each word whose following words are there.
        const int checkTo = done ? int(tokens.size()) : int(tokens.size()) - (maxWords - 1);
        for (; checked < checkTo; ++checked) {
            const int t = checked;
            for (int k = 0; k < AItems.size(); ++k) {
                const TMarkItem& item = AItems[k];
                const int n = int(item.Words.size());
                if (t + n > tokens.size())
                    continue;
                bool all = true;
                for (int w = 0; w < n && all; ++w)
                    all = TokenIs(body, tokens[t + w].Start, tokens[t + w].End, item.Words[w],
                                  item.Prefix && w == n - 1);
                if (!all)
                    continue;
                for (int w = 0; w < n; ++w)
                    itemAt[t + w] = k;
                seen |= k < 64 ? 1ull << k : 0;
                if (firstAt < 0) {
                    firstAt = t;
                    firstItem = k;
                }
                if (stopAt < 0 && seen == allItems)
                    stopAt = t + AWords + maxWords;
            }
        }
        if (done || (stopAt >= 0 && checked >= stopAt))
            break;
    }
    if (firstAt < 0)
        return 0;
    const int count = checked; // the words looked at
    // The window with the most different items, then the most marks; it starts a little before
    // its first mark.
    int bestStart = 0, bestDistinct = -1, bestMarks = -1;
    const int lead = AWords / 4;
    for (int t = 0; t < count; ++t) {
        if (itemAt[t] < 0 || (t > 0 && itemAt[t - 1] >= 0))
            continue;
        const int from = std::max(0, std::min(t - lead, count - AWords));
        quint64 distinct = 0;
        int marks = 0;
        for (int u = from; u < std::min(from + AWords, count); ++u)
            if (itemAt[u] >= 0) {
                distinct |= itemAt[u] < 64 ? 1ull << itemAt[u] : 0;
                ++marks;
            }
        const int distinctCount = std::popcount(distinct);
        if (distinctCount > bestDistinct || (distinctCount == bestDistinct && marks > bestMarks)) {
            bestStart = from;
            bestDistinct = distinctCount;
            bestMarks = marks;
        }
    }
    const int last = std::min(bestStart + AWords, count) - 1;
    const bool cutBefore = bestStart > 0;
    const bool cutAfter = last < tokens.size() - 1 || !done;
    const int from = cutBefore ? tokens[bestStart].Start : 0;
    const int to = cutAfter ? tokens[last].End : int(body.size());
    AHit.Snippet.clear();
    AHit.Marks.clear();
    if (cutBefore)
        AHit.Snippet += QStringLiteral("…");
    const int offset = int(AHit.Snippet.size()) - from;
    for (int i = from; i < to; ++i) {
        const QChar c = body.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            AHit.Snippet.append(QLatin1Char(' '));
        else if (c == QChar(TFtText::LineEndHyphen))
            AHit.Snippet.append(QLatin1Char('-'));
        else
            AHit.Snippet.append(c);
    }
    if (cutAfter)
        AHit.Snippet += QStringLiteral("…");
    for (int u = bestStart; u <= last; ++u)
        if (itemAt[u] >= 0)
            AHit.Marks.append({tokens[u].Start + offset, tokens[u].End - tokens[u].Start});
    *AFirst = {tokens[firstAt].Start, tokens[firstAt].End - tokens[firstAt].Start};
    AHit.Phrase.clear();
    if (const int n = int(AItems[firstItem].Words.size()); n > 1) {
        const int start = tokens[firstAt].Start;
        AHit.Phrase = body.mid(start, tokens[firstAt + n - 1].End - start)
                          .replace(QChar(TFtText::LineEndHyphen), QLatin1Char('-'))
                          .simplified();
    }
    return 1;
}

} // namespace

QString TFtHit::SnippetHtml() const
{
    QString html;
    int at = 0;
    for (const auto& mark : Marks) {
        html += Snippet.mid(at, mark.first - at).toHtmlEscaped();
        html += QStringLiteral("<b>") + Snippet.mid(mark.first, mark.second).toHtmlEscaped() +
                QStringLiteral("</b>");
        at = mark.first + mark.second;
    }
    html += Snippet.mid(at).toHtmlEscaped();
    return html;
}

QString TFtIndex::FileIn(const QString& ADataAppPath)
{
    return ADataAppPath + kFileName;
}

TFtIndex::TFtIndex(const QString& APath, const QString& AKey, TFtAccess AAccess)
    : FZipped(std::make_shared<TFtZipped>())
{
    if (AAccess == TFtAccess::Read) {
        // Reading takes no lock a writer holds: no schema statement (each wants the write lock
        // even when its table exists) and no setting stored in the file. An empty file has not
        // been set up yet: opening it would write its first page.
        if (QFileInfo(APath).size() == 0)
            throw TSqlError(QStringLiteral("the full-text index is not set up yet"));
        FDb.Open(APath, AKey, 30000, {kPageSizePragma});
        FDb.Exec(kCacheSizePragma);
        RegisterFunctions(FDb.Handle(), FZipped.get());
        const int format = FDb.Scalar(QStringLiteral("PRAGMA user_version")).toInt();
        const int tables = FDb.Scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE "
                                                     "name IN ('ftbook', 'ftpart', "
                                                     "'ftpart_book', 'fttext')"))
                               .toInt();
        if ((format != kFormat && format != kUnstamped) || tables != 4) {
            FDb.Close();
            throw TSqlError(QStringLiteral("the full-text index is not set up in this format"));
        }
        return;
    }
    // Only the user may read it; its journal files take its permissions when they are made.
    TPrivateFiles::MakeFile(APath);
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        TPrivateFiles::Tighten(APath + QLatin1String(suffix));
    // A connection that finds the file empty keys it with a salt of its own; when another one
    // wrote the file's first page meanwhile, it has to read that page's salt: open once more.
    const bool fresh = QFileInfo(APath).size() == 0;
    const auto open = [&] {
        FDb.Open(APath, AKey, 30000, kKeyPragmas);
        FDb.Exec(kCacheSizePragma);
        // Old segments are encrypted like the rest: overwriting them with zeros buys nothing and
        // doubles the writes of every merge.
        FDb.Exec(QStringLiteral("PRAGMA secure_delete = OFF"));
        RegisterFunctions(FDb.Handle(), FZipped.get());
        for (const QString& sql : kSchema)
            FDb.Exec(sql);
        if (FDb.Scalar(QStringLiteral("PRAGMA user_version")).toInt() == kUnstamped)
            FDb.Exec(QStringLiteral("PRAGMA user_version = %1").arg(kFormat));
    };
    try {
        open();
    } catch (const TSqlError&) {
        if (!fresh)
            throw;
        FDb.Close();
        open();
    }
}

QHash<int, TFtBookState> TFtIndex::Books()
{
    QHash<int, TFtBookState> books;
    TSqlStmt q =
        FDb.Prepare(QStringLiteral("SELECT idbook, version, kind, parts, textchars FROM ftbook"));
    while (q.Step())
        books.insert(q.Int(0), TFtBookState{q.Int(1), TFtKind(q.Int(2)), q.Int(3), q.Int64(4)});
    return books;
}

namespace {
void DeleteRows(TSqlDb& ADb, int ABookId)
{
    ADb.Prepare(QStringLiteral("DELETE FROM fttext WHERE docid IN (SELECT docid FROM ftpart "
                               "WHERE idbook = ?)"))
        .Bind(1, ABookId)
        .Run();
    ADb.Prepare(QStringLiteral("DELETE FROM ftpart WHERE idbook = ?")).Bind(1, ABookId).Run();
    ADb.Prepare(QStringLiteral("DELETE FROM ftbook WHERE idbook = ?")).Bind(1, ABookId).Run();
}
} // namespace

void TFtIndex::RemoveBook(int ABookId)
{
    TSqlTransaction t(FDb);
    DeleteRows(FDb, ABookId);
    t.Commit();
}

TFtIndex::TWriter::TWriter(TFtIndex& AIndex, int ABookId, int AVersion, TFtKind AKind)
    : FIndex(AIndex), FTrans(AIndex.FDb), FBookId(ABookId), FVersion(AVersion), FKind(AKind)
{
    DeleteRows(FIndex.FDb, ABookId);
    // The text comes as UTF-8 bytes.
    FText = FIndex.FDb.Prepare(
        QStringLiteral("INSERT INTO fttext (docid, body) VALUES (?, CAST(? AS TEXT))"));
    FPart = FIndex.FDb.Prepare(
        QStringLiteral("INSERT INTO ftpart (docid, idbook, part, file, edits) VALUES (?,?,?,?,?)"));
}

TFtIndex::TPacked TFtIndex::Pack(const TFtPartText& AText, bool AZip)
{
    TPacked packed;
    packed.Body = AText.Body.toUtf8();
    if (AZip)
        Zip(packed);
    packed.Edits = TFtText::EncodeEdits(AText.Edits);
    packed.Chars = AText.Body.size();
    return packed;
}

void TFtIndex::Zip(TPacked& APacked)
{
    APacked.Zipped = ZipBytes(APacked.Body.constData(), APacked.Body.size());
}

void TFtIndex::TWriter::Add(int APart, const QString& AFile, const TFtPartText& AText)
{
    Add(APart, AFile, Pack(AText));
}

void TFtIndex::TWriter::Add(int APart, const QString& AFile, const TPacked& APacked)
{
    if (FParts >= MaxParts)
        throw TSqlError(QStringLiteral("more than %1 pages or files").arg(MaxParts));
    if (APacked.Zipped.isEmpty())
        throw TSqlError(QStringLiteral("cannot compress"));
    const qint64 docid = DocId(FBookId, FParts);
    FText.Reset();
    FText.Bind(1, docid).Bind(2, APacked.Body);
    {
        FIndex.FZipped->Body = &APacked.Body;
        FIndex.FZipped->Zipped = &APacked.Zipped;
        struct TForget
        {
            TFtZipped& Zipped;
            ~TForget() { Zipped = TFtZipped(); }
        } forget{*FIndex.FZipped};
        FText.Run();
    }
    FPart.Reset();
    FPart.Bind(1, docid)
        .Bind(2, FBookId)
        .Bind(3, APart)
        .Bind(4, AFile.isEmpty() ? QVariant() : QVariant(AFile));
    FPart.Bind(5, APacked.Edits.isEmpty() ? QVariant() : QVariant(APacked.Edits)).Run();
    ++FParts;
    FChars += APacked.Chars;
}

void TFtIndex::TWriter::Commit()
{
    FIndex.FDb
        .Prepare(QStringLiteral(
            "INSERT INTO ftbook (idbook, version, kind, parts, textchars) VALUES (?,?,?,?,?)"))
        .BindAll({FBookId, FVersion, int(FKind), FParts, FChars})
        .Run();
    FText = TSqlStmt();
    FPart = TSqlStmt();
    FTrans.Commit();
}

QString TFtIndex::MatchExpression(const QString& AText)
{
    QStringList items;
    const auto addWord = [&items](QString AWord) {
        const bool prefix = AWord.endsWith(QLatin1Char('*'));
        AWord.remove(QLatin1Char('*'));
        // Only letters and digits reach the expression: anything else is query syntax or a
        // separator to the tokenizer anyway.
        QString clean;
        for (const QChar c : AWord)
            clean.append(c.isLetterOrNumber() ? c : QChar(QLatin1Char(' ')));
        const QStringList parts = clean.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            return;
        QString item = QLatin1Char('"') + parts.join(QLatin1Char(' '));
        if (prefix)
            item += QLatin1Char('*');
        items.append(item + QLatin1Char('"'));
    };
    int i = 0;
    while (i < AText.size()) {
        if (AText.at(i).isSpace()) {
            ++i;
            continue;
        }
        if (AText.at(i) == QLatin1Char('"')) {
            const int end = AText.indexOf(QLatin1Char('"'), i + 1);
            const QString phrase = AText.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? int(AText.size()) : end + 1;
            QStringList words;
            for (const QString& w : phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                QString clean;
                for (const QChar c : w)
                    clean.append(c.isLetterOrNumber() ? c : QChar(QLatin1Char(' ')));
                words.append(clean.simplified());
            }
            words.removeAll(QString());
            if (!words.isEmpty()) {
                QString item = QLatin1Char('"') + words.join(QLatin1Char(' '));
                if (phrase.trimmed().endsWith(QLatin1Char('*')))
                    item += QLatin1Char('*');
                items.append(item + QLatin1Char('"'));
            }
            continue;
        }
        int end = i;
        while (end < AText.size() && !AText.at(end).isSpace() && AText.at(end) != QLatin1Char('"'))
            ++end;
        addWord(AText.mid(i, end - i));
        i = end;
    }
    return items.join(QLatin1Char(' '));
}

namespace {

enum TKept
{
    kRank,
    kKind,
    kPart,
    kBody,
};

const char* const kKeptSql[] = {
    // The publication is in the row's id: no look-up per row.
    "SELECT docid, matchinfo(fttext, 'pcnx') FROM fttext WHERE fttext MATCH ?",
    "SELECT kind FROM ftbook WHERE idbook = ?",
    "SELECT part, file, edits FROM ftpart WHERE docid = ?",
    // The stored text as it is in the file (see ZipBytes), read past the full-text table: it
    // would prepare a statement of its own for each row and uncompress the text into a copy.
    "SELECT c0body FROM fttext_content WHERE docid = ?",
};

// Resets a kept statement when its use ends: a statement left stepping would hold its read
// transaction, and with it an old view of the file.
struct TUse
{
    TSqlStmt& Stmt;
    ~TUse() { Stmt.Reset(); }
};

} // namespace

TFtIndex::~TFtIndex() = default;

TSqlStmt& TFtIndex::Kept(int AWhich)
{
    TSqlStmt& stmt = FKept[AWhich];
    if (!stmt.IsValid()) {
        stmt = FDb.Prepare(QString::fromLatin1(kKeptSql[AWhich]));
    } else {
        stmt.Reset();
        stmt.ClearBindings();
    }
    return stmt;
}

TFtKind TFtIndex::KindOf(int ABookId)
{
    TSqlStmt& q = Kept(kKind);
    TUse use{q};
    sqlite3_bind_int(q.Handle(), 1, ABookId);
    return q.Step() ? TFtKind(sqlite3_column_int(q.Handle(), 0)) : TFtKind::Pdf;
}

bool TFtIndex::ReadPart(qint64 ADocId, TFtHit& AHit, QList<TFtEdit>* AEdits)
{
    TSqlStmt& q = Kept(kPart);
    TUse use{q};
    sqlite3_stmt* row = q.Handle();
    sqlite3_bind_int64(row, 1, ADocId);
    if (!q.Step())
        return false;
    AHit.Part = sqlite3_column_int(row, 0);
    if (sqlite3_column_type(row, 1) != SQLITE_NULL)
        AHit.File = QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(row, 1)),
                                      sqlite3_column_bytes(row, 1));
    if (AEdits)
        TFtText::DecodeEdits(
            QByteArray::fromRawData(static_cast<const char*>(sqlite3_column_blob(row, 2)),
                                    sqlite3_column_bytes(row, 2)),
            AEdits);
    return true;
}

TFtAnswer TFtIndex::Answer(const QString& AText, const TFtQueryLimits& ALimits)
{
    TFtAnswer answer;
    answer.Groups = Search(AText, ALimits, &answer.Publications);
    return answer;
}

QList<TFtGroup> TFtIndex::Search(const QString& AText, const TFtQueryLimits& ALimits,
                                 int* APublications)
{
    if (APublications)
        *APublications = 0;
    const QString match = MatchExpression(AText);
    if (match.isEmpty())
        return {};
    // One read transaction for all its statements: one look at the file's locks, one view of
    // the index.
    TSqlReadTransaction read(FDb);
    struct TRow
    {
        qint64 DocId;
        double Score;
    };
    struct TAcc
    {
        double Score = 0;
        QList<TRow> Rows;
    };
    // Every matching row is ranked: a publication's place is the sum of its rows' scores.
    QHash<int, TAcc> books;
    {
        TSqlStmt& rank = Kept(kRank);
        TUse use{rank};
        sqlite3_stmt* q = rank.Handle();
        const QByteArray utf8 = match.toUtf8();
        sqlite3_bind_text(q, 1, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
        while (rank.Step()) {
            const qint64 docid = sqlite3_column_int64(q, 0);
            const auto* info = static_cast<const quint32*>(sqlite3_column_blob(q, 1));
            const double score = Bm25(info, sqlite3_column_bytes(q, 1));
            TAcc& acc = books[BookOfDocId(docid)];
            acc.Score += score;
            acc.Rows.append(TRow{docid, score});
        }
    }
    if (APublications)
        *APublications = int(books.size());
    QList<QPair<int, double>> order;
    order.reserve(books.size());
    for (auto it = books.constBegin(); it != books.constEnd(); ++it)
        order.append({it.key(), it.value().Score});
    const auto better = [](const QPair<int, double>& A, const QPair<int, double>& B) {
        return A.second != B.second ? A.second > B.second : A.first < B.first;
    };
    const int shown = std::clamp<int>(ALimits.Groups, 0, int(order.size()));
    std::partial_sort(order.begin(), order.begin() + shown, order.end(), better);

    QList<TFtGroup> out(shown);
    QHash<int, TFtKind> kinds;
    QList<TFtHit*> snippets;
    const int snippetGroups = std::max(0, ALimits.SnippetGroups);
    const int maxSnippets = std::max(0, ALimits.Snippets);
    // Where each row of the list begins, when the list's height is known.
    const bool screen = ALimits.ScreenHeight > 0;
    qint64 rowTop = 0;
    for (int gi = 0; gi < shown; ++gi) {
        TFtGroup& g = out[gi];
        TAcc& acc = books[order[gi].first];
        g.BookId = order[gi].first;
        g.Score = acc.Score;
        g.HitCount = int(acc.Rows.size());
        g.Kind = KindOf(g.BookId);
        kinds.insert(g.BookId, g.Kind);
        const int n = std::clamp<int>(ALimits.HitsPerGroup, 0, int(acc.Rows.size()));
        std::partial_sort(acc.Rows.begin(), acc.Rows.begin() + n, acc.Rows.end(),
                          [](const TRow& A, const TRow& B) {
                              return A.Score != B.Score ? A.Score > B.Score : A.DocId < B.DocId;
                          });
        g.Hits.resize(n);
        rowTop += std::max(0, ALimits.GroupRowHeight);
        for (int k = 0; k < n; ++k) {
            TFtHit& hit = g.Hits[k];
            hit.DocId = acc.Rows[k].DocId;
            hit.Score = acc.Rows[k].Score;
            // Each listed hit's place: a look-up by the row's id.
            ReadPart(hit.DocId, hit);
            const bool inView = !screen || rowTop < ALimits.ScreenHeight;
            if (inView && gi < snippetGroups && snippets.size() < maxSnippets)
                snippets.append(&hit);
            rowTop += std::max(1, ALimits.HitRowHeight);
        }
    }
    if (!snippets.isEmpty())
        MakeSnippets(match, snippets, ALimits.SnippetWords, kinds);
    return out;
}

QList<TFtHit> TFtIndex::Snippets(const QString& AText, const QList<qint64>& ADocIds,
                                 int ASnippetWords)
{
    const QString match = MatchExpression(AText);
    QList<TFtHit> hits;
    if (match.isEmpty())
        return hits;
    TSqlReadTransaction read(FDb);
    hits.reserve(ADocIds.size());
    for (const qint64 docid : ADocIds) {
        TFtHit hit;
        hit.DocId = docid;
        if (ReadPart(docid, hit))
            hits.append(hit);
    }
    QList<TFtHit*> wanted;
    for (TFtHit& hit : hits)
        wanted.append(&hit);
    QHash<int, TFtKind> kinds;
    if (!wanted.isEmpty())
        MakeSnippets(match, wanted, ASnippetWords, kinds);
    return hits;
}

void TFtIndex::MakeSnippets(const QString& AMatch, const QList<TFtHit*>& AHits, int AWords,
                            QHash<int, TFtKind>& AKinds)
{
    // Snippets from the stored text: read by the rows' ids (no second search) and marked here.
    // The index decides which pages match; this only finds the words again to mark them. A
    // page where it finds none of them (a letter the two fold differently) gets its snippet
    // from the index's own functions instead.
    const QList<TMarkItem> items = MarkItems(AMatch);
    const int snippetWords = std::clamp(AWords, 1, 64);
    QHash<qint64, TFtHit*> unmarked;
    for (TFtHit* hit : AHits) {
        const int book = BookOfDocId(hit->DocId);
        auto kind = AKinds.constFind(book);
        if (kind == AKinds.constEnd())
            kind = AKinds.insert(book, KindOf(book));
        QPair<int, int> first;
        {
            TSqlStmt& body = Kept(kBody);
            TUse use{body};
            sqlite3_stmt* q = body.Handle();
            sqlite3_bind_int64(q, 1, hit->DocId);
            if (!body.Step())
                continue;
            const int marked =
                MarkSnippet(static_cast<const char*>(sqlite3_column_blob(q, 0)),
                            sqlite3_column_bytes(q, 0), items, snippetWords, *hit, &first);
            if (marked < 0)
                throw TSqlError(QStringLiteral("damaged text"));
            if (marked == 0) {
                unmarked.insert(hit->DocId, hit);
                continue;
            }
        }
        if (*kind != TFtKind::Pdf)
            continue;
        QList<TFtEdit> edits;
        if (!ReadPart(hit->DocId, *hit, &edits))
            continue;
        hit->Position = TFtText::RawPosition(first.first, edits);
        hit->Length =
            TFtText::RawPosition(first.first + first.second - 1, edits) - hit->Position + 1;
    }
    if (unmarked.isEmpty())
        return;
    QString ids;
    for (auto it = unmarked.constBegin(); it != unmarked.constEnd(); ++it)
        ids += (ids.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(it.key());
    TSqlStmt q = FDb.Prepare(
        QStringLiteral("SELECT fttext.docid, snippet(fttext, char(2), char(3), '…', 0, %1), "
                       "offsets(fttext), NULL, p.edits, b.kind, fttext.body FROM fttext JOIN "
                       "ftpart p ON p.docid = fttext.docid JOIN ftbook b ON b.idbook = p.idbook "
                       "WHERE fttext MATCH ? AND fttext.docid IN (%2)")
            .arg(snippetWords)
            .arg(ids));
    q.Bind(1, AMatch);
    while (q.Step()) {
        TFtHit* hit = unmarked.value(q.Int64(0));
        if (!hit)
            continue;
        ParseSnippet(q.Text(1), *hit);
        if (TFtKind(q.Int(5)) != TFtKind::Pdf)
            continue;
        // offsets: column, term, byte offset, byte length; the first hit in the text.
        const QStringList nums = q.Text(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        int first = -1, firstLen = 0;
        for (int k = 0; k + 3 < nums.size(); k += 4) {
            const int off = nums[k + 2].toInt();
            if (first < 0 || off < first) {
                first = off;
                firstLen = nums[k + 3].toInt();
            }
        }
        if (first < 0)
            continue;
        QList<TFtEdit> edits;
        TFtText::DecodeEdits(q.Blob(4), &edits);
        const QByteArray body = q.Blob(6);
        const int start = int(QString::fromUtf8(body.left(first)).size());
        const int end = int(QString::fromUtf8(body.left(first + firstLen)).size());
        hit->Position = TFtText::RawPosition(start, edits);
        hit->Length = TFtText::RawPosition(end - 1, edits) - hit->Position + 1;
    }
}

QHash<int, QString> TFtIndex::PdfPages(int ABookId, int AVersion)
{
    QHash<int, QString> pages;
    // One view of the index: the version checked is the one whose pages are read.
    TSqlReadTransaction read(FDb);
    const QVariant version =
        FDb.Scalar(QStringLiteral("SELECT version FROM ftbook WHERE idbook = ? AND kind = ?"),
                   {ABookId, int(TFtKind::Pdf)});
    if (!version.isValid() || version.toInt() != AVersion)
        return pages;
    TSqlStmt q = FDb.Prepare(
        QStringLiteral("SELECT p.part, t.body, p.edits FROM ftpart p JOIN fttext t ON t.docid = "
                       "p.docid WHERE p.idbook = ?"));
    q.Bind(1, ABookId);
    while (q.Step()) {
        QList<TFtEdit> edits;
        TFtText::DecodeEdits(q.Blob(2), &edits);
        pages.insert(q.Int(0), TFtText::Restore(q.Text(1), edits));
    }
    return pages;
}

bool TFtIndex::Merge(const std::function<bool()>& AStop)
{
    for (;;) {
        if (AStop && AStop())
            return false;
        // Up to 256 pages written per step, merging wherever a level has two segments; a step
        // that changes fewer than two rows found nothing to do.
        const int before = sqlite3_total_changes(FDb.Handle());
        FDb.Exec(QStringLiteral("INSERT INTO fttext (fttext) VALUES ('merge=256,2')"));
        if (sqlite3_total_changes(FDb.Handle()) - before < 2)
            break;
    }
    FDb.Exec(QStringLiteral("PRAGMA incremental_vacuum"));
    return true;
}

void TFtIndex::Optimize()
{
    FDb.Exec(QStringLiteral("INSERT INTO fttext (fttext) VALUES ('optimize')"));
    // The pages the merge freed go back to the file system.
    FDb.Exec(QStringLiteral("PRAGMA incremental_vacuum"));
}

QString TFtIndex::Check()
{
    const QString sqlite = FDb.Scalar(QStringLiteral("PRAGMA integrity_check")).toString();
    if (sqlite != QLatin1String("ok"))
        return sqlite;
    if (!FDb.TryExec(QStringLiteral("INSERT INTO fttext (fttext) VALUES ('integrity-check')")))
        return QStringLiteral("full-text index: ") + FDb.LastError();
    const QVariant orphans = FDb.Scalar(QStringLiteral(
        "SELECT (SELECT count(*) FROM ftpart WHERE idbook NOT IN (SELECT idbook FROM ftbook)) + "
        "(SELECT count(*) FROM fttext WHERE docid NOT IN (SELECT docid FROM ftpart))"));
    if (orphans.toInt() != 0)
        return QStringLiteral("%1 rows of no indexed publication").arg(orphans.toInt());
    return QStringLiteral("ok");
}
