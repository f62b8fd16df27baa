/*
 * Serves a scriptable simulation of the client's web service over HTTPS, and optionally over plain
 * HTTP, for tests: TServiceSimulator owns a TState that keeps accounts, tokens, device bindings,
 * the catalogue, categories, client settings, fault scripts and a log of every request. A request
 * passes through Handle, which records it in the log, then TakeScript, an optional drop, delay or
 * stall, then Route to an API, download, cover or web-page answer, then the script's overrides,
 * and finally Emit. Emit sends the TAnswer whole or gzip-compressed, as a chunked made body
 * through EmitMade, or through a TBodySource-backed provider whenever a range or a scripted cut,
 * stall, trickle or framing needs the length. FMutex guards the service data, while FWaitMutex and
 * FWaitCond guard the log and the stall counts, so tests can wait in WaitUntil without blocking
 * handlers. Start must run before anything is served, and Stop wakes every wait and destroys the
 * servers before the TLS context they use.
 */
#include "ServiceSimulator.h"

#include "BuildConfig.h"
#include "SimCatalogue.h"
#include "SimDemoCatalogue.h"
#include "SimDemoContent.h"
#include "SimGzip.h"
#include "SimHttpServer.h"
#include "SimStream.h"
#include "SimWebPages.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <openssl/ssl.h>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#ifndef EKV_SERVICE_DEFAULT_DATA
// A build-time default data folder. When it is empty, DefaultDataDir falls back to a folder in the
// temp directory.
#define EKV_SERVICE_DEFAULT_DATA ""
#endif

namespace {

using THeaders = QList<QPair<QByteArray, QByteArray>>;
// The next piece of a body made while it is sent; an empty piece ends it.
using TProducer = std::function<QByteArray()>;

// The largest block a content provider writes in one step, and the size at which a publications
// piece stops growing. That piece can exceed it by the one publication that crossed the limit.
constexpr qint64 ChunkSize = 64 * 1024;

// What a route answers. TBodySource prefers Stream, then a non-empty FilePath, then Body, so
// Download can set both FilePath and Body and the file wins when there is one.
struct TAnswer
{
    int Status = 200;
    QByteArray ContentType = "application/json";
    THeaders Headers;
    QByteArray Body;
    QString FilePath;                  // streamed from disk instead of Body when set
    std::function<TProducer()> Stream; // or made while sent: each call starts the body anew
};

QByteArray JsonBytes(const QJsonObject& AObject)
{
    return QJsonDocument(AObject).toJson(QJsonDocument::Compact);
}

TAnswer Json(const QJsonObject& AObject, int AStatus = 200)
{
    TAnswer a;
    a.Status = AStatus;
    a.Body = JsonBytes(AObject);
    return a;
}

// The service's failure shape. The status defaults to 200, so most failures are told to the client
// in the body rather than by the HTTP status.
TAnswer Failed(const QString& ADescription, int AStatus = 200)
{
    return Json({{"status", "failed"}, {"error-description", ADescription}}, AStatus);
}

TAnswer Html(const QByteArray& APage, int AStatus = 200)
{
    TAnswer a;
    a.Status = AStatus;
    a.ContentType = "text/html; charset=utf-8";
    a.Body = APage;
    return a;
}

// Drops every header of that name, compared case-insensitively, before adding it. This way a
// script's header replaces the one set by the route instead of doubling it.
void SetHeader(THeaders& AHeaders, const QByteArray& AName, const QByteArray& AValue)
{
    AHeaders.removeIf(
        [&](const auto& h) { return h.first.compare(AName, Qt::CaseInsensitive) == 0; });
    AHeaders.append({AName, AValue});
}

// Fills ABytes / 4 words from the system generator and hex-encodes all ABytes bytes. The callers
// pass 16 and 20, giving 4 or 5 words and 32 or 40 hex digits.
QString RandomHex(int ABytes)
{
    QByteArray b(ABytes, 0);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(b.data()), ABytes / 4);
    return QString::fromLatin1(b.toHex());
}

// Reads a body from memory, a file or a producer at any offset; shared by the content providers.
class TBodySource
{
public:
    // Fixes Size() when constructed. A Stream is run once to the end to count its bytes and then
    // started again for reading, so every call of Stream must produce the same bytes. A file takes
    // its size from disk, or 0 if it cannot be opened. Otherwise the size is that of Body.
    explicit TBodySource(const TAnswer& AAnswer) : FData(AAnswer.Body)
    {
        if (AAnswer.Stream) {
            // The length is announced first, so the body is made once only to count it.
            FStream = AAnswer.Stream;
            const TProducer count = FStream();
            for (QByteArray piece = count(); !piece.isEmpty(); piece = count())
                FSize += piece.size();
            FProducer = FStream();
        } else if (!AAnswer.FilePath.isEmpty()) {
            FFile.open(QFile::encodeName(AAnswer.FilePath).toStdString(), std::ios::binary);
            FSize = FFile ? qint64(QFileInfo(AAnswer.FilePath).size()) : 0;
            FFromFile = true;
        } else {
            FSize = FData.size();
        }
    }
    qint64 Size() const { return FSize; }
    // Up to AMax bytes at AOffset; empty at the end or on a read error.
    std::string Read(qint64 AOffset, qint64 AMax)
    {
        // Clamps the read to what is left. An offset at or past the end gives an empty block,
        // which the step in Emit treats as a failure unless it already stopped at the size.
        const qint64 n = qMin(AMax, FSize - AOffset);
        if (n <= 0)
            return {};
        if (FStream)
            return ReadMade(AOffset, n);
        if (!FFromFile)
            return std::string(FData.constData() + AOffset, size_t(n));
        std::string buf(size_t(n), '\0');
        // Clears the eof/fail flags left by an earlier short read, since seekg does nothing on a
        // stream in a failed state.
        FFile.clear();
        FFile.seekg(AOffset);
        FFile.read(buf.data(), n);
        // If the file shrank after Size was taken, gcount is shorter and the block shrinks with
        // it, possibly to nothing.
        buf.resize(size_t(qMax<std::streamsize>(0, FFile.gcount())));
        return buf;
    }

private:
    // Bodies are read in order; a read before what was made starts the producer again.
    std::string ReadMade(qint64 AOffset, qint64 AMax)
    {
        // Bytes before FMadeAt have been thrown away, so going back means making the whole body
        // again from the start. Sequential reads, such as offset 0 and then 65536, never restart.
        if (AOffset < FMadeAt) {
            FProducer = FStream();
            FMade.clear();
            FMadeAt = 0;
        }
        for (;;) {
            // First drops made bytes that lie before AOffset, then makes pieces until the buffer
            // covers AOffset + AMax or the producer ends. With FMadeAt 0 and 100 bytes made, a
            // read at 150 drops those 100 and keeps producing, skipping the next 50 on the
            // following pass.
            const qint64 skip = qMin(AOffset - FMadeAt, qint64(FMade.size()));
            if (skip > 0) {
                FMade.remove(0, skip);
                FMadeAt += skip;
            }
            if (FMadeAt + FMade.size() >= AOffset + AMax)
                break;
            const QByteArray piece = FProducer();
            if (piece.isEmpty())
                break;
            FMade += piece;
        }
        // The producer ended before reaching AOffset, so there is nothing to return.
        if (FMadeAt != AOffset)
            return {};
        // The returned bytes are consumed, so the next sequential read starts right after them.
        const qint64 n = qMin(AMax, qint64(FMade.size()));
        std::string out(FMade.constData(), size_t(n));
        FMade.remove(0, n);
        FMadeAt += n;
        return out;
    }

