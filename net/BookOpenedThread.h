// The opened-publication report: tells the service on which days one publication was opened
// and, once the service accepts it, deletes exactly the records it carried (openings recorded
// meanwhile wait for the next report).
#pragma once

#include "net/JobThread.h"
#include "net/RESTRequest.h"

#include <QList>

class TBookOpenedThread : public TJobThread
{
    Q_OBJECT

public:
    // Builds the whole request on the creating thread, from the records present now.
    explicit TBookOpenedThread(int AIDBook, QObject* AParent = nullptr);

    int IDBook() const { return FIDBook; }
    QList<qint64> CarriedRows() const { return FCarriedRows; }

protected:
    void Execute() override;

private:
    int FIDBook;
    TRESTRequest FRequest;
    QList<qint64> FCarriedRows;
};
