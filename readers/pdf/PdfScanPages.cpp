/*
 * Decides whether a PDF page is nothing but one JPEG picture filling the page, and decodes that
 * picture straight from the file without the engine. Load reads the file's own structure: it finds
 * startxref near the end, follows every cross-reference section (tables and streams, through /Prev
 * and /XRefStm) into one map of object number to location, and from Root finds the page tree.
 * WalkTo then walks that tree lazily, only as far as a page asked for, and FindPage gathers what
 * the page inherits from its ancestors. ScanImage checks that the content only places one DCT
 * image over the media box; IsScanPage caches that verdict per page, and PagePicture reads and
 * decodes the JPEG. Every byte read, decoded or parsed is charged through Spend, and over the
 * budget the whole file stops counting as usable.
 */
#include "PdfScanPages.h"

#include <QBuffer>
#include <QImageReader>
#include <QSet>

#include <zlib.h>

#include <cmath>

namespace {
// Deepest nesting of parsed values, and deepest page tree walked or climbed.
constexpr int MaxDepth = 32;
// Sections of the cross-reference, through /Prev and /XRefStm together.
constexpr int MaxXrefSections = 64;
// Largest read of a classic cross-reference table while looking for its trailer.
constexpr qint64 MaxXrefBytes = 16LL * 1024 * 1024;
// Cap on a stream's Length and on its decoded size, for cross-reference and object streams.
constexpr int MaxDecoded = 8 * 1024 * 1024;
// Largest read for one object, also used for the header of a cross-reference stream and for a view
// into an object stream.
constexpr int MaxObjectBytes = 64 * 1024;
// A scan page's content is a handful of operators, so anything longer is refused.
constexpr int MaxContentBytes = 4096;
// Most kids one page tree node may list.
constexpr int MaxPages = 200000;
constexpr qint64 MaxJpegBytes = 64LL * 1024 * 1024;
// Object numbers at or above this are refused or skipped.
constexpr int MaxObjects = 4000000;
// Entries kept from the cross-reference: real files have far fewer objects than bytes / 16.
constexpr qint64 MinEntryBytes = 16;
// Floor of the entry cap, so small files still get room for their objects.
constexpr int MinEntries = 4096;
constexpr int MaxObjStmObjects = 100000;
// Largest width or height, in pixels, accepted for the picture.
constexpr double MaxPictureSide = 30000;
// Bytes of decoded object streams kept at once in the cache.
constexpr qint64 ObjStmCacheBytes = 8LL * 1024 * 1024;
// Work on one file's structure, in bytes read, decoded or parsed: well beyond a real file's
// needs, and far below what would keep the worker from the engine's pages for long.
constexpr qint64 MaxWork = 256LL * 1024 * 1024;

// The PDF whitespace characters, NUL included.
bool IsWhite(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// Characters that end a bare word or number.
bool IsDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// Also skips % comments to the end of their line; leaves APos on the first other character or at
// the end.
void SkipWhite(const QByteArray& AData, int& APos)
{
    while (APos < AData.size()) {
        const char c = AData[APos];
        if (IsWhite(c)) {
            ++APos;
        } else if (c == '%') {
            while (APos < AData.size() && AData[APos] != '\n' && AData[APos] != '\r')
                ++APos;
        } else {
            break;
        }
    }
}

// The run of regular characters after any whitespace. On a delimiter or at the end it returns
// empty and leaves APos there: "12 0 R" from 0 gives "12" with APos 2.
QByteArray Word(const QByteArray& AData, int& APos)
{
    SkipWhite(AData, APos);
    const int start = APos;
    while (APos < AData.size() && !IsWhite(AData[APos]) && !IsDelimiter(AData[APos]))
        ++APos;
    return AData.mid(start, APos - start);
}

// Accepts negative numbers, which callers range-check; a leading '+' or an empty word fails.
bool ReadInt(const QByteArray& AData, int& APos, qint64& AValue)
{
    const QByteArray w = Word(AData, APos);
    bool ok = false;
    AValue = w.toLongLong(&ok);
    return ok && !w.isEmpty() && w[0] != '+';
}

// Decodes a zlib stream into AOut, failing once the output passes AMaxOut. True at the stream's
// end, or when the input ran out early but gave some output.
bool Inflate(const QByteArray& AIn, int AMaxOut, QByteArray& AOut)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    AOut.clear();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AIn.constData()));
    z.avail_in = uInt(AIn.size());
    // Output comes in 16 KiB steps and is appended, so the cap is checked at most one chunk late.
    char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof(chunk);
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        AOut.append(chunk, int(sizeof(chunk) - z.avail_out));
        // Forcing an error code makes the final test return false.
        if (AOut.size() > AMaxOut) {
            rc = Z_MEM_ERROR;
            break;
        }
        // All input used and room left in the chunk means inflate has nothing more to give.
        // Stopping here keeps rc at Z_OK, so a truncated stream still counts when it produced
        // bytes.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)
            break; // input ended without the stream's end: take what there is
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END || (rc == Z_OK && !AOut.isEmpty());
}