    // A copy of the answer's Body, read directly when there is neither a stream nor a file.
    QByteArray FData;
    std::ifstream FFile;
    bool FFromFile = false;
    // The length announced to the client. Every read is capped by it, whatever the source holds
    // later.
    qint64 FSize = 0;
    std::function<TProducer()> FStream;
    // The producer currently being read; it is replaced whenever ReadMade has to restart.
    TProducer FProducer;
    QByteArray FMade; // made, not yet read; starts at FMadeAt
    qint64 FMadeAt = 0;
};

} // namespace

// All the state behind one simulator. Handlers run on the servers' threads, while the public
// methods run on the caller's thread and reach this state through the two locks.
class TServiceSimulator::TState
{
public:
    explicit TState(TServiceSimulator* AOwner) : FOwner(AOwner) {}

    // Used only to emit the StallStarted and RequestReceived signals.
    TServiceSimulator* FOwner;
    mutable QMutex FMutex; // guards everything below except the stall and log waits
    TSimStartOptions FOptions;
    QString FDataDir;
    QString FError;
    // Owned here, created in Start and freed in Stop, after the HTTPS server that uses it is gone.
    SSL_CTX* FCtx = nullptr;
    std::unique_ptr<TSimHttpServer> FHttps;
    std::unique_ptr<TSimHttpServer> FPlain;
    // The ports actually bound. They are 0 while stopped.
    int FPort = 0;
    int FPlainPort = 0;

    QList<TSimAccount> FAccounts;
    QHash<QString, int> FTokens;                  // token -> account id
    QHash<int, QHash<int, QStringList>> FDevices; // account -> publication -> device ids
    TSimCatalogue FCatalogue;
    QList<TSimCategory> FCategories;
    // When set, these replace the built-in defaults of ClientConfig and Manifest whole, with no
    // merging.
    std::optional<QJsonObject> FClientConfig;
    std::optional<QJsonObject> FManifest;
    // An empty key turns off the "client" header check in Api.
    QString FClientKey = QStringLiteral(EKORVINA_CLIENT_KEY);
    // When false, Download serves any existing file without asking MayRead.
    bool FDownloadsRequireAccess = true;
    QList<TSimOpenedReport> FReports;
    // Pairs of script id and script, searched in insertion order by TakeScript.
    QList<QPair<int, TSimScript>> FScripts;
    int FNextScriptId = 1;
    QMutex FCoverMutex; // one writer per generated cover

    // Log and stalls have their own lock so that waiting never holds FMutex.
    mutable std::mutex FWaitMutex;
    std::condition_variable FWaitCond;
    QList<TSimRequest> FLog;
    // ReleaseStalls increments this, and every Stall begun under an older value then ends.
    // FStalled counts the handlers waiting right now.
    quint64 FStallGeneration = 0;
    int FStalled = 0;
    // Written under FWaitMutex in Stop, so a waiter cannot miss it between checking its predicate
    // and starting to wait.
    std::atomic<bool> FStopping{false};

    QString BaseUrl() const
    {
        // Always the HTTPS port, so pages and links served by the plain server also point to
        // HTTPS.
        return QStringLiteral("https://%1:%2").arg(FOptions.PublicHost).arg(FPort);
    }

    // --- waiting -------------------------------------------------------------------------
    bool Pause(int AMs)
    {
        // Sleeps AMs milliseconds unless Stop comes first. A false result tells the caller to drop
        // the connection.
        std::unique_lock l(FWaitMutex);
        FWaitCond.wait_for(l, std::chrono::milliseconds(AMs), [&] { return FStopping.load(); });
        return !FStopping;
    }

    bool Stall(int AMaxMs)
    {
        std::unique_lock l(FWaitMutex);
        const quint64 gen = FStallGeneration;
        ++FStalled;
        l.unlock();
        emit FOwner->StallStarted();
        FWaitCond.notify_all();
        l.lock();
        auto done = [&] { return FStallGeneration != gen || FStopping; };
        if (AMaxMs > 0)
            FWaitCond.wait_for(l, std::chrono::milliseconds(AMaxMs), done);
        else
            FWaitCond.wait(l, done);
        --FStalled;
        return FStallGeneration != gen && !FStopping;
    }

    // --- request log ---------------------------------------------------------------------
    TSimRequest Record(const httplib::Request& AReq, TSimStream* AConn)
    {
        // Prefers the raw head captured on the connection, so the log shows the request as sent,
        // with header names in their order and the target undecoded. The parsed library request is
        // used when there is no connection or no complete head. Then the path is split from the
        // query and percent-decoded, and a urlencoded body is parsed into Form.
        TSimRequest r;
        r.Received = QDateTime::currentDateTime();
        // A request with no known connection is logged as TLS.
        r.Tls = AConn ? AConn->IsTls() : true;
        r.Connection = AConn ? AConn->Number() : 0;
        QByteArray head = AConn ? QByteArray::fromStdString(AConn->Captured()) : QByteArray();
        const int end = head.indexOf("\r\n\r\n");
        if (end >= 0)
            head.truncate(end);
        const QList<QByteArray> lines = head.split('\n');
        if (end >= 0 && !lines.isEmpty()) {
            // "GET /a?b=1 HTTP/1.1" gives the method "GET" and the raw target "/a?b=1".
            const QList<QByteArray> first = lines.first().trimmed().split(' ');
            r.Method = first.value(0);
            r.RawTarget = first.value(1);
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
                const int colon = line.indexOf(':');
                // Lines with no name before the colon are skipped.
                if (colon > 0)
                    r.Headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
        } else {
            r.Method = QByteArray::fromStdString(AReq.method);
            r.RawTarget = QByteArray::fromStdString(AReq.target);
            for (const auto& h : AReq.headers)
                r.Headers.append(
                    {QByteArray::fromStdString(h.first), QByteArray::fromStdString(h.second)});
        }
        const int q = r.RawTarget.indexOf('?');
        r.Path = TSimRequest::PercentDecode(q < 0 ? r.RawTarget : r.RawTarget.left(q));
        r.RawQuery = q < 0 ? QByteArray() : r.RawTarget.mid(q + 1);
        r.Query = TSimRequest::ParseForm(r.RawQuery);
        r.Body = QByteArray::fromStdString(AReq.body);
        if (r.Header("Content-Type")
                .startsWith("application/x-www-form-urlencoded", Qt::CaseInsensitive))
            r.Form = TSimRequest::ParseForm(r.Body);
        {
            std::lock_guard l(FWaitMutex);
            // Set under the lock so that Index equals the request's position in the log. After
            // ClearRequests the indices start again from 0.
            r.Index = int(FLog.size());
            FLog.append(r);
        }
        FWaitCond.notify_all();
        emit FOwner->RequestReceived(r.Index);
        return r;
    }

    // Takes the first script, in insertion order, whose method and path match. Times counts down
    // when it is positive, and the script is removed when it reaches 0; with Times 2 the first
    // match leaves 1 and the second removes it. Times <= 0 keeps the script forever. A copy is
    // returned, so removing the script does not affect the caller.
    std::optional<TSimScript> TakeScript(const TSimRequest& AReq)
    {
        QMutexLocker l(&FMutex);
        for (int i = 0; i < FScripts.size(); ++i) {
            TSimScript& s = FScripts[i].second;
            if (!s.Matches(AReq.Method, AReq.Path))
                continue;
            const TSimScript out = s;
            if (s.Times > 0 && --s.Times == 0)
                FScripts.removeAt(i);
            return out;
        }
        return std::nullopt;
    }

    // --- accounts --------------------------------------------------------------------------
    // The account of the request's token; AInvalid tells a token that is sent but unknown.
    const TSimAccount* AccountOf(const TSimRequest& AReq, bool* AInvalid) const
    {
        // The whole Authorization value is the token, with no scheme word removed. The caller must
        // hold FMutex, and the returned pointer into FAccounts is valid only while it is held.
        const QString token = AReq.Header("Authorization");
        *AInvalid = false;
        if (token.isEmpty())
            return nullptr;
        const int id = FTokens.value(token, 0);
        for (const TSimAccount& a : FAccounts)
            if (a.Id == id)
                return &a;
        *AInvalid = true;
        return nullptr;
    }

