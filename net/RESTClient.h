// What every API request of the program shares: the base URL, the Accept values, redirects,
// the transfer time-out and the cookie store. A network access manager belongs to the thread
// that made it, so each job makes its own (CreateManager) and the sharing is in these settings
// and in one cookie store guarded by a mutex, not in one client object.
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkRequest;
class TRESTResponse;

class TRESTClient
{
public:
    static const QByteArray Accept; // "application/json, text/plain; q=0.9, text/html;q=0.8,"
    static const QByteArray AcceptCharset; // "UTF-8, *;q=0.8"

    // The API's base URL (build setting ApiBaseUrl) without a trailing separator.
    static QString BaseUrl();
    // Base URL, one "/", then AResource.
    static QUrl ResourceUrl(const QString& AResource);

    // Longest time a transfer may go without moving a byte (connecting included) before it
    // fails. A stalled service must not hold a job for ever; a slow one still gets through.
    static constexpr int DefaultTransferTimeoutMs = 60000;
    static int TransferTimeout();
    static void SetTransferTimeout(int AMs); // <= 0 restores the default

    // Accept, Accept-Charset, redirect policy and transfer time-out on a request.
    static void ApplyDefaults(QNetworkRequest& ARequest);

    // A manager for the calling thread; with AShareCookies it keeps its cookies in the shared
    // store, so the service's cookies reach every later API request of any thread.
    static std::unique_ptr<QNetworkAccessManager> CreateManager(bool AShareCookies);

    // Runs one request on the calling thread and waits for its end. True when an answer
    // arrived: its body and status are in AResponse whatever the HTTP status (the service's
    // error pages are answers too). False with AError on a transport, TLS, redirect or time-out
    // failure, a body cut short, or when the jobs are being stopped.
    static bool Run(const QNetworkRequest& ARequest, const QByteArray& AVerb,
                    const QByteArray& ABody, TRESTResponse& AResponse, QString* AError,
                    bool AShareCookies);

    static QList<QNetworkCookie> Cookies();
    static void ClearCookies();

    // While one lives on a thread (a job's run), that thread's requests go through managers
    // kept for it, so that they share connections and TLS sessions instead of each opening its
    // own. Made and deleted on the job's own thread.
    class TThreadScope
    {
    public:
        TThreadScope();
        ~TThreadScope();
        TThreadScope(const TThreadScope&) = delete;
        TThreadScope& operator=(const TThreadScope&) = delete;

    private:
        friend class TRESTClient;
        std::unique_ptr<QNetworkAccessManager> FShared;
        std::unique_ptr<QNetworkAccessManager> FOwn;
        TThreadScope* FOuter;
    };
};
