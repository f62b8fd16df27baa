// The publication commands of one cover tile: get it on the web, download, update, remove and
// open the full version or its demo. They apply the access rules to the tile's record, ask for
// confirmation, ask the service whether the account may use the publication on this device,
// check the free disk space, start the download job and take its result, and find or create the
// reader window. No widget of its own: the tile forwards its menu and detail-dialog commands here
// and shows what these steps decide. UI thread only.
//
// Every request runs on a job of its own with a copy of its request object, so checks of
// different tiles run at once; their answers reach this object (the job's context), and nothing
// arrives once the tile is gone. While a check or removal is pending or a question is open, the
// tile counts as busy (HasPending) so that a rebuild of the grid keeps it.
#pragma once

#include <QObject>
#include <QSet>

#include <optional>

class TBookMetaData;
struct TReaderTarget;
class TRESTThread;
class TfrmCover;
class QWidget;

class TCoverCommands : public QObject
{
    Q_OBJECT

public:
    // Made by the tile, as its child.
    explicit TCoverCommands(TfrmCover* ATile);

    // "Získat": the web library in the system's browser, or why not.
    void BuyBoook();
    // Access rules, then (signed in) the service's check, then StartDownload. Nothing happens
    // while the tile downloads or a check of the tile is pending: one download per tile.
    void RequestDownload(bool ADemo, bool AUpdate);
    // Confirmation of an update, then RequestDownload as update.
    void UpdatePublication(bool ADemo);
    // Confirmation, then the service's removal; the local folder goes once the service agreed.
    void RemovePublication(bool ADemo);
    // The open reader of the publication brought forward, or a new one; nullptr when none.
    // With AAt, the reader opens at that place, or an open one moves there.
    QObject* OpenPublication(bool ADemo, const TReaderTarget* AAt = nullptr);
    // The download job has ended; AError empty on success.
    void RefreshDVersion(const QString& AError, bool ADemo);

    // The record to act on, or nullptr after telling the user why not (silently without a demo).
    TBookMetaData* CheckAccess(bool ADemo);
    int GetPublicationId(bool ADemo) const;
    QString GetPublicationName(bool ADemo) const;

    bool IsAccessCheckPending() const { return FAccessCheckPending; }
    bool IsRemovalPending(int ABookId) const { return FRemovals.contains(ABookId); }
    bool IsDownloadDeferred() const { return FDeferred.has_value(); }
    // A check or removal waits for the service, or a question waits for the user.
    bool HasPending() const
    {
        return FAccessCheckPending || !FRemovals.isEmpty() || FDeferred || FBusy > 0;
    }

    enum class TSpace
    {
        Enough,
        Warn,  // below 3 times the size: a warning, then the download
        Refuse // below 1.1 times the size
    };
    // AFree < 0 (unknown) or ASize <= 0 (unknown) never stops a download.
    static TSpace SpaceVerdict(qint64 AFree, qint64 ASize);
    // 1 full version, 2 update of it, 3 demo, 4 update of the demo.
    static int DowType(bool ADemo, bool AUpdate);
    static bool IsSupportedFormat(int AFormat);

private:
    struct TDeferred
    {
        bool Demo = false;
        bool Update = false;
    };

    void StartDownload(bool ADemo, bool AUpdate);
    void AccessCheckFinished(TRESTThread* ASender, bool ADemo, bool AUpdate);
    void RemoveFinished(TRESTThread* ASender, int ABookId);
    void RunDeferredDownload();
    TBookMetaData* Record(bool ADemo) const;
    TBookMetaData* RecordById(int ABookId) const;
    bool CloseReaderOf(int ABookId);
    static QWidget* MainWindow();

    TfrmCover* FTile;
    bool FAccessCheckPending = false;
    QSet<int> FRemovals; // publication ids whose removal waits for the service
    std::optional<TDeferred> FDeferred;
    int FBusy = 0; // depth of commands waiting for an answer of the user
};