    TSimAccount* AccountById(int AId)
    {
        for (TSimAccount& a : FAccounts)
            if (a.Id == AId)
                return &a;
        return nullptr;
    }

    std::optional<TSimPublication> PublicationById(int AId) const { return FCatalogue.ById(AId); }

    // Free and demo publications skip both the access check and device counting.
    static bool OpenToAll(const TSimPublication& APub) { return APub.IsFree || APub.IsDemo; }

    // Without an account, only publications open to all can be read.
    static bool MayRead(const TSimAccount* AAcc, const TSimPublication& APub)
    {
        return OpenToAll(APub) || (AAcc && (AAcc->AccessAll || AAcc->Access.contains(APub.Id)));
    }

    // True when the device is already counted for that publication or a slot is still free. With a
    // limit of 2 and devices [A, B], A is free and C is not; with a limit of 0 no device is ever
    // added.
    static bool DeviceFree(const QHash<int, QStringList>& AInUse, const TSimAccount& AAcc, int APub,
                           const QString& ADevice)
    {
        const QStringList devices = AInUse.value(APub);
        return devices.contains(ADevice) || devices.size() < AAcc.DeviceLimit;
    }

    bool DeviceFree(const TSimAccount& AAcc, int APub, const QString& ADevice) const
    {
        return DeviceFree(FDevices.value(AAcc.Id), AAcc, APub, ADevice);
    }

    // The "publications" answer, made publication by publication while it is sent from a
    // snapshot of the catalogue and the account: the bytes of the compact document
    // {"data": [...], "status": "ok"} (members in name order, as a JSON object writes them).
    TAnswer PublicationsAnswer(const TSimAccount* AAcc, const QString& ADevice) const
    {
        // Copied while the caller holds FMutex, so the body made later on the server thread, after
        // the lock is gone, sees one fixed catalogue and device state. It is shared rather than
        // copied by each call of Stream.
        struct TSnapshot
        {
            TSimCatalogue Catalogue;
            std::optional<TSimAccount> Account;
            QHash<int, QStringList> InUse; // the account's devices by publication
            QString Device;
            QString BaseUrl;
        };
        auto snap = std::make_shared<const TSnapshot>(TSnapshot{
            FCatalogue, AAcc ? std::optional<TSimAccount>(*AAcc) : std::nullopt,
            AAcc ? FDevices.value(AAcc->Id) : QHash<int, QStringList>(), ADevice, BaseUrl()});
        TAnswer a;
        // Each call starts a new cursor, so the body begins afresh, which TBodySource relies on
        // when it counts and then reads.
        a.Stream = [snap] {
            struct TCursor
            {
                qsizetype Next = 0;
                bool Listed = false; // one publication written, so the next one needs a comma
                bool Ended = false;
                QHash<QString, qint64> Sizes; // generated publications share one file
            };
            auto cur = std::make_shared<TCursor>();
            return TProducer([snap, cur]() -> QByteArray {
                // After the closing bytes have been sent, an empty piece ends the body.
                if (cur->Ended)
                    return {};
                QByteArray out;
                // Only the first call opens the document. With an empty catalogue that call
                // returns the whole {"data":[],"status":"ok"}.
                if (cur->Next == 0)
                    out = "{\"data\":[";
                const TSimAccount* acc = snap->Account ? &*snap->Account : nullptr;
                const qsizetype end = snap->Catalogue.Positions();
                while (out.size() < ChunkSize && cur->Next < end) {
                    const std::optional<TSimPublication> p = snap->Catalogue.At(cur->Next++);
                    // Empty positions are skipped, and a non-empty VisibleTo hides the publication
                    // from anonymous requests and from accounts it does not list.
                    if (!p || (!p->VisibleTo.isEmpty() && !(acc && p->VisibleTo.contains(acc->Id))))
                        continue;
                    // Publications that share a file compute ServedSize only once per body, cached
                    // by path.
                    qint64 size = -1;
                    if (p->FilePath.isEmpty())
                        size = p->ServedSize();
                    else if (auto it = cur->Sizes.constFind(p->FilePath);
                             it != cur->Sizes.constEnd())
                        size = *it;
                    else
                        size = cur->Sizes[p->FilePath] = p->ServedSize();
                    const bool allowed = MayRead(acc, *p);
                    // Reads the snapshot's device list without binding the device; binding happens
                    // only in the access-allowed-on-device call.
                    const bool onDevice =
                        allowed && (OpenToAll(*p) || !acc ||
                                    DeviceFree(snap->InUse, *acc, p->Id, snap->Device));
                    if (cur->Listed)
                        out += ',';
                    cur->Listed = true;
                    out += QJsonDocument(p->ToJson(snap->BaseUrl, allowed, onDevice, size))
                               .toJson(QJsonDocument::Compact);
                }
                if (cur->Next >= end) {
                    out += "],\"status\":\"ok\"}";
                    cur->Ended = true;
                }
                return out;
            });
        };
        return a;
    }

    // --- routes ----------------------------------------------------------------------------
    TAnswer Route(const TSimRequest& AReq)
    {
        // /api/ paths go to Api with the prefix stripped. Downloads and covers answer only GET and
        // HEAD, while the page routes take any method. Anything unmatched gets a 404 page.
        const QString& path = AReq.Path;
        const bool get = AReq.Method == "GET" || AReq.Method == "HEAD";
        if (path.startsWith("/api/"))
            return Api(AReq, path.mid(5));
        // "/download/12.pdf" gives id 12 and "pdf". "/covers/7-en.png" gives 7 and language "EN",
        // and "/covers/7.png" gives an empty language.
        static const QRegularExpression download("^/download/(\\d+)\\.(pdf|zip)$");
        static const QRegularExpression cover("^/covers/(\\d+)(?:-([a-z]{2}))?\\.png$");
        if (const auto m = download.match(path); m.hasMatch() && get)
            return Download(AReq, m.captured(1).toInt(), m.captured(2));
        if (const auto m = cover.match(path); m.hasMatch() && get)
            return Cover(m.captured(1).toInt(), m.captured(2).toUpper());
        if (path == "/windowsapp/ekorvina/WindowsLatestVersion.json" && get)
            return Json(Manifest());
        if (path == "/windowsapp/ekorvina/" && get) {
            const QJsonObject m = Manifest();
            return Html(TSimWebPages::NewVersion(m["version"].toInt(), m["subversion"].toInt(),
                                                 m["build"].toInt()));
        }
        if (path == "/secure/" || path == "/secure")
            return SignOn(AReq);
        if ((path == "/forgotten-password/" || path == "/forgotten-password") &&
            AReq.Method == "POST")
            return Html(TSimWebPages::ForgottenPassword(AReq.FormValue("email").trimmed()));
        if (path == "/forgotten-password/" || path == "/forgotten-password")
            return Html(TSimWebPages::ForgottenPassword({}));
        if (path == "/registration/" || path == "/registration")
            return Html(TSimWebPages::Registration());
        if (path == "/library" || path == "/library/") {
            // Sign-in here is judged only by a known token in the query string.
            QMutexLocker l(&FMutex);
            const bool signedIn = FTokens.contains(AReq.QueryValue("token"));
            return Html(TSimWebPages::Library(FCatalogue, BaseUrl(), signedIn));
        }
        if (path == "/")
            return Html(TSimWebPages::Home(BaseUrl()));
        return Html(TSimWebPages::Error(404, "Stránka nenalezena."), 404);
    }

