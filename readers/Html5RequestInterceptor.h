// Sees every request of a book's pages (frames and subresources included) on the UI thread,
// before it is sent: hands subresource requests to the reader's link handling, and blocks every
// file: request outside the publication's folder.
#pragma once

#include "readers/BookFileGuard.h"

#include <QWebEngineUrlRequestInterceptor>

#include <functional>

class THtml5RequestInterceptor : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    explicit THtml5RequestInterceptor(QObject* AParent = nullptr);

    void SetGuard(const TBookFileGuard& AGuard) { FGuard = AGuard; }
    // True: the request was the host's and is cancelled. Navigations are not handed here (the
    // page sees them first).
    std::function<bool(const QUrl& AUrl)> OnRequest;

    void interceptRequest(QWebEngineUrlRequestInfo& AInfo) override;

    // How many file: requests were blocked; for tests and the log.
    int BlockedCount() const { return FBlocked; }

private:
    TBookFileGuard FGuard;
    int FBlocked = 0;
};