// PNG row filters, as used by cross-reference streams.
bool Unpredict(QByteArray& AData, int AColumns)
{
    // Each row is one filter byte followed by AColumns data bytes, and the filter bytes are
    // dropped: 12 bytes with 5 columns are 2 rows of 6 and give 10 bytes. Any leftover partial row
    // fails.
    if (AColumns <= 0 || AColumns > 1024)
        return false;
    const int row = AColumns + 1;
    if (AData.size() % row != 0)
        return false;
    QByteArray out(AData.size() / row * AColumns, '\0');
    const QByteArray zero(AColumns, '\0');
    for (int r = 0; r < AData.size() / row; ++r) {
        const char filter = AData[r * row];
        const char* in = AData.constData() + r * row + 1;
        char* cur = out.data() + r * AColumns;
        // The row above is read from the already decoded output; the first row uses zeros instead.
        const char* prev = r > 0 ? cur - AColumns : zero.constData();
        for (int i = 0; i < AColumns; ++i) {
            // a is the byte to the left, b the one above, c the one above-left; outside the row
            // they are zero.
            const int a = i > 0 ? quint8(cur[i - 1]) : 0;
            const int b = quint8(prev[i]);
            const int c = i > 0 ? quint8(prev[i - 1]) : 0;
            int v = quint8(in[i]);
            switch (filter) {
            case 0:
                break;
            case 1:
                v += a;
                break;
            case 2:
                v += b;
                break;
            case 3:
                // Average filter, rounded down.
                v += (a + b) / 2;
                break;
            // Paeth filter: whichever of a, b, c is nearest to a+b-c, ties going to a, then b.
            // With a=10, b=20, c=5: p=25, distances 15, 5, 20, so b is added.
            case 4: {
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                v += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default:
                // One unknown filter byte fails the whole decode.
                return false;
            }
            // The sum wraps modulo 256.
            cur[i] = char(v & 0xFF);
        }
    }
    AData = out;
    return true;
}

// Only a direct number counts, since a reference is not resolved here; infinities and NaN fail.
bool Number(const TPdfScanPages::TValue* AValue, double& AOut)
{
    if (!AValue || AValue->Kind != TPdfScanPages::TValue::Number)
        return false;
    AOut = AValue->Num;
    return std::isfinite(AOut);
}

// Four numbers as a rectangle with corners put in order, so [612 792 0 0] equals [0 0 612 792]. A
// box of zero width or height fails.
bool Box(const TPdfScanPages::TValue& AValue, QRectF& AOut)
{
    if (AValue.Kind != TPdfScanPages::TValue::Array || AValue.Items.size() != 4)
        return false;
    double v[4];
    for (int i = 0; i < 4; ++i)
        if (!Number(&AValue.Items[i], v[i]))
            return false;
    AOut = QRectF(QPointF(std::min(v[0], v[2]), std::min(v[1], v[3])),
                  QPointF(std::max(v[0], v[2]), std::max(v[1], v[3])));
    return AOut.width() > 0 && AOut.height() > 0;
}

// Within half a point: the tolerance for every size and offset compared here.
bool Near(double A, double B)
{
    return std::abs(A - B) <= 0.5;
}

// The frame header of a baseline, extended or progressive JPEG with Huffman coding: what both
// this reader's decoder and the engine's read alike. False for anything else.
struct TJpegFrame
{
    int Precision = 0;
    int Width = 0;
    int Height = 0;
    int Components = 0;
};

// Walks the marker segments after the start-of-image marker until the first frame header and fills
// AFrame from it.
bool JpegFrame(const QByteArray& AData, TJpegFrame& AFrame)
{
    const auto byte = [&](qsizetype AAt) { return int(quint8(AData[AAt])); };
    if (AData.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return false;
    qsizetype pos = 2;
    while (pos + 1 < AData.size()) {
        if (byte(pos) != 0xFF)
            return false;
        // A run of 0xFF bytes is fill before the marker byte.
        while (pos < AData.size() && byte(pos) == 0xFF)
            ++pos;
        if (pos + 2 >= AData.size())
            return false;
        const int marker = byte(pos++);
        // These markers carry no length field and are skipped alone.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        // The length counts its own two bytes and pos points at it, so the next segment starts at
        // pos + length.
        const int length = (byte(pos) << 8) | byte(pos + 1);
        if (length < 2 || pos + length > AData.size())
            return false;
        // Frame header after the length: precision (1 byte), height (2), width (2), components
        // (1), then 3 bytes per component. Three components need a length of at least 17.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (length < 8)
                return false;
            AFrame.Precision = byte(pos + 2);
            AFrame.Height = (byte(pos + 3) << 8) | byte(pos + 4);
            AFrame.Width = (byte(pos + 5) << 8) | byte(pos + 6);
            AFrame.Components = byte(pos + 7);
            return length >= 8 + 3 * AFrame.Components;
        }
        // Lossless, hierarchical or arithmetic frames, or the data before any frame.
        if ((marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
             marker != 0xCC) ||
            marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            return false;
        // Segments before the frame (tables, application data) are stepped over.
        pos += length;
    }
    return false;
}
} // namespace

// Linear search; with a duplicated key the first one parsed wins.
const TPdfScanPages::TValue* TPdfScanPages::TValue::Get(const QByteArray& AKey) const
{
    for (const auto& k : Keys)
        if (k.first == AKey)
            return &k.second;
    return nullptr;
}

// Recursive descent over one value from APos, moving APos past it. On failure APos and AValue may
// be left part-way.
bool TPdfScanPages::ParseValue(const QByteArray& AData, int& APos, TValue& AValue, int ADepth)
{
    if (ADepth > MaxDepth)
        return false;
    SkipWhite(AData, APos);
    if (APos >= AData.size())
        return false;
    // Reset so no field of an earlier value survives.
    AValue = TValue();
    const char c = AData[APos];
    // Keys and values alternate until ">>". Keys are kept in order, duplicates included.
    if (c == '<' && APos + 1 < AData.size() && AData[APos + 1] == '<') {
        APos += 2;
        AValue.Kind = TValue::Dict;
        for (;;) {
            SkipWhite(AData, APos);
            if (APos + 1 < AData.size() && AData[APos] == '>' && AData[APos + 1] == '>') {
                APos += 2;
                return true;
            }
            TValue key;
            // A key that is not a name fails the whole dictionary.
            if (!ParseValue(AData, APos, key, ADepth + 1) || key.Kind != TValue::Name)
                return false;
            TValue value;
            if (!ParseValue(AData, APos, value, ADepth + 1))
                return false;
            AValue.Keys.append({key.Text, value});
        }
    }
    if (c == '[') {
        ++APos;
        AValue.Kind = TValue::Array;
        for (;;) {
            SkipWhite(AData, APos);
            if (APos < AData.size() && AData[APos] == ']') {
                ++APos;
                return true;
            }
            TValue item;
            if (!ParseValue(AData, APos, item, ADepth + 1))
                return false;
            AValue.Items.append(item);
        }
    }
    // Hex string: the text between the brackets is kept raw, not decoded.
    if (c == '<') {
        const int end = AData.indexOf('>', APos);
        if (end < 0)
            return false;
        AValue.Kind = TValue::String;
        AValue.Text = AData.mid(APos + 1, end - APos - 1);
        APos = end + 1;
        return true;
    }
    // Literal string: nest counts parentheses and a backslash skips the next character, so "\)"
    // does not close it. "(a(b)c)" gives "a(b)c", escapes undecoded.
    if (c == '(') {
        int nest = 0;
        const int start = APos;
        for (; APos < AData.size(); ++APos) {
            const char s = AData[APos];
            if (s == '\\') {
                ++APos;
            } else if (s == '(') {
                ++nest;
            } else if (s == ')' && --nest == 0) {
                ++APos;
                AValue.Kind = TValue::String;
                AValue.Text = AData.mid(start + 1, APos - start - 2);
                return true;
            }
        }
        return false;
    }
    // Name: the text after the slash, with no #-escapes decoded.
    if (c == '/') {
        ++APos;
        const int start = APos;
        while (APos < AData.size() && !IsWhite(AData[APos]) && !IsDelimiter(AData[APos]))
            ++APos;
        AValue.Kind = TValue::Name;
        AValue.Text = AData.mid(start, APos - start);
        return true;
    }
    // Word stops at a delimiter, so a stray ")" or ">" gives an empty word and fails.
    const QByteArray w = Word(AData, APos);
    if (w.isEmpty())
        return false;
    if (w == "true" || w == "false") {
        AValue.Kind = TValue::Bool;
        AValue.Num = w == "true" ? 1 : 0;
        return true;
    }
    if (w == "null") {
        AValue.Kind = TValue::Null;
        return true;
    }
    bool ok = false;
    AValue.Num = w.toDouble(&ok);
    if (!ok)
        return false;
    AValue.Kind = TValue::Number;
    // "12 0 R" is a reference.
    bool isInt = false;
    // Only a non-negative integer below MaxObjects followed by an integer and "R" becomes a
    // reference. The lookahead works on a copy, so "12 0" without R stays the number 12 with APos
    // just after it. The generation is not kept.
    const qint64 num = w.toLongLong(&isInt);
    if (isInt && num >= 0 && num < MaxObjects) {
        int look = APos;
        qint64 gen = 0;
        if (ReadInt(AData, look, gen) && gen >= 0 && Word(AData, look) == "R") {
            AValue.Kind = TValue::Ref;
            AValue.RefNum = int(num);
            APos = look;
        }
    }
    return true;
}

// Nothing is read until Load; AExpectedPages is the page count the tree must come to.
TPdfScanPages::TPdfScanPages(const QString& AFileName, int AExpectedPages)
    : FFile(AFileName), FExpectedPages(AExpectedPages)
{
}

TPdfScanPages::~TPdfScanPages() = default;

// Charges AUnits against MaxWork. Once past it the file is marked unusable for good, so every
// later IsScanPage is false.
bool TPdfScanPages::Spend(qint64 AUnits)
{
    FWork += AUnits;
    if (FWork <= MaxWork)
        return true;
    FUsable = false;
    return false;
}

// Reads up to ALength bytes, clipped at the file's end. Empty when the offset is outside the file
// or the budget runs out; the bytes are charged before the read.
QByteArray TPdfScanPages::ReadAt(qint64 AOffset, qint64 ALength)
{
    if (AOffset < 0 || AOffset >= FSize || ALength <= 0)
        return {};
    ALength = std::min(ALength, FSize - AOffset);
    if (!Spend(ALength) || !FFile.seek(AOffset))
        return {};
    return FFile.read(ALength);
}

// Runs once; later calls return the verdict of the first.
bool TPdfScanPages::Load()
{
    if (FLoaded)
        return FUsable;
    FLoaded = true;
    if (!FFile.open(QIODevice::ReadOnly))
        return false;
    FSize = FFile.size();
    // The last kilobyte, where startxref is looked for; the last one found is used.
    const QByteArray tail = ReadAt(std::max<qint64>(0, FSize - 1024), 1024);
    const int at = tail.lastIndexOf("startxref");
    if (at < 0)
        return false;
    // Skips the 9 characters of "startxref".
    int pos = at + 9;
    qint64 offset = 0;
    if (!ReadInt(tail, pos, offset))
        return false;
    // Newest section first; a hybrid file's stream section comes before the older sections. A
    // section named twice, by any chain, ends the file's reading.
    QSet<qint64> seen;
    // Sections are taken from the front. Prepending prev, then stream, puts a trailer's XRefStm
    // section before its Prev chain: XRefStm 500 and Prev 100 give [500, 100, ...].
    QList<qint64> pending{offset};
    while (!pending.isEmpty()) {
        const qint64 section = pending.takeFirst();
        // Zero means the trailer named no such section.
        if (section <= 0)
            continue;
        // A repeated offset means a loop in the chains.
        if (seen.contains(section) || seen.size() >= MaxXrefSections)
            return false;
        seen.insert(section);
        qint64 prev = 0, stream = 0;
        if (!ReadXref(section, prev, stream))
            return false;
        pending.prepend(prev);
        pending.prepend(stream);
    }
    // Root comes from the newest trailer that gave one.
    if (FRoot <= 0)
        return false;
    TValue root;
    const TValue* pagesRef = nullptr;
    if (!Object(FRoot, root) || root.Kind != TValue::Dict || !(pagesRef = root.Get("Pages")) ||
        pagesRef->Kind != TValue::Ref)
        return false;
    TValue pages;
    if (!Object(pagesRef->RefNum, pages) || pages.Kind != TValue::Dict)
        return false;
    // Only the root of the tree is read here; its pages are walked later, on demand.
    FUsable = StartWalk(pages, pagesRef->RefNum);
    return FUsable;
}

namespace {
// Appends each kid's object number; a kid that is not a reference, or too many kids, fails.
bool KidsOf(const TPdfScanPages::TValue& ANode, QList<int>& AKids)
{
    const TPdfScanPages::TValue* kids = ANode.Get("Kids");
    if (!kids || kids->Kind != TPdfScanPages::TValue::Array || kids->Items.size() > MaxPages)
        return false;
    for (const TPdfScanPages::TValue& kid : kids->Items) {
        if (kid.Kind != TPdfScanPages::TValue::Ref)
            return false;
        AKids.append(kid.RefNum);
    }
    return true;
}
} // namespace

// The root becomes node 0 with its inheritable entries, and the walk's first frame lists its kids.
bool TPdfScanPages::StartWalk(const TValue& ARoot, int ARootNum)
{
    const TValue* type = ARoot.Get("Type");
    if (type && !type->IsName("Pages"))
        return false;
    // Marked visited so a kid pointing back at the root fails the walk.
    FVisited.insert(ARootNum);
    FNodes.append(TNode());
    Inherit(ARoot, FNodes.last().Own);
    FWalk.append(TFrame{0, {}, 0});
    return KidsOf(ARoot, FWalk.last().Kids);
}

bool TPdfScanPages::WalkTo(int APage)
{
    // The pages in order, as the engine finds them: down every node's kids, whatever counts the
    // nodes give, as far as the page asked for. A node or page met twice, an unknown kind of
    // node or a tree deeper than the limit gives up the file; so does a tree whose pages, once
    // all found, are not as many as the engine's. Pages found before that are the engine's
    // pages of the same numbers all the same: both go through the tree in the same order.
    while (FUsable && FLeaves.size() < APage) {
        // Stack empty: the whole tree is walked, and it is usable only if it held the expected
        // number of pages.
        if (FWalk.isEmpty()) {
            FUsable = FLeaves.size() == FExpectedPages;
            return false;
        }
        TFrame& frame = FWalk.last();
        // This node's kids are done: pop it, checking the count if it was the last frame.
        if (frame.Next >= frame.Kids.size()) {
            FWalk.removeLast();
            if (FWalk.isEmpty())
                FUsable = FLeaves.size() == FExpectedPages;
            continue;
        }
        // Next moves on before the kid is read, so a failing kid is never retried.
        const int num = frame.Kids[frame.Next++];
        const int parent = frame.Node;
        TValue node;
        // Objects visited are capped at twice the page count plus 64: a 100-page file may visit
        // 264.
        if (FVisited.contains(num) || FVisited.size() > 2 * FExpectedPages + 64 ||
            !Object(num, node) || node.Kind != TValue::Dict) {
            FUsable = false;
            break;
        }
        FVisited.insert(num);
        const TValue* type = node.Get("Type");
        // Any dictionary with Kids is taken as an inner node, with or without /Type; a /Type other
        // than Pages fails.
        if (node.Get("Kids")) {
            TFrame next{int(FNodes.size()), {}, 0};
            if ((type && !type->IsName("Pages")) || FWalk.size() >= MaxDepth ||
                !KidsOf(node, next.Kids)) {
                FUsable = false;
                break;
            }
            FNodes.append(TNode{parent, {}});
            Inherit(node, FNodes.last().Own);
            FWalk.append(next);
        } else if (type && type->IsName("Page") && FLeaves.size() < FExpectedPages) {
            FLeaves.append(TLeaf{num, parent});
        } else {
            FUsable = false;
        }
    }
    // True only while the file is usable and the page asked for has been reached.
    return FUsable && FLeaves.size() >= APage;
}

// A classic table starts with the word "xref"; anything else must be a cross-reference stream
// object.
bool TPdfScanPages::ReadXref(qint64 AOffset, qint64& APrev, qint64& AStream)
{
    const QByteArray head = ReadAt(AOffset, 16);
    int pos = 0;
    if (Word(head, pos) == "xref")
        return ReadXrefTable(AOffset, APrev, AStream);
    AStream = 0;
    return ReadXrefStream(AOffset, APrev, AStream);
}

// The first entry met for a number wins. Sections are read newest first, so newer entries hide
// older ones. A duplicate is no error; the cap is max(4096, file size / 16): 65536 entries for 1
// MiB.
bool TPdfScanPages::AddEntry(int ANum, const TEntry& AEntry)
{
    if (FXref.contains(ANum))
        return true;
    if (FXref.size() >= std::max<qint64>(MinEntries, FSize / MinEntryBytes))
        return false;
    FXref.insert(ANum, AEntry);
    return true;
}

bool TPdfScanPages::ReadXrefTable(qint64 AOffset, qint64& APrev, qint64& AStream)
{
    // Grow the read until the trailer is in it.
    QByteArray data;
    int trailer = -1;
    // Reads of 64 KiB, 256 KiB, 1 MiB, 4 MiB, 16 MiB; the next step passes the limit and fails.
    // Each attempt is charged in full.
    for (qint64 len = 64 * 1024; trailer < 0; len *= 4) {
        if (len > MaxXrefBytes)
            return false;
        data = ReadAt(AOffset, len);
        trailer = data.indexOf("trailer");
        // A short read reached the file's end, so a larger one cannot find the trailer either.
        if (data.size() < len && trailer < 0)
            return false;
    }
    int pos = 0;
    Word(data, pos); // xref
    // Subsections of "start count", each followed by count lines of offset, generation and kind.
    while (pos < trailer) {
        qint64 start = 0, count = 0;
        if (!ReadInt(data, pos, start) || !ReadInt(data, pos, count) || start < 0 || count < 0 ||
            start + count > MaxObjects)
            return false;
        for (qint64 i = 0; i < count; ++i) {
            qint64 offset = 0, gen = 0;
            if (!ReadInt(data, pos, offset) || !ReadInt(data, pos, gen) || pos > trailer)
                return false;
            const QByteArray kind = Word(data, pos);
            // "n" entries are in use; any other kind is stored as free, which still claims the
            // number against older sections.
            if (!AddEntry(int(start + i), TEntry{kind == "n" ? 1 : 0, offset, 0}))
                return false;
        }
        // Moves pos past trailing whitespace so the loop's test against the trailer holds.
        SkipWhite(data, pos);
    }
    // Skips the 7 characters of "trailer" to its dictionary.
    pos = trailer + 7;
    TValue dict;
    if (!ParseValue(data, pos, dict) || dict.Kind != TValue::Dict)
        return false;
    return Trailer(dict, APrev, AStream);
}

// Never fails: a missing or non-positive Prev or XRefStm becomes 0, which Load skips.
bool TPdfScanPages::Trailer(const TValue& ADict, qint64& APrev, qint64& AStream)
{
    const TValue* root = ADict.Get("Root");
    if (FRoot <= 0 && root && root->Kind == TValue::Ref)
        FRoot = root->RefNum;
    double stm = 0;
    AStream = Number(ADict.Get("XRefStm"), stm) && stm > 0 ? qint64(stm) : 0;
    double prev = 0;
    APrev = Number(ADict.Get("Prev"), prev) && prev > 0 ? qint64(prev) : 0;
    return true;
}

// The object's header and dictionary must lie in the first 64 KiB from AOffset, and the dictionary
// must be of type XRef.
bool TPdfScanPages::ReadXrefStream(qint64 AOffset, qint64& APrev, qint64& AStream)
{
    const QByteArray data = ReadAt(AOffset, MaxObjectBytes);
    int pos = 0;
    qint64 num = 0, gen = 0;
    TValue dict;
    if (!ReadInt(data, pos, num) || !ReadInt(data, pos, gen) || Word(data, pos) != "obj" ||
        !ParseValue(data, pos, dict) || dict.Kind != TValue::Dict || !dict.Get("Type") ||
        !dict.Get("Type")->IsName("XRef"))
        return false;
    if (Word(data, pos) != "stream")
        return false;
    // Steps over the end of line after "stream": CR LF, LF or a lone CR.
    if (pos < data.size() && data[pos] == '\r')
        ++pos;
    if (pos < data.size() && data[pos] == '\n')
        ++pos;
    QByteArray decoded;
    if (!StreamData(dict, AOffset + pos, MaxDecoded, decoded))
        return false;
    const TValue* w = dict.Get("W");
    if (!w || w->Kind != TValue::Array || w->Items.size() != 3)
        return false;
    // Each field is 0 to 8 bytes wide, so a row is at most 24 bytes.
    int widths[3];
    int rowSize = 0;
    for (int i = 0; i < 3; ++i) {
        double v = 0;
        if (!Number(&w->Items[i], v) || v < 0 || v > 8)
            return false;
        widths[i] = int(v);
        rowSize += widths[i];
    }
    if (rowSize <= 0)
        return false;
    // Pairs of first object number and count; with no Index, one run from 0 of Size objects.
    QList<qint64> index;
    if (const TValue* idx = dict.Get("Index")) {
        if (idx->Kind != TValue::Array || idx->Items.size() % 2 != 0)
            return false;
        for (const TValue& v : idx->Items) {
            double n = 0;
            if (!Number(&v, n) || n < 0 || n > MaxObjects)
                return false;
            index.append(qint64(n));
        }
    } else {
        double size = 0;
        if (!Number(dict.Get("Size"), size) || size < 0 || size > MaxObjects)
            return false;
        index = {0, qint64(size)};
    }
    qint64 row = 0;
    for (int s = 0; s < index.size(); s += 2) {
        // row counts across all runs, so each run continues in the decoded data where the last one
        // stopped.
        for (qint64 i = 0; i < index[s + 1]; ++i, ++row) {
            if ((row + 1) * rowSize > decoded.size())
                return false;
            const char* p = decoded.constData() + row * rowSize;
            // A type field of width zero means type 1; other missing fields are 0.
            qint64 field[3] = {widths[0] == 0 ? 1 : 0, 0, 0};
            for (int f = 0, at = 0; f < 3; at += widths[f], ++f) {
                if (widths[f] == 0)
                    continue;
                quint64 v = 0;
                // Fields are big-endian: widths [1 2 1] and a row 01 00 0F 00 give type 1 at
                // offset 15.
                for (int b = 0; b < widths[f]; ++b)
                    v = (v << 8) | quint8(p[at + b]);
                // The top bit is dropped so the value stays non-negative.
                field[f] = qint64(v & 0x7FFFFFFFFFFFFFFFULL);
            }
            const qint64 n = index[s] + i;
            if (n >= MaxObjects)
                continue;
            // Any other row keeps a default entry, which still claims its number against older
            // sections.
            TEntry entry;
            if (field[0] == 1)
                entry = TEntry{1, field[1], 0};
            else if (field[0] == 2 && field[1] < MaxObjects && field[2] < MaxObjStmObjects)
                entry = TEntry{2, field[1], int(field[2])};
            if (!AddEntry(int(n), entry))
                return false;
        }
    }
    return Trailer(dict, APrev, AStream);
}

// Reads a stream's raw bytes from AStart and decodes them into AOut. Length may be indirect. Raw
// data may be up to 1 KiB longer than AMaxOut, for compression overhead, but unfiltered data must
// fit AMaxOut.
bool TPdfScanPages::StreamData(const TValue& ADict, qint64 AStart, int AMaxOut, QByteArray& AOut)
{
    TValue lengthValue;
    double length = 0;
    if (!ADict.Get("Length") || !Resolve(*ADict.Get("Length"), lengthValue) ||
        !Number(&lengthValue, length) || length < 0 || length > MaxDecoded ||
        length > qint64(AMaxOut) + 1024 || AStart + qint64(length) > FSize)
        return false;
    const QByteArray raw = ReadAt(AStart, qint64(length));
    if (raw.size() != qint64(length))
        return false;
    const TValue* filter = ADict.Get("Filter");
    // A one-element filter array counts as its single filter.
    if (filter && filter->Kind == TValue::Array && filter->Items.size() == 1)
        filter = &filter->Items[0];
    if (!filter) {
        if (raw.size() > AMaxOut)
            return false;
        AOut = raw;
        return true;
    }
    // Only a single FlateDecode is decoded; the decoded bytes are charged too.
    if (!filter->IsName("FlateDecode") || !Inflate(raw, AMaxOut, AOut) || !Spend(AOut.size()))
        return false;
    const TValue* parms = ADict.Get("DecodeParms");
    if (parms && parms->Kind == TValue::Array && parms->Items.size() == 1)
        parms = &parms->Items[0];
    if (!parms || parms->Kind == TValue::Null)
        return true;
    if (parms->Kind != TValue::Dict)
        return false;
    // Predictor defaults to 1, meaning none.
    double predictor = 1;
    Number(parms->Get("Predictor"), predictor);
    if (predictor == 1)
        return true;
    if (predictor < 10)
        return false; // TIFF prediction: not needed for what is read here
    // PNG prediction is undone only for one 8-bit colour, where a row's bytes equal its columns.
    double columns = 1, colors = 1, bits = 8;
    Number(parms->Get("Columns"), columns);
    Number(parms->Get("Colors"), colors);
    Number(parms->Get("BitsPerComponent"), bits);
    if (colors != 1 || bits != 8 || columns < 1 || columns > 1024)
        return false;
    return Unpredict(AOut, int(columns));
}

// Object stream ANum, decoded, with its header of object numbers and offsets, taken from the cache
// when present. Object uses the pointer at once; a later call that loads another stream may clear
// the cache.
const TPdfScanPages::TObjStm* TPdfScanPages::ObjStm(int ANum)
{
    const auto cached = FObjStmCache.constFind(ANum);
    if (cached != FObjStmCache.constEnd())
        return &*cached;
    TValue dict;
    qint64 start = 0;
    TObjStm stm;
    // An object stream is always a plain object of the file (Object gives no stream start for an
    // object inside another object stream), so this goes one level deep at most.
    if (!Object(ANum, dict, &start) || !dict.Get("Type") || !dict.Get("Type")->IsName("ObjStm") ||
        !StreamData(dict, start, MaxDecoded, stm.Data))
        return nullptr;
    // N is the number of objects, First the offset where the first object's bytes begin.
    double n = 0, first = 0;
    if (!Number(dict.Get("N"), n) || !Number(dict.Get("First"), first) || n < 0 ||
        n > MaxObjStmObjects || first < 0 || first > stm.Data.size())
        return nullptr;
    // The header: object number and offset after First, for each object.
    int pos = 0;
    for (int i = 0; i < int(n); ++i) {
        qint64 num = 0, off = 0;
        // The header must end before First. Offsets count from First and are stored absolute:
        // First 40 and offset 12 give 52.
        if (!ReadInt(stm.Data, pos, num) || !ReadInt(stm.Data, pos, off) || pos > first ||
            num < 0 || num >= MaxObjects || off < 0 || off >= stm.Data.size() - qint64(first))
            return nullptr;
        stm.Objects.append({int(num), int(first + off)});
    }
    // Charged as the data plus its table, the same amount that counts against the cache.
    const qint64 bytes = stm.Data.size() + stm.Objects.size() * qint64(sizeof(QPair<int, int>));
    if (!Spend(bytes))
        return nullptr;
    // Bounded by bytes: the cache is emptied before it would grow past its limit.
    if (FObjStmCacheBytes + bytes > ObjStmCacheBytes) {
        FObjStmCache.clear();
        FObjStmCacheBytes = 0;
    }
    FObjStmCacheBytes += bytes;
    return &*FObjStmCache.insert(ANum, std::move(stm));
}

// Parses object ANum into AValue. With AStreamStart it also requires a stream dictionary and gives
// where the stream's data starts. Free or unknown numbers fail.
bool TPdfScanPages::Object(int ANum, TValue& AValue, qint64* AStreamStart)
{
    const auto it = FXref.constFind(ANum);
    if (it == FXref.constEnd() || it->Type == 0)
        return false;
    if (it->Type == 2) {
        if (AStreamStart)
            return false; // streams never live in object streams
        const TEntry entry = *it;
        const TObjStm* stm = ObjStm(int(entry.Offset));
        // The index must point at an entry of the same object number.
        if (!stm || entry.Index >= stm->Objects.size() || stm->Objects[entry.Index].first != ANum)
            return false;
        // at is the object's absolute offset in the decoded data; the view below borrows those
        // bytes without copying and is parsed at once.
        const int at = stm->Objects[entry.Index].second;
        // Parsed from a view of at most one object's worth of bytes.
        const QByteArray view = QByteArray::fromRawData(
            stm->Data.constData() + at, std::min<qsizetype>(MaxObjectBytes, stm->Data.size() - at));
        int pos = 0;
        return Spend(view.size()) && ParseValue(view, pos, AValue);
    }
    // Most objects are small: a short read first, a longer one when the object goes on.
    QByteArray data;
    int pos = 0;
    bool parsed = false;
    // 2 KiB first, then 64 KiB, retried only if the short read came back full and did not parse,
    // as for a dictionary longer than 2 KiB.
    for (const qint64 length : {qint64(2048), qint64(MaxObjectBytes)}) {
        data = ReadAt(it->Offset, length);
        pos = 0;
        qint64 num = 0, gen = 0;
        // The object number at the offset must match; the generation is read but not compared.
        parsed = ReadInt(data, pos, num) && num == ANum && ReadInt(data, pos, gen) &&
                 Word(data, pos) == "obj" && ParseValue(data, pos, AValue) &&
                 (!AStreamStart || (AValue.Kind == TValue::Dict && Word(data, pos) == "stream"));
        // A short read reached the file's end, so the longer read cannot help.
        if (parsed || data.size() < length)
            break;
    }
    if (!parsed)
        return false;
    if (!AStreamStart)
        return true;
    // Steps over the end of line after "stream", as in ReadXrefStream.
    if (pos < data.size() && data[pos] == '\r')
        ++pos;
    if (pos < data.size() && data[pos] == '\n')
        ++pos;
    *AStreamStart = it->Offset + pos;
    return true;
}

// Follows a chain of up to five references to a direct value.
bool TPdfScanPages::Resolve(const TValue& AValue, TValue& AOut, int ADepth)
{
    if (AValue.Kind != TValue::Ref) {
        AOut = AValue;
        return true;
    }
    if (ADepth > 4)
        return false;
    TValue v;
    if (!Object(AValue.RefNum, v))
        return false;
    return Resolve(v, AOut, ADepth + 1);
}

// Copies the four inheritable entries present in ANode, leaving the others; calling it from root
// down to page lets the nearest definition win.
void TPdfScanPages::Inherit(const TValue& ANode, TInherited& AInherited)
{
    if (const TValue* v = ANode.Get("Resources"))
        AInherited.Resources = *v;
    if (const TValue* v = ANode.Get("MediaBox"))
        AInherited.MediaBox = *v;
    if (const TValue* v = ANode.Get("CropBox"))
        AInherited.CropBox = *v;
    if (const TValue* v = ANode.Get("Rotate"))
        AInherited.Rotate = *v;
}

// Finds page APage (from 1) in tree order and gathers its inherited entries.
bool TPdfScanPages::FindPage(int APage, TPage& AOut)
{
    if (APage < 1 || !WalkTo(APage))
        return false;
    const TLeaf leaf = FLeaves[APage - 1];
    if (!Object(leaf.Num, AOut.Dict) || AOut.Dict.Kind != TValue::Dict)
        return false;
    // What the nodes above pass down, nearest last, then the page's own.
    QList<int> chain;
    // Climbs from the page's parent to the root, prepending, so the chain runs root first; it
    // stops past MaxDepth nodes.
    for (int node = leaf.Parent; node >= 0 && chain.size() <= MaxDepth; node = FNodes[node].Parent)
        chain.prepend(node);
    AOut.Inherited = TInherited();
    // A non-null entry overrides what came from above, so the nearest node wins.
    for (const int node : chain) {
        const TInherited& own = FNodes[node].Own;
        for (const auto& [from, to] : {std::pair{&own.Resources, &AOut.Inherited.Resources},
                                       std::pair{&own.MediaBox, &AOut.Inherited.MediaBox},
                                       std::pair{&own.CropBox, &AOut.Inherited.CropBox},
                                       std::pair{&own.Rotate, &AOut.Inherited.Rotate}})
            if (from->Kind != TValue::Null)
                *to = *from;
    }
    // The page's own entries come last and override all.
    Inherit(AOut.Dict, AOut.Inherited);
    return true;
}

// Accepts the page only if its whole visible content is one 8-bit JPEG stretched over the media
// box, unrotated and uncropped, and fills APage.Image.
bool TPdfScanPages::ScanImage(TPage& APage)
{
    const TInherited& in = APage.Inherited;
    TValue value;
    double rotate = 0;
    // Rotation must be a multiple of 360, 0 included.
    if (in.Rotate.Kind != TValue::Null &&
        (!Resolve(in.Rotate, value) || !Number(&value, rotate) || std::fmod(rotate, 360) != 0))
        return false;
    QRectF media;
    if (!Resolve(in.MediaBox, value) || !Box(value, media))
        return false;
    // A crop box is allowed only when it matches the media box to half a point.
    if (in.CropBox.Kind != TValue::Null) {
        QRectF crop;
        if (!Resolve(in.CropBox, value) || !Box(value, crop))
            return false;
        if (!Near(crop.left(), media.left()) || !Near(crop.top(), media.top()) ||
            !Near(crop.right(), media.right()) || !Near(crop.bottom(), media.bottom()))
            return false;
    }
    // Nothing but the picture may be drawn: no annotations either.
    if (APage.Dict.Get("Annots"))
        return false;

    // The content: "q  w 0 0 h x y cm  /Name Do  Q".
    const TValue* contents = APage.Dict.Get("Contents");
    if (contents && contents->Kind == TValue::Array && contents->Items.size() == 1)
        contents = &contents->Items[0];
    if (!contents || contents->Kind != TValue::Ref)
        return false;
    TValue contentDict;
    qint64 contentStart = 0;
    QByteArray content;
    if (!Object(contents->RefNum, contentDict, &contentStart) ||
        !StreamData(contentDict, contentStart, MaxContentBytes, content))
        return false;
    // Whitespace is collapsed before splitting. "q 612 0 0 792 0 0 cm /Im0 Do Q" gives 11 tokens,
    // trimmed to the 9 between q and Q; content without q and Q must already be 9.
    QList<QByteArray> ops = content.simplified().split(' ');
    if (ops.size() == 11 && ops.first() == "q" && ops.last() == "Q")
        ops = ops.mid(1, 9);
    if (ops.size() != 9 || ops[6] != "cm" || ops[8] != "Do" || !ops[7].startsWith('/'))
        return false;
    double m[6];
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        m[i] = ops[i].toDouble(&ok);
        if (!ok)
            return false;
    }
    // The matrix must map the unit square onto the media box with no skew: media [0 0 612 792]
    // needs 612 0 0 792 0 0.
    if (!Near(m[0], media.width()) || !Near(m[1], 0) || !Near(m[2], 0) ||
        !Near(m[3], media.height()) || !Near(m[4], media.left()) || !Near(m[5], media.top()))
        return false;

    // The one picture it draws.
    TValue resources, xobjects;
    // Resources and the XObject dictionary may be indirect; both are resolved.
    if (!Resolve(in.Resources, resources) || resources.Kind != TValue::Dict ||
        !resources.Get("XObject") || !Resolve(*resources.Get("XObject"), xobjects) ||
        xobjects.Kind != TValue::Dict)
        return false;
    // The name after "/" in the content picks the picture.
    const TValue* ref = xobjects.Get(ops[7].mid(1));
    if (!ref || ref->Kind != TValue::Ref)
        return false;
    TValue image;
    qint64 start = 0;
    // The picture must be a stream object, and start is where its JPEG bytes begin.
    if (!Object(ref->RefNum, image, &start))
        return false;
    const TValue* subtype = image.Get("Subtype");
    const TValue* filter = image.Get("Filter");
    if (filter && filter->Kind == TValue::Array && filter->Items.size() == 1)
        filter = &filter->Items[0];
    const TValue* space = image.Get("ColorSpace");
    double bits = 0, length = 0, width = 0, height = 0;
    TValue lengthValue;
    // Colour space must be a direct DeviceRGB or DeviceGray name; an array or reference fails.
    if (!subtype || !subtype->IsName("Image") || !filter || !filter->IsName("DCTDecode") ||
        !space || !(space->IsName("DeviceRGB") || space->IsName("DeviceGray")) ||
        !Number(image.Get("BitsPerComponent"), bits) || bits != 8 ||
        !Number(image.Get("Width"), width) || !Number(image.Get("Height"), height) || width < 1 ||
        height < 1 || width > MaxPictureSide || height > MaxPictureSide)
        return false;
    // Any of these entries changes how the picture is decoded or shown, so such a page is refused.
    for (const char* key : {"DecodeParms", "SMask", "Mask", "Decode", "ImageMask", "Intent"})
        if (image.Get(key))
            return false;
    if (!image.Get("Length") || !Resolve(*image.Get("Length"), lengthValue) ||
        !Number(&lengthValue, length) || length <= 0 || length > MaxJpegBytes ||
        start + qint64(length) > FSize)
        return false;
    // Components are 1 for gray and 3 for RGB; PagePt is the media box size that the engine's page
    // size is checked against.
    APage.Image = TImage{
        start,       qint64(length), int(width), int(height), space->IsName("DeviceGray") ? 1 : 3,
        media.size()};
    return true;
}