    QJsonObject ClientConfig() const
    {
        if (FClientConfig)
            return *FClientConfig;
        return {{"hideSigninAndRegistration", false},
                {"showSignin", true},
                {"showRegistration", true},
                {"shibbolethAllowed", true},
                {"libraryUrl", BaseUrl() + "/library"},
                {"registrationUrl", BaseUrl() + "/registration/"},
                {"orderBy", 1},
                {"orderDirection", 0},
                {"forgottenPassword", 1}};
    }

    QJsonObject Manifest() const
    {
        // Locks FMutex itself, so it must not be called while FMutex is held. Route and
        // LatestVersion call it unlocked.
        QMutexLocker l(&FMutex);
        if (FManifest)
            return *FManifest;
        return {{"version", EKORVINA_VERSION_MAJOR},
                {"subversion", EKORVINA_VERSION_MINOR},
                {"build", EKORVINA_VERSION_BUILD},
                {"url", BaseUrl() + "/windowsapp/ekorvina/"}};
    }

    TAnswer Api(const TSimRequest& AReq, const QString& AResource)
    {
        // FMutex is held for the whole API call, including taking the publications snapshot. A
        // missing or wrong "client" header is refused with 403 for every resource.
        QMutexLocker l(&FMutex);
        if (!FClientKey.isEmpty() && AReq.Header("client") != FClientKey)
            return Failed("Neznámý klient.", 403);
        const bool get = AReq.Method == "GET" || AReq.Method == "HEAD";
        const bool post = AReq.Method == "POST";
        static const QRegularExpression access("^user/access-allowed-on-device/(\\d+)$");
        static const QRegularExpression remove("^user/remove-publication/(\\d+)$");
        bool invalid = false;
        const TSimAccount* acc = AccountOf(AReq, &invalid);
        const QString device = AReq.Header("Device-UUID");

        if (AResource == "publications" && get) {
            // A token that is sent but unknown gets a failure, while no token at all gets the
            // anonymous listing.
            if (invalid)
                return Failed("Platnost přihlášení vypršela.");
            return PublicationsAnswer(acc, device);
        }
        if (AResource == "categories" && get) {
            QJsonArray data;
            for (const TSimCategory& c : FCategories)
                data.append(c.ToJson());
            return Json({{"status", "ok"}, {"data", data}});
        }
        if (AResource == "client" && get)
            return Json({{"status", "ok"}, {"data", ClientConfig()}});
        if (AResource == "user/login" && post) {
            // The email is trimmed and compared case-insensitively. An empty password never signs
            // in, even for an account stored with one.
            const QString email = AReq.FormValue("email").trimmed();
            const QString password = AReq.FormValue("password");
            for (const TSimAccount& a : FAccounts) {
                if (a.Email.compare(email, Qt::CaseInsensitive) == 0 && !password.isEmpty() &&
                    a.Password == password)
                    return Json({{"status", "ok"},
                                 {"token", a.Token},
                                 {"user", QJsonObject{{"id", a.Id}, {"email", a.Email}}}});
            }
            return Failed("Nesprávný e-mail nebo heslo.");
        }
        if (const auto m = access.match(AResource); m.hasMatch() && get) {
            if (!acc)
                return Failed(invalid ? "Platnost přihlášení vypršela." : "Nejste přihlášeni.");
            if (device.isEmpty())
                return Failed("Chybí identifikace zařízení.");
            const std::optional<TSimPublication> p = PublicationById(m.captured(1).toInt());
            if (!p)
                return Failed("Publikace neexistuje.");
            bool ok = MayRead(acc, *p);
            // Open publications are always allowed and are never bound. Otherwise the device is
            // bound if a slot is free; with a limit of 1 and device A bound, device B is refused
            // and not added.
            if (ok && !OpenToAll(*p)) {
                ok = DeviceFree(*acc, p->Id, device);
                // operator[] creates the account and publication entries even when access is
                // refused.
                QStringList& devices = FDevices[acc->Id][p->Id];
                if (ok && !devices.contains(device))
                    devices.append(device);
            }
            return Json({{"status", "ok"}, {"accessAllowedOnDevice", ok}});
        }
        if (const auto m = remove.match(AResource); m.hasMatch() && get) {
            if (invalid)
                return Failed("Platnost přihlášení vypršela.");
            // Without a token this answers ok and changes nothing. The id is not checked against
            // the catalogue.
            if (acc)
                FDevices[acc->Id][m.captured(1).toInt()].removeAll(device);
            return Json({{"status", "ok"}});
        }
        if (AResource == "user/opened-publication" && post) {
            if (invalid)
                return Failed("Platnost přihlášení vypršela.");
            static const QRegularExpression date(
                "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} [+-]\\d{4}$");
            // There must be exactly one "publication" value, a positive integer, and at least one
            // "dates[]" value, each matching the date pattern above. Anonymous reports are kept
            // with AccountId 0.
            bool idOk = false;
            const int pub = AReq.FormValue("publication").toInt(&idOk);
            const QStringList dates = AReq.FormValues("dates[]");
            if (!idOk || pub <= 0 || AReq.FormValues("publication").size() != 1)
                return Failed("Chybí publikace.");
            if (dates.isEmpty())
                return Failed("Chybí data otevření.");
            for (const QString& d : dates)
                if (!date.match(d).hasMatch())
                    return Failed("Neplatné datum: " + d);
            TSimOpenedReport r;
            r.AccountId = acc ? acc->Id : 0;
            r.Publication = pub;
            r.Dates = dates;
            r.DeviceUuid = device;
            r.Received = AReq.Received;
            FReports.append(r);
            return Json({{"status", "ok"}});
        }
        // A known resource with the wrong method gets 405, anything else 404, both in the JSON
        // failure shape.
        const bool known = AResource == "publications" || AResource == "categories" ||
                           AResource == "client" || AResource == "user/login" ||
                           AResource == "user/opened-publication" ||
                           access.match(AResource).hasMatch() || remove.match(AResource).hasMatch();
        return known ? Failed("Nepodporovaná metoda.", 405) : Failed("Neznámý požadavek.", 404);
    }

    TAnswer Download(const TSimRequest& AReq, int AId, const QString& AExt)
    {
        QMutexLocker l(&FMutex);
        const std::optional<TSimPublication> p = PublicationById(AId);
        // The extension must match the kind: zip for HTML5 publications and pdf for the rest. A
        // negative ServedSize means there is nothing to serve.
        if (!p || (p->IsHtml5() ? "zip" : "pdf") != AExt || p->ServedSize() < 0)
            return Html(TSimWebPages::Error(404, "Soubor nenalezen."), 404);
        bool invalid = false;
        const TSimAccount* acc = AccountOf(AReq, &invalid);
        if (FDownloadsRequireAccess && !MayRead(acc, *p))
            return Html(TSimWebPages::Error(403, "K této publikaci nemáte přístup."), 403);
        TAnswer a;
        a.ContentType = p->IsHtml5() ? "application/zip" : "application/pdf";
        a.FilePath = p->FilePath;
        a.Body = p->FileData;
        SetHeader(a.Headers, "Content-Disposition",
                  QStringLiteral("attachment; filename=\"%1.%2\"").arg(AId).arg(AExt).toUtf8());
        if (p->LastUpdate > 0)
            SetHeader(a.Headers, "Last-Modified",
                      QDateTime::fromSecsSinceEpoch(p->LastUpdate, Qt::UTC)
                          .toString("ddd, dd MMM yyyy hh:mm:ss 'GMT'")
                          .toLatin1());
        return a;
    }

