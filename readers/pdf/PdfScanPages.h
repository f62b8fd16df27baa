// Small pictures of scanned pages straight from the file. A scanned page is usually nothing but
// one JPEG picture filling the page; the engine decodes such a picture at its full resolution
// however small it is drawn, which makes thumbnails of scanned books slow. This reader finds
// those pages itself and decodes their pictures at a reduced size. Only a page that matches
// exactly (one plain RGB or grey JPEG drawn over the whole unrotated page and nothing else) is
// taken; every other page, and every file it cannot follow, is left to the engine.
//
// The page and its thumbnail may be drawn by either this reader or the engine, so it only takes
// a page where both must give the same picture: the page tree is walked to its real pages, as far
// as the pages asked for (the counts written in it are not trusted), their number must be the
// engine's, the page's size must be the engine's, and the JPEG's own header must agree with what
// the page says of it.
//
// The file is outside input: every offset, length, count and nesting depth is checked, every
// chain is followed once, and the work and memory spent on one file are bounded; past any limit
// the file is left to the engine. One thread at a time.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>

#include <memory>

class TPdfScanPages
{
public:
    // AExpectedPages: the engine's page count; a file whose pages this reader counts otherwise
    // is left to the engine entirely.
    TPdfScanPages(const QString& AFileName, int AExpectedPages);
    ~TPdfScanPages();

    // The picture of page APage (1-based) stretched to APixelSize, as the engine would draw the
    // page at that size; a null image when the page is no plain scan or anything fails.
    // AEnginePagePt, when given, is the engine's size of the page; a page of another size is
    // left to the engine.
    QImage PagePicture(int APage, QSize APixelSize, QSizeF AEnginePagePt = QSizeF());
    // Whether the page is a plain scan (reads the file the first time).
    bool IsScanPage(int APage);
    // Whether the file's structure has been read (whatever the result).
    bool IsLoaded() const { return FLoaded; }

    // A PDF value: enough of the syntax for dictionaries, arrays, names, numbers and references.
    struct TValue
    {
        enum TKind
        {
            Null,
            Bool,
            Number,
            Name,
            String,
            Array,
            Dict,
            Ref
        } Kind = Null;
        double Num = 0;
        int RefNum = 0;                        // Ref: object number
        QByteArray Text;                       // Name (without the slash) or String
        QList<TValue> Items;                   // Array
        QList<QPair<QByteArray, TValue>> Keys; // Dict, in file order

        const TValue* Get(const QByteArray& AKey) const;
        bool IsName(const char* AName) const { return Kind == Name && Text == AName; }
    };
    // Parses one value from the start of AData; false on anything unexpected. Exposed for tests.
    static bool ParseValue(const QByteArray& AData, int& APos, TValue& AValue, int ADepth = 0);

private:
    struct TImage
    {
        qint64 Offset = -1; // of the JPEG bytes
        qint64 Length = 0;
        int Width = 0; // in pixels, as the page's dictionary says
        int Height = 0;
        int Components = 0; // 1 grey, 3 RGB, as the page's dictionary says
        QSizeF PagePt;      // the page's size
    };
    struct TEntry
    {
        int Type = 0; // 1: at Offset; 2: in object stream Offset, at index Index
        qint64 Offset = 0;
        int Index = 0;
    };

    bool Load();
    // Reads one section into FXref (older entries never replace newer ones) and gives the offsets
    // of the previous section and of a hybrid file's stream section, 0 when none.
    bool ReadXref(qint64 AOffset, qint64& APrev, qint64& AStream);
    bool ReadXrefTable(qint64 AOffset, qint64& APrev, qint64& AStream);
    bool ReadXrefStream(qint64 AOffset, qint64& APrev, qint64& AStream);
    bool Trailer(const TValue& ADict, qint64& APrev, qint64& AStream);
    bool AddEntry(int ANum, const TEntry& AEntry);
    // The object's value; for a stream also where its data starts.
    bool Object(int ANum, TValue& AValue, qint64* AStreamStart = nullptr);
    bool Resolve(const TValue& AValue, TValue& AOut, int ADepth = 0);
    bool StreamData(const TValue& ADict, qint64 AStart, int AMaxOut, QByteArray& AOut);
    // Counts work done on the file; false (and the file is given up) once over the budget.
    bool Spend(qint64 AUnits);
    // What a page takes from the nodes above it when it has none of its own.
    struct TInherited
    {
        TValue Resources;
        TValue MediaBox;
        TValue CropBox;
        TValue Rotate;
    };
    struct TPage
    {
        TValue Dict;
        TInherited Inherited;
        TImage Image; // Offset -1: no plain scan
    };
    // The page tree as walked: inner nodes with what they pass down, and the pages in order.
    struct TNode
    {
        int Parent = -1; // index in FNodes
        TInherited Own;
    };
    struct TLeaf
    {
        int Num = 0;
        int Parent = 0; // index in FNodes
    };
    // An object stream, decoded, with its objects' numbers and starts in Data, by index.
    struct TObjStm
    {
        QByteArray Data;
        QList<QPair<int, int>> Objects;
    };
    static void Inherit(const TValue& ANode, TInherited& AInherited);
    // The page tree is walked as far as the pages asked for (see WalkTo).
    struct TFrame
    {
        int Node = 0; // index in FNodes
        QList<int> Kids;
        int Next = 0;
    };
    bool StartWalk(const TValue& ARoot, int ARootNum);
    bool WalkTo(int APage);
    bool FindPage(int APage, TPage& AOut);
    bool ScanImage(TPage& APage);
    QByteArray ReadAt(qint64 AOffset, qint64 ALength);
    const TObjStm* ObjStm(int ANum);

    QFile FFile;
    int FExpectedPages = 0;
    qint64 FSize = 0;
    int FRoot = 0;
    bool FLoaded = false;
    bool FUsable = false;
    QHash<int, TEntry> FXref;
    QHash<int, TObjStm> FObjStmCache;
    qint64 FObjStmCacheBytes = 0;
    qint64 FWork = 0;
    QList<TNode> FNodes;
    QList<TLeaf> FLeaves;
    QList<TFrame> FWalk;
    QSet<int> FVisited;
    QHash<int, TPage> FPages; // by page number, once looked at
};
