// The API conventions, the request thread and the small background jobs against the simulator.
#include "NetTestEnv.h"

#include "app/core/PlatformExtensions.h"
#include "net/BookOpenedThread.h"
#include "net/ConnectionTestThread.h"
#include "net/GetLatestVersionThread.h"
#include "net/NetAlerts.h"
#include "net/RESTThread.h"
#include "net/ServiceApi.h"
#include "store/SqlDb.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class TstRest : public QObject
{
    Q_OBJECT

private:
    // Shared environment: Init runs once in initTestCase, Reset before every test, Done at the
    // end; tests reach the simulator through Env.Sim and read what the program showed through
    // Env.Host.
    TNetTestEnv Env;

    // What one REST job reported back, filled in by RunRequest's callbacks so a test can check
    // counts, threads, error and body after the job has ended.
    struct TOutcome
    {
        int ErrorCode = 0;
        QString ErrorString;
        // Each callback increments its own counter, so a count of 2 means that step ran twice for
        // one request.
        int Syncs = 0;
        int Processed = 0;
        // SyncOnUi is true when the sync step ran on the application's main thread; ProcessOffUi
        // is true when response processing ran on any other thread.
        bool SyncOnUi = false;
        bool ProcessOffUi = false;
        QByteArray Body;
    };

    // Runs one request as a TRESTThread and records both callbacks into a local TOutcome. The
    // callbacks capture out by reference, so TNetTestEnv::Run must not return while the job can
    // still call them.
    TOutcome RunRequest(const TRESTRequest& ARequest)
    {
        TOutcome out;
        auto* job = new TRESTThread(ARequest);
        // Response processing is expected on the job's worker thread, so the thread comparison is
        // inverted compared with the sync step below.
        job->SetOnProcessResponse([&out](TRESTThread*) {
            ++out.Processed;
            out.ProcessOffUi = QThread::currentThread() != QCoreApplication::instance()->thread();
        });
        // The sync step is bound to this test object and copies the error and the raw response
        // body while the job still exists.
        job->SetOnSync(this, [&out](TRESTThread* ASender) {
            ++out.Syncs;
            out.SyncOnUi = QThread::currentThread() == QCoreApplication::instance()->thread();
            out.ErrorCode = ASender->ErrorCode();
            out.ErrorString = ASender->ErrorString();
            out.Body = ASender->Request().Response.Content;
        });
        // QVERIFY returns from the enclosing function on failure, which cannot compile in a
        // function returning TOutcome; wrapping it in a void lambda records the failure and lets
        // RunRequest still return what was collected.
        [&]() { QVERIFY(TNetTestEnv::Run(job)); }();
        return out;
    }

    // Builds a GET for the service's "client" route with the standard REST parameters; against the
    // simulator it arrives at /api/client.
    static TRESTRequest ClientRequest()
    {
        TRESTRequest req(TRESTRequest::TMethod::Get, QStringLiteral("client"));
        TServiceApi::SetStandardRESTParams(req);
        return req;
    }

private slots:
    void initTestCase()
    {
        // The time zone is fixed before Env.Init so that dateFormat and bookOpenedReport can
        // compare against a known offset suffix.
        TNetTestEnv::FixTimeZone();
        QVERIFY(Env.Init());
    }
    void cleanupTestCase() { Env.Done(); }
    void init()
    {
        // Every test starts from a reset environment with the API base URL pointing at the
        // simulator; requestFails and tlsFailures overwrite the URL, and this reset undoes that
        // for the next test.
        Env.Reset();
        TAppConfig::Set("EKORVINA_API_BASE_URL", Env.Sim.ApiBaseUrl());
    }

    void percentEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("encoded");
        // Letters, digits, '-', '_' and '.' pass through unchanged.
        QTest::newRow("plain") << "Device-name_1.x" << QByteArray("Device-name_1.x");
        QTest::newRow("spaces") << "Debian GNU/Linux 12 (x)"
                                << QByteArray("Debian%20GNU%2FLinux%2012%20%28x%29");
        QTest::newRow("base64") << "a+b/c=" << QByteArray("a%2Bb%2Fc%3D");
        // Every printable special character is encoded, including '~'; the "question mark stays"
        // row shows that '?' is the exception.
        QTest::newRow("specials") << "!\"#$%&'()*+,/:;<=>@[\\]^`{|}~"
                                  << QByteArray("%21%22%23%24%25%26%27%28%29%2A%2B%2C%2F%3A%3B%3C"
                                                "%3D%3E%40%5B%5C%5D%5E%60%7B%7C%7D%7E");
        QTest::newRow("question mark stays") << "a?b" << QByteArray("a?b");
        // Each non-ASCII letter becomes its UTF-8 bytes, e.g. "č" becomes %C4%8D, and the space
        // becomes %20.
        QTest::newRow("utf8") << QString::fromUtf8("Počítač Žluťoučký")
                              << QByteArray("Po%C4%8D%C3%AD ta%C4%8D").replace(" ", "") +
                                     QByteArray("%20%C5%BDlu%C5%A5ou%C4%8Dk%C3%BD");
        // Control characters are encoded as well: tab becomes %09 and DEL becomes %7F.
        QTest::newRow("controls") << QString("a\tb\x7f") << QByteArray("a%09b%7F");
    }
    void percentEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, encoded);
        QCOMPARE(TServiceApi::PercentEncodeHeader(text), encoded);
    }

    void standardHeaders_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("signed out") << QString();
        QTest::newRow("signed in") << QStringLiteral("tok/en+1=");
    }
    // Checks the headers a REST request carries both with and without a sign-in token, as received
    // by the simulator.
    void standardHeaders()
    {
        QFETCH(QString, token);
        Env.SetToken(token);
        const TOutcome out = RunRequest(ClientRequest());
        QCOMPARE(out.ErrorCode, 0);
        const QList<TSimRequest> got = Env.Sim.RequestsTo(QStringLiteral("/api/client"));
        QCOMPARE(got.size(), 1);
        const TSimRequest& r = got.first();

        // Expected header names in the order they must appear on the wire.
        QStringList expected = {"client",
                                "Device-type",
                                "Authorization",
                                "Device-name",
                                "Device-name-base64",
                                "Device-UUID",
                                "Device-app-version",
                                "Device-os-version"};
        // Signed out, no Authorization header is sent at all, so it is dropped from the expected
        // order.
        if (token.isEmpty())
            expected.removeAll("Authorization");
        // Only the expected names are kept, so other headers such as Accept may sit anywhere
        // between them without breaking the order check.
        QStringList names;
        for (const QByteArray& n : r.HeaderNames())
            if (expected.contains(QString::fromLatin1(n)))
                names.append(QString::fromLatin1(n));
        QCOMPARE(names, expected); // present, in this order

        QCOMPARE(r.RawHeader("Accept"), TRESTClient::Accept);
        QCOMPARE(r.RawHeader("Accept-Charset"), TRESTClient::AcceptCharset);
        QCOMPARE(r.Header("client"), TAppConfig::ClientKey());
        QCOMPARE(r.Header("Device-type"), QStringLiteral("8"));
        // Header() returns the decoded value, so a token containing '/', '+' and '=' still
        // compares equal to the original token.
        QCOMPARE(r.Header("Authorization"), token);
        const QString name = PlatformExt->ComputerName();
        QCOMPARE(r.Header("Device-name"), name);
        QCOMPARE(r.Header("Device-name-base64"), QString::fromLatin1(name.toUtf8().toBase64()));
        QCOMPARE(r.Header("Device-UUID"), PlatformExt->GetDeviceUUID());
        QCOMPARE(r.Header("Device-app-version"), PlatformExt->GetAppVersionStr(false));
        const QString os = TServiceApi::OSVersionText();
        QCOMPARE(r.Header("Device-os-version"), os);
        // Encoded on the wire: no raw space, "/" or "=" reaches the service.
        QCOMPARE(r.RawHeader("Device-os-version"), TServiceApi::PercentEncodeHeader(os));
        QVERIFY(!r.RawHeader("Device-os-version").contains(' '));
        // Worked example of the encoding: "tok/en+1=" goes out as "tok%2Fen%2B1%3D".
        if (!token.isEmpty())
            QCOMPARE(r.RawHeader("Authorization"), QByteArray("tok%2Fen%2B1%3D"));
    }

    // Download requests built with SetStandardRequestParams carry the same header values
    // unencoded, unlike REST requests.
    void downloadHeadersUnencoded()
    {
        Env.SetToken(QStringLiteral("a/b=c"));
        QNetworkRequest request(QUrl(Env.Sim.BaseUrl() + "/covers/1.png"));
        TServiceApi::SetStandardRequestParams(request);
        QCOMPARE(request.rawHeader("Authorization"), QByteArray("a/b=c"));
        QCOMPARE(request.rawHeader("Device-os-version"), TServiceApi::OSVersionText().toUtf8());
        QCOMPARE(request.rawHeader("Device-name"), PlatformExt->ComputerName().toUtf8());
        QStringList names;
        for (const QByteArray& n : request.rawHeaderList())
            names.append(QString::fromLatin1(n));
        // With a token there are 8 headers and "client" comes first; without a token the
        // Authorization header is missing, so only 7 remain.
        QCOMPARE(names.first(), QStringLiteral("client"));
        QCOMPARE(names.size(), 8);
        Env.SetToken(QString());
        QNetworkRequest noToken;
        TServiceApi::SetStandardRequestParams(noToken);
        QCOMPARE(noToken.rawHeaderList().size(), 7);
        QVERIFY(!noToken.hasRawHeader("Authorization"));
    }

    // Both a summer date and a winter date must carry the same zone suffix, taken from the current
    // offset.
    void dateFormat()
    {
        const QString zone = PlatformExt->GetTimeZone();
        const QDateTime summer(QDate(2018, 6, 18), QTime(14, 5, 9));
        const QDateTime winter(QDate(2018, 1, 8), QTime(7, 0, 0));
        // The suffix is the offset now, whatever the date formatted.
        QCOMPARE(TServiceApi::DateToRESTFormat(summer), "2018-06-18 14:05:09 " + zone);
        QCOMPARE(TServiceApi::DateToRESTFormat(winter), "2018-01-08 07:00:00 " + zone);
        // With the fixed zone, an offset of 7200 seconds gives "+0200"; any other offset is
        // expected to give "+0100".
        const int offset = QDateTime::currentDateTime().offsetFromUtc();
        QCOMPARE(zone, offset == 7200 ? QStringLiteral("+0200") : QStringLiteral("+0100"));
    }

    void saveClientInfo_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QStringList>("stored"); // in the order of the keys below
        // Booleans are stored as "1" and "0", and strings and numbers are stored as text.
        QTest::newRow("complete") << QJsonObject{{"hideSigninAndRegistration", true},
                                                 {"showSignin", true},
                                                 {"showRegistration", false},
                                                 {"shibbolethAllowed", true},
                                                 {"libraryUrl", "https://lib/x"},
                                                 {"registrationUrl", "https://r"},
                                                 {"orderBy", 3},
                                                 {"orderDirection", 1},
                                                 {"forgottenPassword", 2}}
                                  << QStringList{"1",         "1", "0", "1", "https://lib/x",
                                                 "https://r", "3", "1", "2"};
        // Missing keys are still written: booleans and numbers become "0" and URLs become "".
        QTest::newRow("empty") << QJsonObject{}
                               << QStringList{"0", "0", "0", "0", "", "", "0", "0", "0"};
        // Values of the wrong JSON type are treated as missing: the string "yes" gives "0", the
        // string "3" gives "0" and null gives "".
        QTest::newRow("mistyped") << QJsonObject{{"showSignin", "yes"},
                                                 {"libraryUrl", QJsonValue::Null},
                                                 {"orderBy", "3"}}
                                  << QStringList{"0", "0", "0", "0", "", "", "0", "0", "0"};
    }
    void saveClientInfo()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QStringList, stored);
        const QStringList keys = {"hideSigninAndRegistration",
                                  "showSignin",
                                  "showRegistration",
                                  "shibbolethAllowed",
                                  "libraryUrl",
                                  "registrationUrl",
                                  "orderBy",
                                  "orderDirection",
                                  "forgottenPassword"};
        // Every key is first set to "old", so each expected value proves that SaveClientInfo
        // overwrote the key rather than leaving it alone.
        for (const QString& k : keys)
            Env.Dm->SetValueToUserDefaults(k, QStringLiteral("old"));
        TServiceApi::SaveClientInfo(data);
        QStringList got;
        for (const QString& k : keys)
            got.append(Env.Dm->GetValueFromUserDefaults(k, QStringLiteral("absent")));
        QCOMPARE(got, stored);
    }

    void requestSucceeds()
    {
        const TOutcome out = RunRequest(ClientRequest());
        QCOMPARE(out.ErrorCode, 0);
        QVERIFY(out.ErrorString.isEmpty());
        QCOMPARE(out.Processed, 1);
        // A successful request runs processing once on a worker thread and sync once on the UI
        // thread.
        QVERIFY(out.ProcessOffUi);
        QCOMPARE(out.Syncs, 1);
        QVERIFY(out.SyncOnUi);
        // No login-button state is reported after a successful answer; failures report false, as
        // in requestFails.
        QVERIFY(Env.Host.LoginButtons.isEmpty());
        const QJsonObject o = QJsonDocument::fromJson(out.Body).object();
        QCOMPARE(o.value("status").toString(), QStringLiteral("ok"));
    }

    void postFormFields()
    {
        TRESTRequest req(TRESTRequest::TMethod::Post, QStringLiteral("user/login"));
        TServiceApi::SetStandardRESTParams(req);
        // The values contain '+', '&', '=', a space and non-ASCII letters, and the simulator must
        // decode them back to exactly these strings.
        req.AddFormField("email", QString::fromUtf8("čtenář+1@example.com"));
        req.AddFormField("password", "a&b=c d");
        const TOutcome out = RunRequest(req);
        QCOMPARE(out.ErrorCode, 0);
        const TSimRequest r = Env.Sim.RequestsTo("/api/user/login").value(0);
        QCOMPARE(r.Method, QByteArray("POST"));
        QCOMPARE(r.FormValue("email"), QString::fromUtf8("čtenář+1@example.com"));
        QCOMPARE(r.FormValue("password"), QStringLiteral("a&b=c d"));
    }

    // Answers that arrive are answers, whatever their HTTP status: the body decides.
    void errorPagesAreAnswers()
    {
        // The simulator answers /api/client with an HTML page and status 500.
        Env.Sim.AddScript(TSimScript::HtmlError("/api/client", 500));
        const TOutcome out = RunRequest(ClientRequest());
        QCOMPARE(out.ErrorCode, 0);
        QCOMPARE(out.Syncs, 1);
        QVERIFY(out.Body.contains("<html") || out.Body.contains("<HTML"));
        QVERIFY(Env.Host.LoginButtons.isEmpty());
    }

    void requestFails_data()
    {
        QTest::addColumn<int>("fault");
        // Each row selects one way of breaking the connection, set up by the matching case below.
        QTest::newRow("connection refused") << 0;
        QTest::newRow("unknown host") << 1;
        QTest::newRow("stall past the time-out") << 2;
        QTest::newRow("truncated body") << 3;
        QTest::newRow("connection dropped") << 4;
        QTest::newRow("redirect loop") << 5;
        QTest::newRow("https to http redirect") << 6;
    }
    void requestFails()
    {
        QFETCH(int, fault);
        switch (fault) {
        // Takes a free local port by listening and closing at once, so nothing listens there and
        // the connection is refused.
        case 0: {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 port = probe.serverPort();
            probe.close();
            TAppConfig::Set("EKORVINA_API_BASE_URL",
                            QStringLiteral("https://127.0.0.1:%1/api").arg(port));
            break;
        }
        case 1:
            TAppConfig::Set("EKORVINA_API_BASE_URL", "https://no-such-host.invalid/api");
            break;
        case 2:
            // The 300 ms transfer time-out is far shorter than the 5000 ms stall, so the job must
            // give up well below the 4000 ms limit checked below.
            TRESTClient::SetTransferTimeout(300);
            Env.Sim.AddScript(TSimScript::StallRoute("/api/client", -1, 5000));
            break;
        case 3:
            Env.Sim.AddScript(TSimScript::Truncate("/api/client", 10));
            break;
        case 4:
            Env.Sim.AddScript(TSimScript::DropConnection("/api/client"));
            break;
        case 5:
            // Redirects /api/client to the same route again, which forms a loop.
            Env.Sim.AddScript(
                TSimScript::Redirect("/api/client", Env.Sim.ApiBaseUrl() + "/client"));
            break;
        case 6:
            // Redirects from the HTTPS API to the simulator's plain HTTP base URL.
            Env.Sim.AddScript(
                TSimScript::Redirect("/api/client", Env.Sim.PlainBaseUrl() + "/api/client"));
            break;
        }
        QElapsedTimer timer;
        timer.start();
        const TOutcome out = RunRequest(ClientRequest());
        // Every fault is reported the same way: error code -1, a non-empty text, no processing and
        // exactly one sync.
        QCOMPARE(out.ErrorCode, -1);
        QVERIFY(!out.ErrorString.isEmpty());
        QCOMPARE(out.Processed, 0);
        QCOMPARE(out.Syncs, 1);
        // A failure reports login buttons as unavailable exactly once, on the UI thread.
        QCOMPARE(Env.Host.LoginButtons, QList<bool>{false});
        QVERIFY(Env.Host.OnUiThread);
        QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
        // Releases any request still held by the stall script so the simulator does not keep it
        // open.
        Env.Sim.ReleaseStalls();
    }

    void tlsFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("wrong host") << int(TSimCertKind::WrongHost);
        QTest::newRow("expired") << int(TSimCertKind::Expired);
        QTest::newRow("unknown CA") << int(TSimCertKind::UnknownCa);
    }
    void tlsFailures()
    {
        QFETCH(int, kind);
        // A second simulator, serving only HTTPS with the chosen faulty certificate, is used for
        // this test.
        TServiceSimulator bad;
        TSimStartOptions options;
        options.Cert = static_cast<TSimCertKind>(kind);
        options.Plain = false;
        QVERIFY(bad.Start(options));
        TAppConfig::Set("EKORVINA_API_BASE_URL", bad.ApiBaseUrl());
        const TOutcome out = RunRequest(ClientRequest());
        QCOMPARE(out.ErrorCode, -1);
        QCOMPARE(out.Syncs, 1);
        QCOMPARE(Env.Host.LoginButtons, QList<bool>{false});
        // The TLS handshake must fail before any request reaches the route, so the simulator
        // records none.
        QCOMPARE(bad.RequestsTo("/api/client").size(), 0);
    }

    void syncContextDied()
    {
        // The 300 ms delay makes sure the context is deleted while the request is still under way.
        Env.Sim.AddScript(TSimScript::Delay("/api/client", 300));
        auto* context = new QObject;
        int syncs = 0;
        auto* job = new TRESTThread(ClientRequest());
        job->SetOnSync(context, [&syncs](TRESTThread*) { ++syncs; });
        job->Start();
        // Deleting the context before the answer arrives must stop the sync callback from running,
        // because it is bound to that context.
        delete context;
        QVERIFY(TJobThread::WaitForAll(10000));
        // All jobs ended within the 10 s wait, and the sync callback never ran.
        QCOMPARE(syncs, 0);
    }

    // A database failure in a job's step on the UI thread reaches the program's database alert
    // and does not leave the event loop (which would end the program); the job ends normally.
    void databaseErrorInUiStep()
    {
        QStringList errors;
        // The database-error alert is replaced by a handler that collects the message it receives.
        TNetAlerts::SetDatabaseError([&errors](const QString& AError) { errors << AError; });
        auto* job = new TRESTThread(ClientRequest());
        job->SetOnSync(this, [](TRESTThread*) { throw TSqlError("database or disk is full"); });
        const bool ended = TNetTestEnv::Run(job);
        // The alert handler is cleared before the checks, because a failing QVERIFY would return
        // and leave a handler that captures the local errors list.
        TNetAlerts::SetDatabaseError({});
        QVERIFY(ended);
        QCOMPARE(errors, QStringList{"database or disk is full"});
    }

    void cookiesAreShared()
    {
        // The cookie store is cleared first, because it is shared between jobs and earlier tests
        // could have left a session cookie.
        TRESTClient::ClearCookies();
        TSimScript script = TSimScript::Json("/api/client", QJsonObject{{"status", "ok"}});
        script.Headers.append(
            qMakePair(QByteArray("Set-Cookie"), QByteArray("session=abc123; Path=/; Secure")));
        // Times = 1 makes the script answer only the first request; the second gets the
        // simulator's default reply.
        script.Times = 1;
        Env.Sim.AddScript(script);
        QCOMPARE(RunRequest(ClientRequest()).ErrorCode, 0);
        QCOMPARE(RunRequest(ClientRequest()).ErrorCode, 0); // another job, another thread
        const QList<TSimRequest> got = Env.Sim.RequestsTo("/api/client");
        QCOMPARE(got.size(), 2);
        // The first request goes out without a cookie; the second sends back only the name=value
        // part, without Path or Secure.
        QVERIFY(!got[0].HasHeader("Cookie"));
        QCOMPARE(got[1].Header("Cookie"), QStringLiteral("session=abc123"));
        TRESTClient::ClearCookies();
    }

    void bookOpenedReport()
    {
        Env.Sim.ClearOpenedReports();
        const int book = 4711;
        // Two visits to book 4711 and one to book 99; only the rows for 4711 belong to this
        // report.
        Env.Dm->AddBookOpened(book, QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
        Env.Dm->AddBookOpened(book, QDateTime(QDate(2024, 7, 2), QTime(23, 0)));
        Env.Dm->AddBookOpened(99, QDateTime(QDate(2024, 7, 2), QTime(23, 0)));
        // The job is created before the fourth visit is recorded, so that visit is not part of
        // this report.
        auto* job = new TBookOpenedThread(book);
        // Recorded while the report is under way: stays for the next one.
        Env.Dm->AddBookOpened(book, QDateTime(QDate(2024, 8, 3), QTime(8, 0)));
        QVERIFY(TNetTestEnv::Run(job));

        const QList<TSimOpenedReport> reports = Env.Sim.OpenedReports();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].Publication, book);
        const QString zone = PlatformExt->GetTimeZone();
        // Reported dates keep only the day, set to midnight, plus the current zone suffix:
        // 2024-07-02 23:00 is sent as "2024-07-02 00:00:00" followed by the zone.
        QCOMPARE(reports[0].Dates,
                 QStringList({"2024-03-01 00:00:00 " + zone, "2024-07-02 00:00:00 " + zone}));
        const TSimRequest r = Env.Sim.RequestsTo("/api/user/opened-publication").value(0);
        QCOMPARE(r.FormValues("publication"), QStringList{QString::number(book)});
        // Only the reported rows are deleted: the visit recorded during the job and book 99's
        // visit are still there.
        const QList<TBookOpened> left = Env.Dm->GetBookOpened(book);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].Date.date(), QDate(2024, 8, 3));
        QCOMPARE(Env.Dm->GetBookOpened(99).size(), 1);
        // The remaining rows are deleted so the test leaves no opened-book rows behind.
        Env.Dm->DeleteBookOpened({left[0].RowId});
        Env.Dm->DeleteBookOpened({Env.Dm->GetBookOpened(99)[0].RowId});
    }

    void bookOpenedKeptUnlessOk_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("other status") << 0;
        QTest::newRow("not JSON") << 1;
        QTest::newRow("request error") << 2;
    }
    void bookOpenedKeptUnlessOk()
    {
        QFETCH(int, fault);
        const int book = 5150;
        Env.Dm->AddBookOpened(book, QDateTime::currentDateTime());
        Env.Dm->AddBookOpened(book, QDateTime::currentDateTime());
        const QString path = "/api/user/opened-publication";
        // Three replies that are not a plain success: a status other than ok, a body that is not
        // JSON, and a dropped connection.
        if (fault == 0)
            Env.Sim.AddScript(TSimScript::OtherStatus(path, "error"));
        else if (fault == 1)
            Env.Sim.AddScript(TSimScript::Reply(path, 200, "not json", "text/plain"));
        else
            Env.Sim.AddScript(TSimScript::DropConnection(path));
        QVERIFY(TNetTestEnv::Run(new TBookOpenedThread(book)));
        // Qt resends a request whose connection closed before any answer.
        QVERIFY(!Env.Sim.RequestsTo(path).isEmpty());
        const QList<TBookOpened> left = Env.Dm->GetBookOpened(book);
        // Both visits must still be stored, because the rows are deleted only after an "ok"
        // answer.
        QCOMPARE(left.size(), 2);
        Env.Dm->DeleteBookOpened({left[0].RowId, left[1].RowId});
    }

    void connectionTest_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("expected");
        QTest::newRow("listening") << 0 << true;
        QTest::newRow("closed port") << 1 << false;
        QTest::newRow("never answers") << 2 << false;
        QTest::newRow("unknown host") << 3 << false;
        QTest::newRow("slow name server") << 4 << true;
    }
    // Runs the connection test against a host and port taken from configuration and checks the
    // login-button state it reports.
    void connectionTest()
    {
        QFETCH(int, target);
        QFETCH(bool, expected);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        quint16 port = server.serverPort();
        QString host = QStringLiteral("127.0.0.1");
        int fd = -1, filler = -1;
        // A closed port refuses the connection at once.
        if (target == 1) {
            server.close();
        } else if (target == 2) {
            // A listener whose queue is full: the handshake never completes.
            server.close();
            // Binds to port 0 on the loopback address so the system chooses a port, then reads it
            // back with getsockname.
            fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            socklen_t len = sizeof addr;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
            port = ntohs(addr.sin_port);
            // A backlog of 0 plus one connection from filler fills the queue, so the connection
            // test's attempt never completes.
            QCOMPARE(::listen(fd, 0), 0);
            filler = ::socket(AF_INET, SOCK_STREAM, 0);
            QCOMPARE(::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        } else if (target == 3) {
            host = QStringLiteral("no-such-host.invalid");
        } else if (target == 4) {
            // A name server that answers after longer than the connection may take.
            host = QStringLiteral("library.test");
            // The replacement resolver waits 800 ms and then returns the loopback address under
            // the asked name, where the test's server is listening.
            TConnectionTestThread::SetResolver([](const QString& AName) {
                QThread::msleep(800);
                QHostInfo info = QHostInfo::fromName(QStringLiteral("127.0.0.1"));
                info.setHostName(AName);
                return info;
            });
        }
        // The test job reads its target from these two configuration keys.
        TAppConfig::Set("EKORVINA_CONNECTION_TEST_HOST", host);
        TAppConfig::Set("EKORVINA_CONNECTION_TEST_PORT", QString::number(port));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(TNetTestEnv::Run(new TConnectionTestThread));
        const qint64 took = timer.elapsed();
        // The resolver is reset before any check, so a failing check cannot leave the slow
        // resolver in place for later tests.
        TConnectionTestThread::SetResolver(nullptr);
        QCOMPARE(Env.Host.LoginButtons, QList<bool>{expected});
        if (target == 4)
            QVERIFY2(took >= 800, qPrintable(QString::number(took)));
        if (target == 2)
            QVERIFY2(took >= 400 && took < 2000, qPrintable(QString::number(took)));
        if (filler >= 0)
            ::close(filler);
        if (fd >= 0)
            ::close(fd);
    }

    void updateCheck_data()
    {
        int major = 0, minor = 0, build = 0;
        PlatformExt->GetAppVersion(major, minor, build);
        const QString url = "https://example.com/setup.exe";
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<bool>("offered");
        // Builds a version manifest as JSON with the fields version, subversion, build and url.
        const auto m = [&](int v, int s, int b, const QString& u) {
            return QJsonDocument(
                       QJsonObject{{"version", v}, {"subversion", s}, {"build", b}, {"url", u}})
                .toJson();
        };
        QTest::newRow("same") << m(major, minor, build, url) << false;
        QTest::newRow("newer major") << m(major + 1, 0, 0, url) << true;
        QTest::newRow("newer minor") << m(major, minor + 1, 0, url) << true;
        // An older minor with a newer build is still offered, because the build is compared on its
        // own, as buildComparedOnItsOwn checks.
        QTest::newRow("older minor, newer build") << m(major, minor - 1, build + 1, url) << true;
        // Major one lower is not offered even though minor is 9.
        QTest::newRow("older") << m(major - 1, 9, build, url) << false;
        // A newer version is not offered when its url is empty, uses file:, or (below) uses plain
        // http.
        QTest::newRow("empty url") << m(major + 1, 0, 0, "") << false;
        QTest::newRow("file url") << m(major + 1, 0, 0, "file:///bin/sh") << false;
        // Anyone on the way could swap a plain-http installer.
        QTest::newRow("http url") << m(major + 1, 0, 0, "http://example.com/setup.exe") << false;
        // A manifest without a build field is not offered even though its major version is newer.
        QTest::newRow("missing build")
            << QJsonDocument(QJsonObject{{"version", major + 1}, {"subversion", 0}, {"url", url}})
                   .toJson()
            << false;
        QTest::newRow("not JSON") << QByteArray("<html>404</html>") << false;
    }
    void updateCheck()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(bool, offered);
        QStringList asked;
        // Records the caption and text of each yes/no question and answers no.
        TNetAlerts::SetAlertYesNo([&asked](const QString& ACaption, const QString& AText) {
            asked << ACaption << AText;
            return false; // "Ne": nothing is opened
        });
        const QString path = "/windowsapp/ekorvina/WindowsLatestVersion.json";
        Env.Sim.AddScript(TSimScript::Reply(path, 200, manifest));
        QVERIFY(TNetTestEnv::Run(new TGetLatestVersionThread));
        // The question handler is cleared before the checks, because it captures the local asked
        // list.
        TNetAlerts::SetAlertYesNo({});
        const QList<TSimRequest> got = Env.Sim.RequestsTo(path);
        QCOMPARE(got.size(), 1);
        // The manifest request carries Accept but none of the service headers such as client or
        // Device-UUID.
        QVERIFY(!got[0].HasHeader("client"));
        QVERIFY(!got[0].HasHeader("Device-UUID"));
        QCOMPARE(got[0].RawHeader("Accept"), TRESTClient::Accept);
        if (offered)
            QCOMPARE(asked, QStringList({QString::fromUtf8("Je k dispozici nová verze"),
                                         QString::fromUtf8("Je k dispozici nová verze aplikace. "
                                                           "Přejete si ji stáhnout?")}));
        else
            QVERIFY(asked.isEmpty());
    }

    void buildComparedOnItsOwn()
    {
        // The two triples disagree, one being higher in major and the other in build, and the
        // first call expects true; identical triples are never newer.
        QVERIFY(TGetLatestVersionThread::IsNewer(1, 9, 11, 2, 0, 10));
        QVERIFY(!TGetLatestVersionThread::IsNewer(2, 0, 10, 2, 0, 10));
    }
};

QTEST_GUILESS_MAIN(TstRest)
#include "tst_rest.moc"