    // The publication's fields are read under FMutex, which is then released before any cover file
    // is drawn, so slow image writing does not hold up other requests. With a language, the
    // translated path and title are used, the title falling back to Name, and the colour is
    // darkened with darker(125). The in-memory cover data applies only when there is no language.
    TAnswer Cover(int AId, const QString& ALang)
    {
        QString path, title, author;
        QByteArray data;
        QColor color;
        {
            QMutexLocker l(&FMutex);
            const std::optional<TSimPublication> p = PublicationById(AId);
            if (!p)
                return Html(TSimWebPages::Error(404, "Obálka nenalezena."), 404);
            author = p->Author;
            color = p->CoverColor;
            if (ALang.isEmpty()) {
                path = p->CoverPath;
                data = p->CoverData;
                title = p->Name;
            } else {
                path = p->TranslatedCoverPaths.value(ALang);
                title = p->Translations.value(ALang).toObject().value("name").toString(p->Name);
                color = color.isValid() ? color.darker(125) : color;
            }
        }
        TAnswer a;
        a.ContentType = "image/png";
        if (!path.isEmpty()) {
            // Serializes cover writing, so two requests for the same missing cover do not write
            // one file at once.
            QMutexLocker g(&FCoverMutex);
            if (!QFileInfo::exists(path) && color.isValid())
                TSimDemoContent::WriteCover(path, title, author, color);
            if (QFileInfo::exists(path)) {
                a.FilePath = path;
                return a;
            }
        }
        if (data.isEmpty())
            return Html(TSimWebPages::Error(404, "Obálka nenalezena."), 404);
        a.Body = data;
        return a;
    }

    TAnswer SignOn(const TSimRequest& AReq)
    {
        if (AReq.Method != "POST") {
            // The client appends its callback unencoded, so everything after "callback=" is it.
            const int at = AReq.RawQuery.indexOf("callback=");
            const QString callback =
                at < 0 ? QString() : TSimRequest::PercentDecode(AReq.RawQuery.mid(at + 9));
            return Html(TSimWebPages::SignOn(callback, {}, {}));
        }
        const QString callback = AReq.FormValue("callback");
        const QString email = AReq.FormValue("email").trimmed();
        // A callback without an http or https scheme gets the form back with status 400.
        if (!callback.startsWith("https://") && !callback.startsWith("http://"))
            return Html(TSimWebPages::SignOn(callback, email, "Neplatná zpáteční adresa."), 400);
        QMutexLocker l(&FMutex);
        for (const TSimAccount& a : FAccounts) {
            if (a.Email.compare(email, Qt::CaseInsensitive) == 0 &&
                a.Password == AReq.FormValue("password") && !a.Password.isEmpty()) {
                TAnswer r = Html({}, 302);
                // The redirect appends "?token=" and the account's token to the callback as given.
                SetHeader(r.Headers, "Location", (callback + "?token=" + a.Token).toUtf8());
                return r;
            }
        }
        return Html(TSimWebPages::SignOn(callback, email, "Nesprávný e-mail nebo heslo."));
    }

    // --- answering -------------------------------------------------------------------------
    void Handle(const httplib::Request& AReq, httplib::Response& ARes)
    {
        // The connection serving this request on this thread, or null. It is used for logging,
        // drops and close framing.
        TSimStream* conn = TSimHttpServer::CurrentStream();
        const TSimRequest req = Record(AReq, conn);
        // Compression is ours (gzip, see Emit). The library would pick brotli at its highest
        // quality, which takes tens of seconds for a large catalogue before the first byte goes
        // out; the request is the library's own object, so the header can be taken from it.
        const bool gzip =
            TSimGzip::Accepts(req.RawHeader("Accept-Encoding")) && !AReq.has_header("Range");
        const_cast<httplib::Request&>(AReq).headers.erase("Accept-Encoding");
        // The script is taken after logging, so scripted requests still show up in the log.
        const std::optional<TSimScript> script = TakeScript(req);
        // Closes the connection and sets 500 for whatever the library may still try to answer.
        auto drop = [&] {
            if (conn)
                conn->Drop();
            ARes.status = 500;
        };
        if (script && script->Drop)
            return drop();
        if (script && script->DelayMs > 0 && !Pause(script->DelayMs))
            return drop();
        // This stall happens before any byte is sent. A stall after some bytes is done inside
        // Emit's step.
        if (script && script->Stall && script->StallAfterBytes < 0 && !Stall(script->StallMaxMs))
            return drop();

        TAnswer a = Route(req);
        // Adds a fresh session cookie to API answers unless the raw Cookie header already holds
        // one.
        if (req.Path.startsWith("/api/") && !req.RawHeader("Cookie").contains("ekv_session="))
            a.Headers.append(
                {"Set-Cookie",
                 ("ekv_session=" + RandomHex(16) + "; Path=/; Secure; HttpOnly").toLatin1()});
        TSimScript s = script.value_or(TSimScript());
        // Script overrides apply on top of the routed answer: its status, its headers replacing
        // routed ones by name, and its body replacing any file or stream. The content type changes
        // only when the script gives one.
        if (s.Status)
            a.Status = *s.Status;
        for (const auto& h : s.Headers)
            SetHeader(a.Headers, h.first, h.second);
        if (s.Body) {
            a.Body = *s.Body;
            a.FilePath.clear();
            a.Stream = {};
            if (!s.ContentType.isEmpty())
                a.ContentType = s.ContentType;
        }
        Emit(a, s, conn, ARes, gzip, AReq.has_header("Range"));
    }

