// The picture of a page too large to draw whole at its zoom (maps, posters, drawings): only the
// part in view is drawn, as square tiles at the zoom's resolution kept within a memory budget,
// with quick coarse pictures ("sketches") of the part in view until its tiles arrive.
// Coordinates are device pixels of the page drawn whole at the zoom (the "full" size).
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <functional>

class QPainter;
class QPdfDocument;

class TPdfTiles
{
public:
    static constexpr int TileSize = 256;
    // A page whose whole picture would take more is tiled. It is as much as the reader keeps of
    // whole pictures: a larger one would be drawn again on every visit, and drawing only the part
    // in view is quicker from about this size on (a letter page at 200 % on a screen of twice the
    // density: 1.3 s whole, 0.3 s for a view of it).
    static constexpr qint64 WholeMaxBytes = 32LL * 1024 * 1024;
    static constexpr qint64 DefaultBudget = 128LL * 1024 * 1024;
    // A sketch covers the view and as much around it at about this many pixels.
    static constexpr qint64 SketchPixels = 384LL * 1024;
    static constexpr int MaxSketches = 4;

    static bool IsTiled(QSize AFull)
    {
        return qint64(AFull.width()) * AFull.height() * 4 > WholeMaxBytes;
    }
    // ARegion of APage drawn at AFull, scaled into a picture of AOut pixels, on white paper.
    // Regions drawn at the same scale meet without a seam. ACovered, when given, receives the
    // part of the full page the picture shows (a scaled picture's edges fall between pixels).
    static QImage Render(QPdfDocument* ADoc, int APage, QSize AFull, QRect ARegion, QSize AOut,
                         QRectF* ACovered = nullptr);
    // The size a sketch of ARegion is drawn at.
    static QSize SketchSize(QSize ARegion);

    // What a view needs drawn: a sketch of Sketch (when not empty) first, then the tiles of
    // Sharp (the view), then those of Ahead (the strips of tiles around the view: below, right,
    // above, left). Each is one drawing: the engine reads the whole page for every drawing, so
    // the view is drawn at once; the strips apart, so that a view that moves meanwhile waits
    // for no more than one of them.
    struct TPlan
    {
        QRect Sketch;
        QRect Sharp;
        QList<QRect> Ahead;
    };

    explicit TPdfTiles(qint64 ABudgetBytes = DefaultBudget) : FBudget(ABudgetBytes) {}

    // The page and full size now shown. Sketches of anything else are dropped; tiles stay until
    // the memory is needed.
    void Show(int APage, QSize AFull);
    int Page() const { return FPage; }
    QSize Full() const { return FFull; }
    TPlan Plan(QRect AVisible) const;
    void AddSketch(QRectF ARegion, const QImage& AImage);
    // ARegion is aligned to tiles (as Plan gives it). Tiles not of the shown page and zoom and
    // out of AKeep go first, least recently used first, until the tiles fit the budget.
    void AddSharp(QRect ARegion, const QImage& AImage, QRect AKeep);
    bool IsSharp(QRect AVisible) const;
    bool HasPicture(QRect AVisible) const;
    // Draws what is held for ADevice (a part of the shown page) onto a painter set up in the
    // view's logical coordinates: sketches, then AUnder (given the part they left, in logical
    // coordinates) where they left some, then the tiles. Returns the part neither tiles nor
    // sketches cover.
    QRegion Paint(QPainter& APainter, QRect ADevice, qreal ADpr,
                  const std::function<void(const QRegion&)>& AUnder = {}) const;
    qint64 Bytes() const { return FBytes; }
    int TileCount() const { return int(FTiles.size()); }
    qint64 Budget() const { return FBudget; }
    void Clear();

    // The tiles' rectangles that ARect touches, within AFull.
    static QList<QRect> Cover(QSize AFull, QRect ARect);

private:
    struct TKey
    {
        int Page;
        int FullW;
        int FullH;
        int X; // tile column
        int Y; // tile row
        bool operator==(const TKey&) const = default;
    };
    friend size_t qHash(const TKey& AKey, size_t ASeed)
    {
        return qHashMulti(ASeed, AKey.Page, AKey.FullW, AKey.FullH, AKey.X, AKey.Y);
    }
    struct TTile
    {
        QImage Image;
        mutable quint64 Used = 0;
    };
    struct TSketch
    {
        QRectF Region;
        QImage Image;
    };
    TKey KeyOf(QRect ATile) const;
    QRect MissingBounds(QRect ARect) const;
    void Trim(QRect AKeep);

    qint64 FBudget;
    qint64 FBytes = 0;
    int FPage = 0;
    QSize FFull;
    QHash<TKey, TTile> FTiles;
    QList<TSketch> FSketches; // newest last
    mutable quint64 FClock = 0;
};
