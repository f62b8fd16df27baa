// The catalogue job: brings the local `book` and `bookcat` tables in line with the service's
// list of publications, removes what is no longer listed and was never downloaded (with its
// cover, its folder and the service's record of the device), and has the main window rebuild
// its grid. A "failed" answer signs the user out with the service's reason.
#pragma once

#include "net/JobThread.h"

#include <QList>
#include <QString>

class TGetBooksThread : public TJobThread
{
    Q_OBJECT

public:
    explicit TGetBooksThread(QObject* AParent = nullptr);

    // Results, readable once the job has finished (tests).
    QList<int> IDList() const { return FIDList; }
    QString ErrorDescription() const { return FErrorDescription; }

    // The message shown for a "failed" answer.
    static QString FailedMessage(const QString& AErrorDescription);

protected:
    void Execute() override;

private:
    QList<int> FIDList;
    QString FErrorDescription;
    QString FTokenAtStart; // the signed-out account's token this job was started with
};