    void Emit(const TAnswer& AAnswer, const TSimScript& AScript, TSimStream* AConn,
              httplib::Response& ARes, bool AGzip, bool ARanged)
    {
        // -1 lets the library answer 206 to a range request.
        ARes.status = AAnswer.Status == 200 ? -1 : AAnswer.Status;
        for (const auto& h : AAnswer.Headers)
            ARes.set_header(h.first.toStdString(), h.second.toStdString());
        const std::string type = AAnswer.ContentType.toStdString();
        // Any of these needs byte-level control of the body, which only the TBodySource path below
        // gives.
        const bool special = AScript.TruncateAt >= 0 || AScript.StallAfterBytes >= 0 ||
                             AScript.TrickleBytes > 0 ||
                             AScript.Framing != TSimScript::TFraming::ContentLength;
        // Up to two pieces are pulled to tell a short body from a long one. A short body is
        // re-emitted as a plain Body, so it can be gzipped whole. A long body with no faults and
        // no range is streamed chunked with both made pieces. Otherwise TBodySource calls Stream
        // again, to count and then to read.
        if (AAnswer.Stream) {
            // A body that ends within its first piece goes out whole, as any other.
            const TProducer produce = AAnswer.Stream();
            QByteArray first = produce();
            QByteArray next = first.isEmpty() ? QByteArray() : produce();
            if (next.isEmpty()) {
                TAnswer whole = AAnswer;
                whole.Stream = {};
                whole.Body = first;
                Emit(whole, AScript, AConn, ARes, AGzip, ARanged);
                return;
            }
            if (!special && !ARanged) {
                EmitMade(AAnswer, produce, first + next, AConn, ARes, AGzip);
                return;
            }
            // Scripted faults and ranges need the length: see TBodySource.
        }
        // A whole in-memory body. It is gzipped when the client accepts gzip, the body is at least
        // MinSize and the type is compressible; an empty result from Compress falls back to the
        // raw bytes.
        if (!special && AAnswer.FilePath.isEmpty() && !AAnswer.Stream) {
            if (AGzip && AAnswer.Body.size() >= TSimGzip::MinSize &&
                TSimGzip::Compressible(AAnswer.ContentType)) {
                const QByteArray packed = TSimGzip::Compress(AAnswer.Body);
                if (!packed.isEmpty()) {
                    ARes.set_header("Content-Encoding", "gzip");
                    ARes.set_header("Vary", "Accept-Encoding");
                    ARes.set_content(packed.toStdString(), type);
                    return;
                }
            }
            ARes.set_content(AAnswer.Body.toStdString(), type);
            return;
        }
        auto body = std::make_shared<TBodySource>(AAnswer);
        const qint64 size = body->Size();
        // An empty body with a Content-Length is answered directly. Other framings still go
        // through a provider, so the chunk terminator or the close is sent.
        if (size == 0 && AScript.Framing == TSimScript::TFraming::ContentLength) {
            ARes.set_content(std::string(), type);
            return;
        }
        // Shared by the step's copies, so the stall happens once per response.
        auto stalled = std::make_shared<bool>(false);
        const qint64 cut = AScript.TruncateAt;
        const qint64 stallAt = AScript.StallAfterBytes;
        const int stallMax = AScript.StallMaxMs;
        const qint64 trickle = AScript.TrickleBytes;
        const int trickleMs = AScript.TrickleMs;
        // One step of the body: the next block, a stall, or the end of a cut body.
        auto step = [this, body, stalled, cut, stallAt, stallMax, trickle, trickleMs, AConn,
                     size](qint64 AOffset, httplib::DataSink& ASink) -> int {
            // Returns 1 after writing a block, 0 at the end, and -1 to abort. A block is clamped
            // to the cut and to the stall point so that each fires exactly at its offset: with a
            // stall point of 100, the first step writes bytes 0–99 and the next one stalls before
            // going on in full chunks. A trickle pause comes between blocks, never before the
            // first.
            if (stallAt >= 0 && !*stalled && AOffset >= stallAt) {
                *stalled = true;
                if (!Stall(stallMax))
                    return -1;
            }
            if (cut >= 0 && AOffset >= cut)
                return -1;
            if (AOffset >= size)
                return 0;
            qint64 n = ChunkSize;
            if (trickle > 0) {
                n = trickle;
                if (AOffset > 0 && !Pause(trickleMs))
                    return -1;
            }
            if (cut >= 0)
                n = qMin(n, cut - AOffset);
            if (stallAt >= 0 && !*stalled && AOffset < stallAt)
                n = qMin(n, stallAt - AOffset);
            const std::string block = body->Read(AOffset, n);
            if (block.empty() || !ASink.write(block.data(), block.size()))
                return -1;
            return 1;
        };
        auto fail = [AConn] {
            // A cut or abandoned body ends the connection without a TLS goodbye.
            if (AConn)
                AConn->Drop();
            return false;
        };
        switch (AScript.Framing) {
        case TSimScript::TFraming::ContentLength:
            // The full size is announced even when the body is cut. A cut of 1000 on 5000 bytes
            // sends 1000 bytes and then drops the connection, leaving the response short.
            ARes.set_content_provider(
                size_t(size), type, [step, fail](size_t AOffset, size_t, httplib::DataSink& ASink) {
                    return step(qint64(AOffset), ASink) > 0 ? true : fail();
                });
            break;
        case TSimScript::TFraming::Chunked:
        case TSimScript::TFraming::CloseDelimited: {
            auto provider = [step, fail](size_t AOffset, httplib::DataSink& ASink) {
                const int r = step(qint64(AOffset), ASink);
                if (r < 0)
                    return fail();
                if (r == 0)
                    ASink.done();
                return true;
            };
            // For close-delimited framing, CloseAfterThis makes the closing of the connection mark
            // the body's end.
            if (AScript.Framing == TSimScript::TFraming::Chunked) {
                ARes.set_chunked_content_provider(type, provider);
            } else {
                ARes.set_content_provider(type, provider);
                if (AConn)
                    AConn->CloseAfterThis();
            }
            break;
        }
        }
    }

    // A made body as it is made: chunked, and gzip-compressed on the way when accepted.
    static void EmitMade(const TAnswer& AAnswer, const TProducer& AProduce,
                         const QByteArray& AFirst, TSimStream* AConn, httplib::Response& ARes,
                         bool AGzip)
    {
        // Pending holds the pieces Emit already made, sent before any new one. An empty piece
        // marks the end: gzip then flushes its last output with last set, and the sink is closed.
        // If the gzip stream is not valid, the body goes out uncompressed, and any failed write
        // drops the connection.
        struct TFlow
        {
            TProducer Produce;
            QByteArray Pending;
            std::unique_ptr<TSimGzipStream> Gzip;
        };
        auto flow = std::make_shared<TFlow>();
        flow->Produce = AProduce;
        flow->Pending = AFirst;
        if (AGzip && TSimGzip::Compressible(AAnswer.ContentType)) {
            flow->Gzip = std::make_unique<TSimGzipStream>();
            if (flow->Gzip->IsValid()) {
                ARes.set_header("Content-Encoding", "gzip");
                ARes.set_header("Vary", "Accept-Encoding");
            } else {
                flow->Gzip.reset();
            }
        }
        ARes.set_chunked_content_provider(
            AAnswer.ContentType.toStdString(), [flow, AConn](size_t, httplib::DataSink& ASink) {
                QByteArray piece =
                    flow->Pending.isEmpty() ? flow->Produce() : std::exchange(flow->Pending, {});
                const bool last = piece.isEmpty();
                bool ok = true;
                if (flow->Gzip) {
                    QByteArray packed;
                    ok = flow->Gzip->Push(piece, last, &packed);
                    piece = packed;
                }
                if (ok && !piece.isEmpty())
                    ok = ASink.write(piece.constData(), size_t(piece.size()));
                if (!ok) {
                    if (AConn)
                        AConn->Drop();
                    return false;
                }
                if (last)
                    ASink.done();
                return true;
            });
    }

    void Register(TSimHttpServer& AServer)
    {
        // Every method and path goes to the same handler, and Route and Api sort them. An
        // exception inside a handler becomes a 500 HTML page.
        auto h = [this](const httplib::Request& AReq, httplib::Response& ARes) {
            Handle(AReq, ARes);
        };
        AServer.Get(".*", h);
        AServer.Post(".*", h);
        AServer.Put(".*", h);
        AServer.Delete(".*", h);
        AServer.Patch(".*", h);
        AServer.Options(".*", h);
        AServer.set_exception_handler(
            [](const httplib::Request&, httplib::Response& ARes, std::exception_ptr) {
                ARes.status = 500;
                ARes.set_content(TSimWebPages::Error(500, "Chyba serveru.").toStdString(),
                                 "text/html; charset=utf-8");
            });
    }
};

TServiceSimulator::TServiceSimulator(QObject* AParent)
    : QObject(AParent), FState(std::make_unique<TState>(this))
{
}

TServiceSimulator::~TServiceSimulator()
{
    // Stops the servers and wakes every wait before TState and its locks are destroyed.
    Stop();
}

QString TServiceSimulator::DefaultDataDir()
{
    // The order is the environment variable, then the build default, then "ekorvina-service" in
    // the temp directory.
    const QString env = qEnvironmentVariable("EKORVINA_SERVICE_DATA");
    if (!env.isEmpty())
        return env;
    const QString built = QStringLiteral(EKV_SERVICE_DEFAULT_DATA);
    return built.isEmpty() ? QDir::temp().filePath("ekorvina-service") : built;
}

