// Fetches one publication's cover into the covers folder and tells the tile that asked for it.
// The body is taken whatever the HTTP status (a server's error page becomes the cover file and
// simply fails to decode); only a transfer that fails writes nothing. The tile may die while
// the job runs: it then clears the job's tile (SetfrmCover(nullptr)) and the job still writes the
// file but calls nobody. Both the clearing and the check run on the UI thread.
#pragma once

#include "net/JobThread.h"

#include <QPointer>
#include <QString>

#include <functional>

class TGetCoverThread : public TJobThread
{
    Q_OBJECT

public:
    // Inactivity limit of the transfer.
    static constexpr int TransferTimeoutMs = 30000;

    // ACoversPath ends with a separator. AfrmCover is told through ARefreshDCover, on the UI
    // thread, once the job has ended (also after a failure), unless it has been cleared.
    TGetCoverThread(QObject* AfrmCover, std::function<void()> ARefreshDCover, int ABookId,
                    const QString& ACoverLink, const QString& ACoversPath);

    // UI thread only.
    QObject* frmCover() const { return FfrmCover.data(); }
    void SetfrmCover(QObject* AfrmCover);

    int BookId() const { return FBookId; }
    QString CacheFile() const;

protected:
    void Execute() override;

private:
    bool Fetch(QIODevice& ADest);

    QPointer<QObject> FfrmCover;
    std::function<void()> FRefreshDCover;
    int FBookId;
    QString FCoverLink;
    QString FCoversPath;
};