// The verdict is cached per page, failures too, so each page's structure is parsed at most once.
bool TPdfScanPages::IsScanPage(int APage)
{
    if (!Load() || APage < 1 || APage > FExpectedPages)
        return false;
    // Stored under its page number, with the dictionaries dropped, so only the picture's place
    // stays.
    auto it = FPages.find(APage);
    if (it == FPages.end()) {
        TPage page;
        if (!FindPage(APage, page) || !ScanImage(page))
            page = TPage();
        // Only where the picture is: the page's dictionaries are not needed again.
        page.Dict = TValue();
        page.Inherited = TInherited();
        it = FPages.insert(APage, page);
    }
    // Over its budget the file is given up, pages found before included.
    return FUsable && it->Image.Offset >= 0;
}

// Decodes the page's JPEG at exactly APixelSize as an opaque RGB32 image. Empty whenever the page
// is not a scan page or any check fails.
QImage TPdfScanPages::PagePicture(int APage, QSize APixelSize, QSizeF AEnginePagePt)
{
    if (APixelSize.isEmpty() || !IsScanPage(APage))
        return {};
    const TImage image = FPages.value(APage).Image;
    // When given, the engine's page size must match the media box to half a point, so both agree
    // on which page is drawn.
    if (!AEnginePagePt.isEmpty() && (!Near(AEnginePagePt.width(), image.PagePt.width()) ||
                                     !Near(AEnginePagePt.height(), image.PagePt.height())))
        return {};
    QByteArray jpeg = ReadAt(image.Offset, image.Length);
    if (jpeg.size() != image.Length)
        return {};
    // The picture must be what the page says it is: the engine draws it by what the page says,
    // the decoder here by what the JPEG says.
    TJpegFrame frame;
    // The frame header must match the image dictionary's width, height and components at 8-bit
    // precision.
    if (!JpegFrame(jpeg, frame) || frame.Precision != 8 || frame.Width != image.Width ||
        frame.Height != image.Height || frame.Components != image.Components)
        return {};
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // Only the header is read here; a decoder disagreeing with the dictionary's size fails.
    if (reader.size() != QSize(image.Width, image.Height))
        return {};
    // The decoder then skips the detail a small picture cannot show.
    reader.setScaledSize(APixelSize);
    QImage picture = reader.read();
    if (picture.isNull())
        return {};
    // The decoder may stop at a nearby size, so the result is scaled smoothly to the exact size,
    // proportions ignored as the page's are.
    if (picture.size() != APixelSize)
        picture = picture.scaled(APixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // RGB32 is opaque, matching the white-backed pages the engine gives.
    return picture.convertToFormat(QImage::Format_RGB32);
}