bool TServiceSimulator::Start(const TSimStartOptions& AOptions)
{
    // Stopping first allows Start to be called again. FStopping is cleared before any new server
    // can call Pause or Stall.
    Stop();
    TState& s = *FState;
    s.FStopping = false;
    s.FOptions = AOptions;
    s.FDataDir =
        QDir(AOptions.DataDir.isEmpty() ? DefaultDataDir() : AOptions.DataDir).absolutePath();
    // Records the reason and tears down whatever was already set up.
    auto fail = [&](const QString& AWhy) {
        s.FError = AWhy;
        Stop();
        return false;
    };
    if (!QDir().mkpath(s.FDataDir))
        return fail("Cannot create " + s.FDataDir);
    {
        // Test programs running at once may share the data folder.
        QLockFile lock(QDir(s.FDataDir).filePath(".certificates.lock"));
        // A lock older than 30 seconds is taken as stale, so a crashed holder does not block
        // forever. The lock is released when this block ends, once the certificates exist.
        lock.setStaleLockTime(30000);
        if (!lock.lock())
            return fail("Cannot lock " + s.FDataDir);
        QString error;
        if (!TSimCertificates::Ensure(s.FDataDir, &error))
            return fail(error);
    }
    // Writes to a client that went away must fail with EPIPE, not end the process.
    struct sigaction old
    {
    };
    // Ignores SIGPIPE only while it has the default handler, leaving any handler the host program
    // set in place.
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);

    s.FCtx = SSL_CTX_new(TLS_server_method());
    // TLS 1.2 is the oldest version accepted. The certificate and key are chosen by AOptions.Cert,
    // and check_private_key makes sure they belong together.
    SSL_CTX_set_min_proto_version(s.FCtx, TLS1_2_VERSION);
    const QByteArray cert =
        QFile::encodeName(TSimCertificates::CertFile(s.FDataDir, AOptions.Cert));
    const QByteArray key = QFile::encodeName(TSimCertificates::KeyFile(s.FDataDir, AOptions.Cert));
    if (SSL_CTX_use_certificate_chain_file(s.FCtx, cert.constData()) != 1 ||
        SSL_CTX_use_PrivateKey_file(s.FCtx, key.constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(s.FCtx) != 1)
        return fail("Cannot load the server certificate " + QString::fromLocal8Bit(cert));

    s.FHttps = std::make_unique<TSimHttpServer>(s.FCtx);
    s.Register(*s.FHttps);
    if (!s.FHttps->StartOn(AOptions.Port))
        return fail(QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(AOptions.Port));
    // The port actually bound, which tests read through Port().
    s.FPort = s.FHttps->BoundPort();
    if (AOptions.Plain) {
        // The plain server has no TLS context but serves the same routes.
        s.FPlain = std::make_unique<TSimHttpServer>(nullptr);
        s.Register(*s.FPlain);
        if (!s.FPlain->StartOn(AOptions.PlainPort))
            return fail(QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(AOptions.PlainPort));
        s.FPlainPort = s.FPlain->BoundPort();
    }
    // The error is cleared only once everything has started.
    s.FError.clear();
    return true;
}

void TServiceSimulator::Stop()
{
    TState& s = *FState;
    {
        std::lock_guard l(s.FWaitMutex);
        // Setting this under FWaitMutex and then notifying makes every Pause and Stall return
        // false, so their handlers drop their connections and the servers can stop.
        s.FStopping = true;
    }
    s.FWaitCond.notify_all();
    if (s.FHttps)
        s.FHttps->StopAll();
    if (s.FPlain)
        s.FPlain->StopAll();
    s.FHttps.reset();
    s.FPlain.reset();
    // Freed only after both servers are gone, since the HTTPS server used it.
    if (s.FCtx)
        SSL_CTX_free(s.FCtx);
    s.FCtx = nullptr;
    s.FPort = s.FPlainPort = 0;
}

bool TServiceSimulator::IsRunning() const
{
    // Running means the HTTPS server exists; it is created only by a Start that got that far.
    return FState->FHttps != nullptr;
}

QString TServiceSimulator::ErrorString() const
{
    return FState->FError;
}

quint16 TServiceSimulator::Port() const
{
    return quint16(FState->FPort);
}

quint16 TServiceSimulator::PlainPort() const
{
    return quint16(FState->FPlainPort);
}

QString TServiceSimulator::BaseUrl() const
{
    return FState->BaseUrl();
}

QString TServiceSimulator::ApiBaseUrl() const
{
    return BaseUrl() + "/api";
}

QString TServiceSimulator::PlainBaseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(FState->FOptions.PublicHost).arg(FState->FPlainPort);
}

QString TServiceSimulator::LibraryUrl() const
{
    return BaseUrl() + "/library";
}

QString TServiceSimulator::CaFile() const
{
    return TSimCertificates::CaFile(DataDir());
}

QString TServiceSimulator::DataDir() const
{
    // Before Start, this reports the default folder.
    return FState->FDataDir.isEmpty() ? DefaultDataDir() : FState->FDataDir;
}

void TServiceSimulator::Reset()
{
    // Releases stalls first, so stalled handlers finish, then restores every data member to its
    // starting value and clears the log. The servers keep running, and the script id counter is
    // not reset.
    ReleaseStalls();
    {
        QMutexLocker l(&FState->FMutex);
        FState->FAccounts.clear();
        FState->FTokens.clear();
        FState->FDevices.clear();
        FState->FCatalogue.Set({});
        FState->FCategories.clear();
        FState->FClientConfig.reset();
        FState->FManifest.reset();
        FState->FClientKey = QStringLiteral(EKORVINA_CLIENT_KEY);
        FState->FDownloadsRequireAccess = true;
        FState->FReports.clear();
        FState->FScripts.clear();
    }
    ClearRequests();
}

TSimAccount TServiceSimulator::AddAccount(const TSimAccount& AAccount)
{
    QMutexLocker l(&FState->FMutex);
    TSimAccount a = AAccount;
    // An account without a token gets a random 40-digit hex token.
    if (a.Token.isEmpty())
        a.Token = RandomHex(20);
    // Any account with the same email, compared case-insensitively, or the same id is replaced,
    // losing its token and device bindings. The loop runs backwards so that removeAt does not skip
    // entries.
    for (int i = FState->FAccounts.size() - 1; i >= 0; --i) {
        const TSimAccount& old = FState->FAccounts[i];
        if (old.Email.compare(a.Email, Qt::CaseInsensitive) == 0 || old.Id == a.Id) {
            FState->FTokens.remove(old.Token);
            FState->FDevices.remove(old.Id);
            FState->FAccounts.removeAt(i);
        }
    }
    FState->FAccounts.append(a);
    FState->FTokens.insert(a.Token, a.Id);
    return a;
}

TSimAccount TServiceSimulator::Account(const QString& AEmail) const
{
    QMutexLocker l(&FState->FMutex);
    for (const TSimAccount& a : FState->FAccounts)
        if (a.Email.compare(AEmail, Qt::CaseInsensitive) == 0)
            return a;
    return {};
}

void TServiceSimulator::SetAccess(int AAccountId, const QList<int>& APublicationIds)
{
    QMutexLocker l(&FState->FMutex);
    // Replaces the whole access list. An unknown id is ignored.
    if (TSimAccount* a = FState->AccountById(AAccountId))
        a->Access = APublicationIds;
}

void TServiceSimulator::SetDeviceLimit(int AAccountId, int ALimit)
{
    QMutexLocker l(&FState->FMutex);
    if (TSimAccount* a = FState->AccountById(AAccountId))
        a->DeviceLimit = ALimit;
}

QStringList TServiceSimulator::Devices(int AAccountId, int APublicationId) const
{
    QMutexLocker l(&FState->FMutex);
    return FState->FDevices.value(AAccountId).value(APublicationId);
}

QString TServiceSimulator::RenewToken(int AAccountId)
{
    QMutexLocker l(&FState->FMutex);
    // The old token stops working at once, and requests with it get the expired-sign-in failure.
    // An unknown id gives an empty string.
    TSimAccount* a = FState->AccountById(AAccountId);
    if (!a)
        return {};
    FState->FTokens.remove(a->Token);
    a->Token = RandomHex(20);
    FState->FTokens.insert(a->Token, a->Id);
    return a->Token;
}

void TServiceSimulator::SetPublications(const QList<TSimPublication>& APublications)
{
    QMutexLocker l(&FState->FMutex);
    FState->FCatalogue.Set(APublications);
}

void TServiceSimulator::AddPublication(const TSimPublication& APublication)
{
    QMutexLocker l(&FState->FMutex);
    FState->FCatalogue.Add(APublication);
}

