// Decoded cover pictures of the library grid, scaled to the cell's cover box, kept in a
// bounded cache. A cover is read and scaled off the UI thread the first time a cell shows it;
// until then the cell paints without it, and CoverReady asks for a repaint. Memory is bounded by
// the number of covers kept, whatever the size of the catalogue.
#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QThreadPool>

class TCoverCache : public QObject
{
    Q_OBJECT

public:
    // ACapacity covers are kept (the least recently used go first).
    explicit TCoverCache(int ACapacity = 600, QObject* AParent = nullptr);
    ~TCoverCache() override;

    // The file of the cover of ABookId, with ACoversPath ending in a separator.
    static QString CoverFile(const QString& ACoversPath, int ABookId);

    void SetCoversPath(const QString& APath) { FCoversPath = APath; }
    void SetBoxSize(const QSize& ASize, qreal ADpr);
    // Decode on the calling thread instead (benchmarks, tests of painting).
    void SetSynchronous(bool AValue) { FSynchronous = AValue; }

    // The scaled cover, or a null image when the file is missing or not a picture. AReady is
    // false while it is still being read (a load is started when none runs).
    QImage Cover(int ABookId, bool* AReady = nullptr);
    // Forgets ABookId's cover: the file was written anew.
    void Invalidate(int ABookId);
    void Clear();
    int Count() const { return FCache.count(); }
    int Capacity() const { return FCache.maxCost(); }
    // Waits until no load runs (tests, shutdown).
    void WaitForLoads();

    // Reads and scales one file to fit ABox (aspect kept); null when it is not a picture.
    static QImage Load(const QString& AFile, const QSize& ABox, qreal ADpr);

signals:
    void CoverReady(int ABookId);

private:
    void Store(int ABookId, quint64 AGeneration, const QImage& AImage);

    QString FCoversPath;
    QSize FBox{108, 144};
    qreal FDpr = 1.0;
    bool FSynchronous = false;
    QCache<int, QImage> FCache;
    QSet<int> FPending;
    quint64 FGeneration = 0; // bumped by Invalidate and Clear: late results are dropped
    QHash<int, quint64> FInvalidatedAt;
    quint64 FClearedAt = 0;
    QThreadPool FPool;
};