void TServiceSimulator::RemovePublication(int AId)
{
    QMutexLocker l(&FState->FMutex);
    FState->FCatalogue.Remove(AId);
}

QList<TSimPublication> TServiceSimulator::Publications() const
{
    QMutexLocker l(&FState->FMutex);
    return FState->FCatalogue.All();
}

int TServiceSimulator::PublicationCount() const
{
    QMutexLocker l(&FState->FMutex);
    return int(FState->FCatalogue.Count());
}

TSimPublication TServiceSimulator::Publication(int AId) const
{
    QMutexLocker l(&FState->FMutex);
    return FState->PublicationById(AId).value_or(TSimPublication());
}

void TServiceSimulator::SetCategories(const QList<TSimCategory>& ACategories)
{
    QMutexLocker l(&FState->FMutex);
    FState->FCategories = ACategories;
}

QList<TSimCategory> TServiceSimulator::Categories() const
{
    QMutexLocker l(&FState->FMutex);
    return FState->FCategories;
}

bool TServiceSimulator::LoadDemoCatalogue(int AExtra, bool ARevised)
{
    // Builds the demo data in the data folder. On failure only FError changes. Categories,
    // catalogue and accounts are then set one after another, each under its own lock, with
    // accounts going through AddAccount so that earlier ones with the same email or id are
    // replaced.
    TSimDemoCatalogue demo;
    QString error;
    if (!demo.Build(DataDir(), AExtra, &error, ARevised)) {
        FState->FError = error;
        return false;
    }
    SetCategories(demo.Categories());
    {
        QMutexLocker l(&FState->FMutex);
        FState->FCatalogue.Set(demo.Publications(), demo.Generated());
    }
    for (const TSimAccount& a : demo.Accounts())
        AddAccount(a);
    return true;
}

void TServiceSimulator::SetClientConfig(const QJsonObject& AData)
{
    QMutexLocker l(&FState->FMutex);
    FState->FClientConfig = AData;
}

QJsonObject TServiceSimulator::ClientConfig() const
{
    QMutexLocker l(&FState->FMutex);
    return FState->ClientConfig();
}

void TServiceSimulator::SetLatestVersion(const QJsonObject& AManifest)
{
    QMutexLocker l(&FState->FMutex);
    FState->FManifest = AManifest;
}

QJsonObject TServiceSimulator::LatestVersion() const
{
    // Manifest takes FMutex itself.
    return FState->Manifest();
}

void TServiceSimulator::SetClientKey(const QString& AKey)
{
    QMutexLocker l(&FState->FMutex);
    // An empty key turns off the client check in Api.
    FState->FClientKey = AKey;
}

void TServiceSimulator::SetDownloadsRequireAccess(bool AOn)
{
    QMutexLocker l(&FState->FMutex);
    FState->FDownloadsRequireAccess = AOn;
}

QList<TSimOpenedReport> TServiceSimulator::OpenedReports() const
{
    QMutexLocker l(&FState->FMutex);
    return FState->FReports;
}

void TServiceSimulator::ClearOpenedReports()
{
    QMutexLocker l(&FState->FMutex);
    FState->FReports.clear();
}

int TServiceSimulator::AddScript(const TSimScript& AScript)
{
    QMutexLocker l(&FState->FMutex);
    // Ids start at 1 and are never reused for the life of the object, not even after Reset.
    const int id = FState->FNextScriptId++;
    FState->FScripts.append({id, AScript});
    return id;
}

void TServiceSimulator::RemoveScript(int AId)
{
    QMutexLocker l(&FState->FMutex);
    FState->FScripts.removeIf([&](const auto& s) { return s.first == AId; });
}

void TServiceSimulator::ClearScripts()
{
    QMutexLocker l(&FState->FMutex);
    FState->FScripts.clear();
}

void TServiceSimulator::ReleaseStalls()
{
    {
        std::lock_guard l(FState->FWaitMutex);
        // Ends every stall begun so far. A stall that starts later waits for the next release.
        ++FState->FStallGeneration;
    }
    FState->FWaitCond.notify_all();
}

int TServiceSimulator::StalledCount() const
{
    std::lock_guard l(FState->FWaitMutex);
    return FState->FStalled;
}

namespace {

// Waits for ADone: on the simulator's own thread it runs the event loop, woken by ASignal, so
// a client on that thread keeps working; on other threads it waits on the condition.
template <typename TSignal>
bool WaitUntil(TServiceSimulator* ASim, TSignal ASignal, std::mutex& AMutex,
               std::condition_variable& ACond, const std::function<bool()>& ADone, int ATimeoutMs)
{
    // ADone is always called with AMutex held, so it can read the log and the stall count
    // directly. On other threads the condition wait is at least 1 ms and the loop re-checks
    // afterwards.
    QDeadlineTimer deadline(ATimeoutMs);
    for (;;) {
        {
            std::unique_lock l(AMutex);
            if (ADone())
                return true;
            if (deadline.hasExpired())
                return false;
            if (QThread::currentThread() != ASim->thread()) {
                ACond.wait_for(
                    l, std::chrono::milliseconds(qMax<qint64>(1, deadline.remainingTime())));
                continue;
            }
        }
        // The nested loop quits on the signal, queued into this thread, or when the deadline's
        // timer fires, and the outer loop then checks again under the lock.
        QEventLoop loop;
        QObject::connect(ASim, ASignal, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(int(qMax<qint64>(1, deadline.remainingTime())), &loop,
                           &QEventLoop::quit);
        // A request may have arrived between the check and the connection.
        {
            std::unique_lock l(AMutex);
            if (ADone())
                return true;
        }
        loop.exec();
    }
}

} // namespace

bool TServiceSimulator::WaitForStalled(int ACount, int ATimeoutMs)
{
    // True once at least ACount handlers are stalled at the same time.
    return WaitUntil(
        this, &TServiceSimulator::StallStarted, FState->FWaitMutex, FState->FWaitCond,
        [&] { return FState->FStalled >= ACount; }, ATimeoutMs);
}

QList<TSimRequest> TServiceSimulator::Requests() const
{
    std::lock_guard l(FState->FWaitMutex);
    return FState->FLog;
}

QList<TSimRequest> TServiceSimulator::RequestsTo(const QString& APath) const
{
    std::lock_guard l(FState->FWaitMutex);
    QList<TSimRequest> out;
    for (const TSimRequest& r : FState->FLog)
        if (r.Path == APath)
            out.append(r);
    return out;
}

int TServiceSimulator::RequestCount() const
{
    std::lock_guard l(FState->FWaitMutex);
    return int(FState->FLog.size());
}

void TServiceSimulator::ClearRequests()
{
    std::lock_guard l(FState->FWaitMutex);
    FState->FLog.clear();
}

bool TServiceSimulator::WaitForRequest(const std::function<bool(const TSimRequest&)>& AMatch,
                                       int ATimeoutMs, TSimRequest* AFound, int AFrom)
{
    // The search covers the log from AFrom, with negative values meaning 0, and includes requests
    // logged before the call. Passing RequestCount() taken before acting waits only for newer
    // requests. After ClearRequests, earlier AFrom values no longer match positions.
    auto done = [&] {
        for (int i = qMax(0, AFrom); i < FState->FLog.size(); ++i) {
            if (AMatch(FState->FLog[i])) {
                if (AFound)
                    *AFound = FState->FLog[i];
                return true;
            }
        }
        return false;
    };
    return WaitUntil(this, &TServiceSimulator::RequestReceived, FState->FWaitMutex,
                     FState->FWaitCond, done, ATimeoutMs);
}

bool TServiceSimulator::WaitForRequest(const QString& APath, int ATimeoutMs, TSimRequest* AFound,
                                       int AFrom)
{
    return WaitForRequest([&](const TSimRequest& r) { return r.Path == APath; }, ATimeoutMs, AFound,
                          AFrom);
}
