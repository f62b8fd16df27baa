// The service simulator against a real TLS client: every endpoint, its state, its scripted
// faults, its request log and its generated demo content.
#include "tools/service/ServiceSimulator.h"
#include "tools/service/SimDemoCatalogue.h"
#include "tools/service/SimDemoContent.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPdfBookmarkModel>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <zip.h>

namespace {

// Sent as the "client" header on every request that Request builds, so each call in this suite
// presents the same client key.
const QByteArray ClientKey = "k7m2q9x4c1v8b3n6p0z5";

// Snapshot of a finished reply that Wait takes, so tests compare plain values instead of querying
// the reply object.
struct TReply
{
    // Stays NoError only when the transfer completed. Truncated, dropped, redirected or refused
    // transfers set it.
    QNetworkReply::NetworkError Error = QNetworkReply::NoError;
    // Zero when no HTTP answer arrived at all, for example when the TLS handshake failed.
    int Status = 0;
    QByteArray Body;
    // Filled only if the reply raised sslErrors while Wait was running. The certificate tests
    // expect it to be non-empty and the endpoint test expects it to be empty.
    QList<QSslError> SslErrors;
    // Kept for reading response headers. Wait has called deleteLater on it, so tests read it right
    // after Wait returns, before the event loop runs deferred deletes.
    QNetworkReply* Raw = nullptr; // finished, deleted later
    // An empty, invalid or non-object body yields an empty object. Lookups then give undefined
    // values, so a status check fails its comparison instead of crashing.
    QJsonObject Json() const { return QJsonDocument::fromJson(Body).object(); }
};

} // namespace

// One simulator, FSim, is started once for the whole suite and reset before every test. Its CA
// goes into FSsl, so every request made through Request verifies TLS against it. Tests that need
// other start options, catalogues or shutdown behaviour create a local TServiceSimulator but still
// send through the shared FNam.
class TestService : public QObject
{
    Q_OBJECT

private:
    // Shared simulator. initTestCase starts it and init resets it, so its state never carries over
    // from one test to the next.
    TServiceSimulator FSim;
    // Single network manager used for every request, including those sent to the local simulators
    // that some tests create.
    QNetworkAccessManager FNam;
    // Default SSL configuration plus the simulator's CA certificate. Without it the self-signed
    // chain would fail and no endpoint could be reached.
    QSslConfiguration FSsl;

    // The headers go out in a fixed order: client, Device-type, then Authorization if a token is
    // given, then Device-UUID. requestLogKeepsHeadersAsSent checks that this order survives into
    // the simulator's log.
    QNetworkRequest Request(const QString& AUrl, const QByteArray& AToken = {},
                            const QByteArray& ADevice = "ABCD-0001")
    {
        QNetworkRequest r{QUrl(AUrl)};
        r.setSslConfiguration(FSsl);
        r.setRawHeader("client", ClientKey);
        r.setRawHeader("Device-type", "8");
        // An empty token means the request carries no Authorization header at all, which is how
        // the tests ask anonymously.
        if (!AToken.isEmpty())
            r.setRawHeader("Authorization", AToken);
        r.setRawHeader("Device-UUID", ADevice);
        return r;
    }

    // Blocks in a local event loop until the reply finishes or the timeout passes, then copies the
    // error, the status, the body and any SSL errors into a TReply. If the timeout passes, the
    // fields are read from the unfinished reply as they stand.
    TReply Wait(QNetworkReply* AReply, int ATimeoutMs = 10000)
    {
        // The spy is created before waiting, so the finished signal emitted while the event loop
        // runs is caught.
        QSignalSpy done(AReply, &QNetworkReply::finished);
        TReply out;
        // Stores the handshake errors in the result. The TLS handshake happens inside the wait
        // below, so the list is complete before the fields are copied.
        connect(AReply, &QNetworkReply::sslErrors, this,
                [&out](const QList<QSslError>& AErrors) { out.SslErrors = AErrors; });
        // A reply that has already finished has already emitted its signal, so waiting for it
        // again would only run into the timeout.
        if (!AReply->isFinished())
            done.wait(ATimeoutMs);
        out.Raw = AReply;
        out.Error = AReply->error();
        out.Status = AReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Takes whatever was buffered. For a cut-off or dropped transfer this is the partial body
        // the tests measure against the cut.
        out.Body = AReply->readAll();
        AReply->deleteLater();
        return out;
    }

    // GET through Request. The device defaults to the one used by most tests, so device-slot tests
    // pass their own.
    TReply Get(const QString& AUrl, const QByteArray& AToken = {},
               const QByteArray& ADevice = "ABCD-0001")
    {
        return Wait(FNam.get(Request(AUrl, AToken, ADevice)));
    }

    // Form-encoded POST. It always uses the default device, because no POST test depends on which
    // device sends it.
    TReply Post(const QString& AUrl, const QByteArray& AForm, const QByteArray& AToken = {})
    {
        QNetworkRequest r = Request(AUrl, AToken);
        r.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        return Wait(FNam.post(r, AForm));
    }

    // For example, Api("user/login") becomes ApiBaseUrl() + "/user/login".
    QString Api(const QString& AResource) const { return FSim.ApiBaseUrl() + "/" + AResource; }

    // The publications answer as one compact document, the way it was made before it was
    // written while sent. ANoDevice: publications whose device places are taken.
    static QByteArray WholeAnswer(TServiceSimulator& ASim, const TSimAccount& AAccount,
                                  const QList<int>& ANoDevice = {})
    {
        // Rebuilds the catalogue the way the client should see it, independently of the server's
        // streaming path, so tests can compare bytes.
        QJsonArray data;
        for (const TSimPublication& p : ASim.Publications()) {
            // Publications limited to a list of accounts are left out for everyone else. This is
            // why anonymous catalogues are shorter.
            if (!p.VisibleTo.isEmpty() && !p.VisibleTo.contains(AAccount.Id))
                continue;
            // Free and demo publications are open to everyone and never take a device place.
            const bool open = p.IsFree || p.IsDemo;
            const bool allowed = open || AAccount.Access.contains(p.Id);
            // Example: with 10002 both in Access and in ANoDevice, allowed is true but onDevice is
            // false. A free publication stays true/true whatever the lists say.
            const bool onDevice = allowed && (open || !ANoDevice.contains(p.Id));
            data.append(p.ToJson(ASim.BaseUrl(), allowed, onDevice, p.ServedSize()));
        }
        // Tests compare the served body with this byte for byte, so the simulator's streamed
        // output must match this compact serialisation exactly.
        return QJsonDocument(QJsonObject{{"status", "ok"}, {"data", data}})
            .toJson(QJsonDocument::Compact);
    }

    // A plain publication whose file is 100,000 bytes of 'x'. The download tests rely on that
    // length, and the range test relies on every byte being 'x'.
    static TSimPublication Pub(int AId, bool AFree = false)
    {
        TSimPublication p;
        p.Id = AId;
        p.Name = QStringLiteral("Kniha %1").arg(AId);
        p.IsFree = AFree;
        p.FileData = QByteArray(100000, 'x');
        return p;
    }

private slots:
    // Any failure here stops the whole suite with the simulator's own error text. The CA file must
    // hold exactly one certificate for the trust setup to be the one intended.
    void initTestCase()
    {
        QVERIFY2(FSim.Start(), qPrintable(FSim.ErrorString()));
        FSsl = QSslConfiguration::defaultConfiguration();
        const auto ca = QSslCertificate::fromPath(FSim.CaFile());
        QCOMPARE(ca.size(), 1);
        FSsl.addCaCertificates(ca);
    }

    // Every test starts from this state: publications 1 (paid), 2 (free) and 3 (paid); one
    // category with one child; and account 42 with a right to publication 1 only and a device
    // limit of 1.
    void init()
    {
        FSim.Reset();
        FSim.SetPublications({Pub(1), Pub(2, true), Pub(3)});
        FSim.SetCategories({{7, "Věda", {{8, "Fyzika", {}}}}});
        TSimAccount a;
        a.Id = 42;
        a.Email = "anna@example.com";
        a.Password = "heslo 1";
        a.Token = "tok-anna";
        a.Access = {1};
        a.DeviceLimit = 1;
        FSim.AddAccount(a);
    }

    void everyEndpointAnswersOverVerifiedTls_data()
    {
        // Each row names a path, an optional form and a member that the answer must contain.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("form"); // POST when not empty
        QTest::addColumn<QString>("member");  // must be present in the answer
        QTest::newRow("publications") << "/api/publications" << QByteArray() << "data";
        QTest::newRow("categories") << "/api/categories" << QByteArray() << "data";
        QTest::newRow("client") << "/api/client" << QByteArray() << "data";
        // The form is URL-encoded, with %40 for the at sign and + for the space in the password
        // "heslo 1" that init sets.
        QTest::newRow("login") << "/api/user/login"
                               << QByteArray("email=anna%40example.com&password=heslo+1")
                               << "token";
        QTest::newRow("access") << "/api/user/access-allowed-on-device/1" << QByteArray()
                                << "accessAllowedOnDevice";
        QTest::newRow("remove") << "/api/user/remove-publication/1" << QByteArray() << "status";
        QTest::newRow("opened") << "/api/user/opened-publication"
                                << QByteArray(
                                       "publication=1&dates%5B%5D=2018-06-18+00%3A00%3A00+%2B0200")
                                << "status";
    }
    // Sends each endpoint with account 42's token and requires a verified handshake, no network
    // error and status "ok".
    void everyEndpointAnswersOverVerifiedTls()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, form);
        QFETCH(QString, member);
        // A non-empty form selects POST, and an empty one selects GET.
        const TReply r = form.isEmpty() ? Get(FSim.BaseUrl() + path, "tok-anna")
                                        : Post(FSim.BaseUrl() + path, form, "tok-anna");
        QVERIFY(r.SslErrors.isEmpty());
        QCOMPARE(r.Error, QNetworkReply::NoError);
        const QJsonObject o = r.Json();
        QCOMPARE(o.value("status").toString(), "ok");
        QVERIFY2(o.contains(member), r.Body.constData());
    }

    void catalogueCarriesAccountFlagsAndMembers()
    {
        // Publication 4 is visible only to account 42, and its translation's cover uses the {base}
        // placeholder.
        TSimPublication only = Pub(4);
        only.VisibleTo = {42};
        only.Translations.insert("EN", QJsonObject{{"name", "Book"}, {"cover", "{base}/c.png"}});
        FSim.AddPublication(only);

        // Without a token, publication 4 is hidden, so only the three from init remain.
        const QJsonArray anon = Get(Api("publications")).Json().value("data").toArray();
        QCOMPARE(anon.size(), 3);
        const QJsonArray mine = Get(Api("publications"), "tok-anna").Json().value("data").toArray();
        QCOMPARE(mine.size(), 4);
        QHash<int, QJsonObject> byId;
        for (const QJsonValue& v : mine)
            byId.insert(v["id"].toInt(), v.toObject());
        // Publication 1 is in account 42's Access and the default device takes its single place,
        // so both flags are true.
        QVERIFY(byId[1]["accessAllowed"].toBool());
        QVERIFY(byId[1]["accessAllowedOnDevice"].toBool());
        QVERIFY(!byId[3]["accessAllowed"].toBool());
        // Publication 2 is free, so access is allowed without any right.
        QVERIFY(byId[2]["accessAllowed"].toBool()); // free
        // The size comes from the 100,000-byte payload that Pub sets.
        QCOMPARE(byId[1]["fileSize"].toInteger(), 100000);
        QCOMPARE(byId[1]["link"].toString(), FSim.BaseUrl() + "/download/1.pdf");
        QVERIFY(byId[1]["demoPublicationId"].isNull());
        // Members that have no value are still present, but as null.
        QVERIFY(byId[1]["translations"].isNull());
        // The {base} placeholder is replaced: "{base}/c.png" is served as BaseUrl() + "/c.png".
        QCOMPARE(byId[4]["translations"].toObject()["EN"].toObject()["cover"].toString(),
                 FSim.BaseUrl() + "/c.png");
        // Every one of these members must appear in an entry, even one built only from Pub's few
        // fields.
        for (const char* m : {"hiddenForWindowsDesktop",
                              "version",
                              "format",
                              "cover",
                              "name",
                              "categoryId",
                              "encrypted",
                              "isFree",
                              "approved",
                              "loginRequired",
                              "annotation",
                              "author",
                              "publisher",
                              "year",
                              "isbnIos",
                              "lastupdate",
                              "category",
                              "price",
                              "isDemo",
                              "tags",
                              "showInCategories"})
            QVERIFY2(byId[1].contains(m), m);

        // A token the service no longer knows makes the catalogue fail.
        const QJsonObject stale = Get(Api("publications"), "tok-gone").Json();
        // Unlike an absent token, an unknown token fails the whole catalogue rather than falling
        // back to the anonymous view.
        QCOMPARE(stale["status"].toString(), "failed");
        QVERIFY(!stale["error-description"].toString().isEmpty());
    }

    void loginChecksThePassword_data()
    {
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<bool>("ok");
        // The capital A in the email still signs in, so the email is matched without regard to
        // case. "heslo+1" decodes to the stored "heslo 1".
        QTest::newRow("right") << QByteArray("email=Anna%40example.com&password=heslo+1") << true;
        QTest::newRow("wrong") << QByteArray("email=anna%40example.com&password=heslo") << false;
        QTest::newRow("unknown") << QByteArray("email=x%40example.com&password=heslo+1") << false;
        // An empty form must fail like a wrong one.
        QTest::newRow("empty") << QByteArray() << false;
    }
    void loginChecksThePassword()
    {
        QFETCH(QByteArray, form);
        QFETCH(bool, ok);
        const QJsonObject o = Post(Api("user/login"), form).Json();
        // On failure, token and user are expected to be absent, which reads as an empty string and
        // id 0.
        QCOMPARE(o["status"].toString() == "ok", ok);
        QCOMPARE(o["token"].toString(), ok ? QString("tok-anna") : QString());
        QCOMPARE(o["user"].toObject()["id"].toInt(), ok ? 42 : 0);
    }

    void accessFollowsRightsAndDeviceLimit()
    {
        // Returns 1 when the device may use the publication, 0 when it may not, and -1 when the
        // service refuses the request itself, such as for an unknown token.
        auto allowed = [&](int AId, const QByteArray& ADevice, const QByteArray& AToken) {
            const QJsonObject o =
                Get(Api(QStringLiteral("user/access-allowed-on-device/%1").arg(AId)), AToken,
                    ADevice)
                    .Json();
            return o["status"].toString() == "ok" ? int(o["accessAllowedOnDevice"].toBool()) : -1;
        };
        // The first check takes account 42's only device place for publication 1.
        QCOMPARE(allowed(1, "DEV-A", "tok-anna"), 1);
        // Asking again from the same device reuses its place instead of taking another.
        QCOMPARE(allowed(1, "DEV-A", "tok-anna"), 1); // the same device again
        QCOMPARE(allowed(1, "DEV-B", "tok-anna"), 0); // limit 1 reached
        QCOMPARE(allowed(3, "DEV-A", "tok-anna"), 0); // no right
        QCOMPARE(allowed(2, "DEV-B", "tok-anna"), 1); // free ones need no device slot
        QCOMPARE(allowed(1, "DEV-A", "tok-bad"), -1);
        // Only DEV-A holds a place. Free publication 2 and the refused checks recorded none.
        QCOMPARE(FSim.Devices(42, 1), QStringList{"DEV-A"});

        // Removing on device A frees its slot for device B.
        QCOMPARE(
            Get(Api("user/remove-publication/1"), "tok-anna", "DEV-A").Json()["status"].toString(),
            "ok");
        // Removing the publication from DEV-A empties its device list.
        QVERIFY(FSim.Devices(42, 1).isEmpty());
        // DEV-B now gets the freed place, which fills limit 1 again.
        QCOMPARE(allowed(1, "DEV-B", "tok-anna"), 1);
        // With a limit of 2, DEV-A fits beside DEV-B.
        FSim.SetDeviceLimit(42, 2);
        QCOMPARE(allowed(1, "DEV-A", "tok-anna"), 1);

        // A renewed token locks the old one out.
        const QString fresh = FSim.RenewToken(42);
        QCOMPARE(allowed(1, "DEV-A", "tok-anna"), -1);
        QCOMPARE(allowed(1, "DEV-A", fresh.toUtf8()), 1);
    }

    void openedPublicationKeepsEveryDate()
    {
        // Two repeated dates[] fields arrive in one request and must become one report with both
        // dates in order.
        const QByteArray form = "publication=2&dates%5B%5D=2018-06-18+00%3A00%3A00+%2B0200"
                                "&dates%5B%5D=2018-06-19+00%3A00%3A00+%2B0200";
        QCOMPARE(Post(Api("user/opened-publication"), form, "tok-anna").Json()["status"].toString(),
                 "ok");
        const QList<TSimOpenedReport> reports = FSim.OpenedReports();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].AccountId, 42);
        QCOMPARE(reports[0].Publication, 2);
        QCOMPARE(reports[0].Dates,
                 QStringList({"2018-06-18 00:00:00 +0200", "2018-06-19 00:00:00 +0200"}));

        // Malformed reports are refused and not recorded.
        for (const QByteArray& bad :
             {QByteArray("publication=2"),
              QByteArray("publication=x&dates%5B%5D=2018-06-18+00%3A00%3A00+%2B0200"),
              QByteArray("publication=2&dates%5B%5D=18.6.2018")})
            QCOMPARE(Post(Api("user/opened-publication"), bad).Json()["status"].toString(),
                     "failed");
        // The count is still exactly one, so none of the refused forms left a report behind.
        QCOMPARE(FSim.OpenedReports().size(), 1);
    }

    void webPagesAndManifest()
    {
        // The sign-in page echoes the callback URL back as a form field value.
        const TReply sso = Get(FSim.BaseUrl() + "/secure/?callback=" + FSim.LibraryUrl());
        QCOMPARE(sso.Status, 200);
        QVERIFY(sso.Body.contains("value=\"" + FSim.LibraryUrl().toUtf8() + "\""));

        QNetworkRequest r = Request(FSim.BaseUrl() + "/secure/");
        r.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        // The 302 is checked itself, so redirects must not be followed.
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
        QUrlQuery q;
        q.addQueryItem("callback", FSim.LibraryUrl());
        q.addQueryItem("email", "anna@example.com");
        q.addQueryItem("password", "heslo 1");
        const TReply signedIn = Wait(FNam.post(r, q.toString(QUrl::FullyEncoded).toUtf8()));
        // Correct credentials redirect to the callback with the account's token appended as a
        // query item.
        QCOMPARE(signedIn.Status, 302);
        QCOMPARE(signedIn.Raw->rawHeader("Location"),
                 FSim.LibraryUrl().toUtf8() + "?token=tok-anna");

        QCOMPARE(Get(FSim.BaseUrl() + "/forgotten-password/").Status, 200);
        const QJsonObject m =
            Get(FSim.BaseUrl() + "/windowsapp/ekorvina/WindowsLatestVersion.json").Json();
        // The update manifest must carry all four keys.
        for (const char* k : {"version", "subversion", "build", "url"})
            QVERIFY2(m.contains(k), k);
    }

    void downloadsServeFilesWithLengthAndRanges()
    {
        // Publication 1 is paid, so downloading it without a token is refused.
        const TReply denied = Get(FSim.BaseUrl() + "/download/1.pdf");
        QCOMPARE(denied.Status, 403);
        const TReply full = Get(FSim.BaseUrl() + "/download/1.pdf", "tok-anna");
        QCOMPARE(full.Status, 200);
        // The declared length matches the payload, and the whole payload arrives.
        QCOMPARE(full.Raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 100000);
        QCOMPARE(full.Body.size(), 100000);

        QNetworkRequest r = Request(FSim.BaseUrl() + "/download/2.pdf");
        // Publication 2 is free, so no token is needed. The range 10-19 is inclusive, giving 10
        // bytes, all 'x' as Pub fills them.
        r.setRawHeader("Range", "bytes=10-19");
        const TReply part = Wait(FNam.get(r));
        QCOMPARE(part.Status, 206);
        QCOMPARE(part.Body, QByteArray(10, 'x'));
    }

    void requestLogKeepsHeadersAsSent()
    {
        // The token is sent percent-encoded to check that the log keeps both the raw form and the
        // decoded form.
        QNetworkRequest r = Request(Api("user/login"), "tok%2Fx");
        r.setRawHeader("Device-name", "Po%C4%8D%C3%ADta%C4%8D%201");
        r.setRawHeader("Device-name-base64", "UG%2FEjcOtdGHEjSAx");
        r.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        Wait(FNam.post(r, "email=a%40b.cz&password=p%26q&dates%5B%5D=1&dates%5B%5D=2"));

        TSimRequest seen;
        // Waits up to 5 seconds for the simulator to log a request to that path, then copies the
        // logged request out.
        QVERIFY(FSim.WaitForRequest("/api/user/login", 5000, &seen));
        QCOMPARE(seen.Method, "POST");
        QVERIFY(seen.Tls);
        const QList<QByteArray> names = seen.HeaderNames();
        const int client = names.indexOf("client"), auth = names.indexOf("Authorization"),
                  uuid = names.indexOf("Device-UUID");
        QVERIFY(client >= 0 && client < auth && auth < uuid); // the order they were set in
        // The lookup name is in lower case, so header names are matched without regard to case.
        // The raw value stays encoded.
        QCOMPARE(seen.RawHeader("authorization"), "tok%2Fx");
        // Header() percent-decodes: "tok%2Fx" becomes "tok/x".
        QCOMPARE(seen.Header("Authorization"), "tok/x");
        // The decoded bytes are read as UTF-8, so the encoded name comes back as "Počítač 1".
        QCOMPARE(seen.Header("Device-name"), QString::fromUtf8("Počítač 1"));
        // The base64 header is read raw, because decoding %2F would change the base64 text.
        QCOMPARE(seen.RawHeader("Device-name-base64"), "UG%2FEjcOtdGHEjSAx");
        QCOMPARE(seen.FormValue("email"), "a@b.cz");
        // %26 decodes to an ampersand inside the value, so it does not split the field.
        QCOMPARE(seen.FormValue("password"), "p&q");
        // Repeated fields keep every value in the order sent.
        QCOMPARE(seen.FormValues("dates[]"), QStringList({"1", "2"}));
    }

    void scriptedAnswers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("html error page") << 0;
        QTest::newRow("other status") << 1;
        QTest::newRow("chunked") << 2;
        QTest::newRow("close delimited") << 3;
        QTest::newRow("delay") << 4;
    }
    // Installs one scripted answer on the categories endpoint, sends a plain GET and checks the
    // effect that answer should have.
    void scriptedAnswers()
    {
        QFETCH(int, kind);
        const QString path = "/api/categories";
        switch (kind) {
        case 0:
            FSim.AddScript(TSimScript::HtmlError(path, 503));
            break;
        case 1:
            FSim.AddScript(TSimScript::OtherStatus(path, "error", "Údržba"));
            break;
        case 2:
            FSim.AddScript(TSimScript::NoLength(path, TSimScript::TFraming::Chunked));
            break;
        case 3:
            FSim.AddScript(TSimScript::NoLength(path, TSimScript::TFraming::CloseDelimited));
            break;
        case 4:
            FSim.AddScript(TSimScript::Delay(path, 300));
            break;
        }
        // The timer starts before the request, so the delayed case measures the whole round trip.
        QElapsedTimer t;
        t.start();
        const TReply r = Get(FSim.BaseUrl() + path);
        const QJsonObject o = r.Json();
        switch (kind) {
        case 0:
            // The HTML error page replaces the JSON answer and carries the scripted status.
            QCOMPARE(r.Status, 503);
            QVERIFY(r.Raw->header(QNetworkRequest::ContentTypeHeader)
                        .toString()
                        .startsWith("text/html"));
            QVERIFY(r.Body.startsWith("<!DOCTYPE html>"));
            break;
        case 1:
            // The HTTP status stays 200, and only the JSON status and the description change.
            QCOMPARE(r.Status, 200);
            QCOMPARE(o["status"].toString(), "error");
            QCOMPARE(o["error-description"].toString(), QString::fromUtf8("Údržba"));
            break;
        case 2:
        case 3:
            // Both framings have no Content-Length. Chunked framing adds Transfer-Encoding, while
            // close-delimited framing ends the body by closing the connection.
            QCOMPARE(r.Error, QNetworkReply::NoError);
            QVERIFY(!r.Raw->hasRawHeader("Content-Length"));
            QCOMPARE(r.Raw->hasRawHeader("Transfer-Encoding"), kind == 2);
            QCOMPARE(o["status"].toString(), "ok");
            // One entry, because init sets a single top-level category.
            QCOMPARE(o["data"].toArray().size(), 1);
            break;
        case 4:
            QVERIFY(t.elapsed() >= 300);
            QCOMPARE(o["status"].toString(), "ok");
            break;
        }
        // A script applies as often as asked: the next request is answered normally again.
        FSim.ClearScripts();
        QCOMPARE(Get(FSim.BaseUrl() + path).Json()["status"].toString(), "ok");
    }

    // A large answer offered to a client that also accepts brotli comes gzip-compressed (brotli at
    // the library's quality took tens of seconds for a 10,000-publication catalogue); small
    // answers and clients that accept nothing go out as they are.
    void largeAnswersAreGzippedNeverBrotli_data()
    {
        // The rows vary what the client accepts and how large the body is. encoding is the
        // Content-Encoding expected back, with empty meaning uncompressed.
        QTest::addColumn<QByteArray>("accept"); // empty: the network library's own header
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("encoding");
        // Qt's own Accept-Encoding header on a 3,000,000-byte body must bring gzip back.
        QTest::newRow("library default, large") << QByteArray() << 3000000 << QByteArray("gzip");
        QTest::newRow("library default, small") << QByteArray() << 200 << QByteArray();
        QTest::newRow("identity only, large") << QByteArray("identity") << 300000 << QByteArray();
        // Gzip refused with q=0 while br is offered must give an uncompressed answer, never
        // brotli.
        QTest::newRow("gzip refused") << QByteArray("gzip;q=0, br") << 300000 << QByteArray();
    }
    void largeAnswersAreGzippedNeverBrotli()
    {
        QFETCH(QByteArray, accept);
        QFETCH(int, size);
        QFETCH(QByteArray, encoding);
        QByteArray body = "{\"status\":\"ok\",\"data\":[";
        // Appends numbered entries until the body reaches the row's size, so it ends up slightly
        // larger than size.
        for (int i = 0; body.size() < size; ++i)
            body += (i ? "," : "") + QByteArray("{\"id\":") + QByteArray::number(i) +
                    ",\"name\":\"Publikace " + QByteArray::number(i) + "\"}";
        body += "]}";
        // The scripted reply replaces the catalogue with this exact body.
        FSim.AddScript(TSimScript::Reply("/api/publications", 200, body));
        QNetworkRequest r = Request(Api("publications"));
        if (!accept.isEmpty())
            r.setRawHeader("Accept-Encoding", accept);
        // The long timeout allows for sending and compressing the multi-megabyte row.
        const TReply reply = Wait(FNam.get(r), 60000);
        QCOMPARE(reply.Error, QNetworkReply::NoError);
        QCOMPARE(reply.Raw->rawHeader("Content-Encoding"), encoding);
        // Qt decompresses the gzip it asked for, so the body must equal the text that was
        // scripted.
        QCOMPARE(reply.Body, body);
        TSimRequest seen;
        QVERIFY(FSim.WaitForRequest("/api/publications", 5000, &seen));
        if (accept.isEmpty())
            QVERIFY(!seen.RawHeader("Accept-Encoding").isEmpty()); // kept in the log
    }

    void truncatedBodyFailsTheTransfer()
    {
        // The declared length stays 100,000, but the connection ends after at most 30,000 bytes.
        FSim.AddScript(TSimScript::Truncate("/download/1.pdf", 30000));
        const TReply r = Get(FSim.BaseUrl() + "/download/1.pdf", "tok-anna");
        // A body shorter than its declared length must count as a failed transfer, not a short
        // success.
        QVERIFY(r.Error != QNetworkReply::NoError);
        QCOMPARE(r.Raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 100000);
        QVERIFY(r.Body.size() <= 30000);
    }

    void redirects_data()
    {
        QTest::addColumn<bool>("loop");
        QTest::newRow("loop") << true;
        QTest::newRow("https to http") << false;
    }
    // The redirect points either back at the same HTTPS URL or at the plain-HTTP listener.
    void redirects()
    {
        QFETCH(bool, loop);
        const QString path = "/api/client";
        FSim.AddScript(
            TSimScript::Redirect(path, loop ? FSim.BaseUrl() + path : FSim.PlainBaseUrl() + path));
        const TReply r = Get(FSim.BaseUrl() + path);
        // Qt gives up on the endless loop after its redirect limit. By default it refuses the move
        // from HTTPS to HTTP.
        QCOMPARE(r.Error, loop ? QNetworkReply::TooManyRedirectsError
                               : QNetworkReply::InsecureRedirectError);
        // Every logged request came over TLS, which shows that neither case ever reached the plain
        // listener.
        for (const TSimRequest& seen : FSim.Requests())
            QVERIFY(seen.Tls); // nothing reached the plain listener
    }

    void stallHoldsUntilReleased()
    {
        // The answer to /api/client is held back until ReleaseStalls is called.
        FSim.AddScript(TSimScript::StallRoute("/api/client"));
        QNetworkReply* reply = FNam.get(Request(Api("client")));
        // Waits until one connection is held, so the check on the next line is not just early.
        QVERIFY(FSim.WaitForStalled(1, 5000));
        QVERIFY(!reply->isFinished());
        FSim.ReleaseStalls();
        const TReply r = Wait(reply);
        QCOMPARE(r.Json()["status"].toString(), "ok");
        // Releasing empties the count of held connections.
        QCOMPARE(FSim.StalledCount(), 0);
    }

    void stalledBodyEndsPromptlyAtShutdown()
    {
        // A local simulator, so stopping it leaves FSim running for the remaining tests.
        TServiceSimulator sim;
        QVERIFY(sim.Start());
        // Turns off the download rights check, so the held download needs no token.
        sim.SetDownloadsRequireAccess(false);
        sim.SetPublications({Pub(1)});
        // As the QTRY_COMPARE below shows, the first 5,000 bytes are sent before the stall.
        sim.AddScript(TSimScript::StallRoute("/download/1.pdf", 5000));
        QNetworkReply* stalled = FNam.get(Request(sim.BaseUrl() + "/download/1.pdf"));
        QVERIFY(sim.WaitForStalled(1, 5000));
        // The part before the stall arrives; the rest never does.
        QTRY_COMPARE(stalled->bytesAvailable(), 5000);
        QElapsedTimer t;
        t.start();
        sim.Stop();
        // Stop must not wait for the held connection to be released. Two seconds is the bound.
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        const TReply r = Wait(stalled);
        // The connection was cut during the body, so the transfer must end with an error.
        QVERIFY(r.Error != QNetworkReply::NoError);
    }

    void brokenCertificatesFailVerification_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("wrong host") << int(TSimCertKind::WrongHost);
        QTest::newRow("expired") << int(TSimCertKind::Expired);
        QTest::newRow("unknown CA") << int(TSimCertKind::UnknownCa);
    }
    void brokenCertificatesFailVerification()
    {
        QFETCH(int, kind);
        TServiceSimulator sim;
        TSimStartOptions o;
        // A local simulator starts with the broken certificate kind from the row. Plain is false
        // for these runs.
        o.Cert = TSimCertKind(kind);
        o.Plain = false;
        QVERIFY(sim.Start(o));
        // It shares FSim's CA file, so the CA that Request trusts is the same one and only the
        // certificate itself differs.
        QCOMPARE(sim.CaFile(), FSim.CaFile());
        const TReply r = Get(sim.ApiBaseUrl() + "/client");
        QCOMPARE(r.Error, QNetworkReply::SslHandshakeFailedError);
        QVERIFY(!r.SslErrors.isEmpty());
        // Verification fails before any HTTP request is read, so the log stays empty.
        QCOMPARE(sim.RequestCount(), 0);
    }

    void demoContentIsReal()
    {
        QTemporaryDir dir;
        const QString pdfPath = dir.filePath("b.pdf");
        // A three-page PDF with a Czech title, which checks that diacritics survive into the
        // extracted text.
        QVERIFY(TSimDemoContent::WritePdf(pdfPath, "Zkušební kniha", "Autor", 3));
        QPdfDocument pdf;
        QCOMPARE(pdf.load(pdfPath), QPdfDocument::Error::None);
        QCOMPARE(pdf.pageCount(), 3);
        // Only the first two pages' text is searched for the title, the link and the vocabulary
        // words.
        const QString text = pdf.getAllText(0).text() + pdf.getAllText(1).text();
        QVERIFY(text.contains(QString::fromUtf8("Zkušební kniha")));
        QVERIFY(text.contains("https://www.example.com/kniha/"));
        int words = 0;
        for (const QString& w : TSimDemoContent::Vocabulary())
            words += text.contains(w, Qt::CaseInsensitive);
        // At least 11 of the generator's vocabulary words must appear, so the pages hold running
        // text and not just a title.
        QVERIFY(words > 10);

        const QString zipPath = dir.filePath("w.zip");
        // The TITLE value contains angle brackets to check that template values are HTML-escaped.
        QVERIFY(TSimDemoContent::WriteHtml5Package(zipPath, {{"TITLE", "Web <kniha>"}}));
        int err = 0;
        zip_t* z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &err);
        QVERIFY(z);
        // Reads index.html into a 64 KiB buffer, then shrinks the buffer to the number of bytes
        // actually read.
        QByteArray index(1 << 16, 0);
        zip_file_t* f = zip_fopen(z, "index.html", 0);
        QVERIFY(f);
        index.resize(int(zip_fread(f, index.data(), zip_uint64_t(index.size()))));
        zip_fclose(f);
        // The script and the attached PDF must be packed at these paths.
        QVERIFY(zip_name_locate(z, "js/book.js", 0) >= 0);
        QVERIFY(zip_name_locate(z, "docs/priloha.pdf", 0) >= 0);
        zip_close(z);
        // The angle brackets come out as entities, so the title cannot inject markup.
        QVERIFY(index.contains("Web &lt;kniha&gt;"));
        // Each link or frame marker must appear in the generated index page.
        for (const char* marker : {"?close-book=true", "?open-book-library=", "?add_user_photo=",
                                   "?openin\" target=\"_blank\"", "mailto:", "<iframe name="})
            QVERIFY2(index.contains(marker), marker);
    }

    // A full book's outline, added after the pages were written, as the PDF engine reads it:
    // parts with their chapters, Czech titles intact; the pages and their text as they were.
    void demoBookHasAnOutline()
    {
        QTemporaryDir dir;
        const QString pdfPath = dir.filePath("b.pdf");
        // This call, with its extra arguments, writes a 12-page book that has an outline. The
        // three-argument call further down writes none.
        QVERIFY(TSimDemoContent::WritePdf(pdfPath, "Zkušební kniha", "Autor", 12, 1, true));
        QPdfDocument pdf;
        QCOMPARE(pdf.load(pdfPath), QPdfDocument::Error::None);
        QCOMPARE(pdf.pageCount(), 12);
        QVERIFY(pdf.getAllText(0).text().contains(QString::fromUtf8("Zkušební kniha")));
        QVERIFY(pdf.getAllText(11).text().contains(QStringLiteral("Kapitola 12")));
        QPdfBookmarkModel outline;
        outline.setDocument(&pdf);
        // The role that holds a bookmark's zero-based target page.
        const int page = int(QPdfBookmarkModel::Role::Page);
        QCOMPARE(outline.rowCount(), 3);
        const QStringList parts = {QString::fromUtf8("Část 1: Základní pojmy"),
                                   QString::fromUtf8("Část 2: Měření a pozorování"),
                                   QString::fromUtf8("Část 3: Řešené příklady")};
        for (int p = 0; p < 3; ++p) {
            const QModelIndex part = outline.index(p, 0);
            QCOMPARE(part.data().toString(), parts[p]);
            // Part p starts at the page of its first chapter, which is p * ChaptersPerPart.
            QCOMPARE(part.data(page).toInt(), p * TSimDemoContent::ChaptersPerPart);
            // The first two parts are full. The third holds the remaining two chapters.
            QCOMPARE(outline.rowCount(part), p < 2 ? TSimDemoContent::ChaptersPerPart : 2);
            for (int c = 0; c < outline.rowCount(part); ++c) {
                // Chapters are numbered across parts. The first chapter of part 2 is
                // ChaptersPerPart + 1, and its target page is ChaptersPerPart because page numbers
                // are zero-based.
                const int chapter = p * TSimDemoContent::ChaptersPerPart + c + 1;
                const QModelIndex entry = outline.index(c, 0, part);
                QCOMPARE(entry.data().toString(), QStringLiteral("Kapitola %1").arg(chapter));
                QCOMPARE(entry.data(page).toInt(), chapter - 1);
                QCOMPARE(outline.rowCount(entry), 0);
            }
        }
        // An excerpt goes without.
        QVERIFY(TSimDemoContent::WritePdf(pdfPath, "Ukázka", "Autor", 3));
        QCOMPARE(pdf.load(pdfPath), QPdfDocument::Error::None);
        // Detached and reattached so the model reads the reloaded document instead of keeping the
        // outline it built before.
        outline.setDocument(nullptr);
        outline.setDocument(&pdf);
        QCOMPARE(outline.rowCount(), 0);
    }

    // The words only the search of the publications' text finds: on one page of a PDF book and
    // in one file of the web book (the journey checks that the catalogue search misses them).
    void demoHasWordsOnlyInTheText()
    {
        QTemporaryDir dir;
        const QString pdfPath = dir.filePath("b.pdf");
        // TextSearchPage is compared against 1-based page numbers below, and one more page is
        // written so that page exists.
        const int page = TSimDemoContent::TextSearchPage;
        QVERIFY(TSimDemoContent::WritePdf(pdfPath, "Zkušební kniha", "Autor", page + 1));
        QPdfDocument pdf;
        QCOMPARE(pdf.load(pdfPath), QPdfDocument::Error::None);
        const QString line = QString::fromUtf8(TSimDemoContent::TextSearchLine);
        // simplified() collapses line breaks, so a phrase that wraps in the extracted text still
        // matches. The phrase must appear on exactly that page.
        for (int p = 1; p <= pdf.pageCount(); ++p)
            QCOMPARE(pdf.getAllText(p - 1).text().simplified().contains(line), p == page);

        const QString zipPath = dir.filePath("w.zip");
        QVERIFY(TSimDemoContent::WriteHtml5Package(zipPath, {{"TITLE", "Web"}}));
        int err = 0;
        zip_t* z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &err);
        QVERIFY(z);
        const QByteArray htmlWord(TSimDemoContent::TextSearchHtmlWord);
        QStringList holders;
        // Scans every .html entry, up to 64 KiB each, and collects the names of those that contain
        // the word.
        for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
            const QString name = QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
            if (!name.endsWith(".html"))
                continue;
            QByteArray text(1 << 16, 0);
            zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
            QVERIFY(f);
            text.resize(int(zip_fread(f, text.data(), zip_uint64_t(text.size()))));
            zip_fclose(f);
            if (text.contains(htmlWord))
                holders << name;
        }
        zip_close(z);
        // Exactly one web page holds the word, and that page is notes.html.
        QCOMPARE(holders, QStringList{"notes.html"});
    }

    // The second edition that the demo serves to try an update: the chapters a page later behind
    // a foreword, most sentences word for word, some reworded or left out; the outline follows.
    void demoSecondEdition()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("1.pdf"), second = dir.filePath("2.pdf");
        // Both editions are written from the same arguments. Only the last flag selects the second
        // edition.
        constexpr int Pages = 30;
        QVERIFY(TSimDemoContent::WritePdf(first, "Zkušební kniha", "Autor", Pages, 0, true));
        QVERIFY(TSimDemoContent::WritePdf(second, "Zkušební kniha", "Autor", Pages, 0, true, true));
        QPdfDocument a, b;
        QCOMPARE(a.load(first), QPdfDocument::Error::None);
        QCOMPARE(b.load(second), QPdfDocument::Error::None);
        // The foreword adds one page, at index 1.
        QCOMPARE(b.pageCount(), Pages + 1);
        QVERIFY(b.getAllText(1).text().contains(QString::fromUtf8(TSimDemoContent::ForewordTitle)));
        // The page numbers at the foot differ by one.
        const auto text = [](QPdfDocument& ADoc, int APage) {
            return ADoc.getAllText(APage)
                .text()
                .simplified()
                .remove(QRegularExpression(QString::fromUtf8("— \\d+ —")));
        };
        int sentences = 0, kept = 0;
        for (int chapter = 1; chapter <= Pages; ++chapter) {
            const QString was = text(a, chapter - 1);
            // Chapter 1 stays on page 0 in both editions. Chapter n ≥ 2 moves from index n−1 to
            // index n.
            const QString is = text(b, chapter == 1 ? 0 : chapter);
            QVERIFY(is.contains(QStringLiteral("Kapitola %1").arg(chapter)));
            for (const QString& sentence : was.split(QLatin1Char('.'))) {
                // Fragments shorter than 40 characters are skipped, so short pieces and
                // abbreviations do not count as sentences.
                if (sentence.size() < 40)
                    continue;
                ++sentences;
                kept += is.contains(sentence);
            }
        }
        const double share = double(kept) / sentences;
        // The bounds require that most sentences carried over word for word and that some did not.
        QVERIFY2(share > 0.9 && share < 0.99, qPrintable(QString::number(share)));
        const QString line = QString::fromUtf8(TSimDemoContent::TextSearchLine);
        // Used here as a zero-based index, TextSearchPage is the page after the one it named in
        // the first edition, because the foreword pushes the line one page later.
        QVERIFY(b.getAllText(TSimDemoContent::TextSearchPage).text().simplified().contains(line));

        QPdfBookmarkModel outline;
        outline.setDocument(&b);
        const int page = int(QPdfBookmarkModel::Role::Page);
        // In the first part, row 1 is the foreword on page 1 and row 2 is chapter 2 on page 2, one
        // page later than in the first edition.
        const QModelIndex part1 = outline.index(0, 0);
        QCOMPARE(outline.index(1, 0, part1).data().toString(),
                 QString::fromUtf8(TSimDemoContent::ForewordTitle));
        QCOMPARE(outline.index(1, 0, part1).data(page).toInt(), 1);
        QCOMPARE(outline.index(2, 0, part1).data().toString(), QStringLiteral("Kapitola 2"));
        QCOMPARE(outline.index(2, 0, part1).data(page).toInt(), 2);
        // Part 2 now starts at ChaptersPerPart + 1 instead of ChaptersPerPart.
        QCOMPARE(outline.index(1, 0).data(page).toInt(), TSimDemoContent::ChaptersPerPart + 1);

        // The web book's chapter: a foreword paragraph and one sentence reworded.
        const auto chapter = [&](bool ARevised) {
            const QString zipPath = dir.filePath(ARevised ? "2.zip" : "1.zip");
            QByteArray text;
            if (!TSimDemoContent::WriteHtml5Package(zipPath, {{"TITLE", "Web"}}, nullptr, ARevised))
                return text;
            int err = 0;
            zip_t* z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &err);
            zip_file_t* f = z ? zip_fopen(z, "chapter.html", 0) : nullptr;
            if (f) {
                text.resize(1 << 16);
                text.resize(int(zip_fread(f, text.data(), zip_uint64_t(text.size()))));
                zip_fclose(f);
            }
            if (z)
                zip_close(z);
            return text;
        };
        const QByteArray one = chapter(false), two = chapter(true);
        // The first edition leaves the foreword paragraph empty, and the second fills it.
        QVERIFY(one.contains("<p id=\"chapter-foreword\"></p>"));
        QVERIFY(!two.contains("<p id=\"chapter-foreword\"></p>"));
        QVERIFY(one.contains("Pojmy vysvětlené v textu") &&
                two.contains("Pojmy vysvětlené v textu"));
        // This sentence is the reworded one, so it is gone from the revised chapter.
        QVERIFY(one.contains("připište k nim vlastní poznámky") &&
                !two.contains("připište k nim vlastní poznámky"));
        // No template placeholder may be left unfilled in either edition.
        QVERIFY(!one.contains("{{") && !two.contains("{{"));

        // In the catalogue, each full book is a version on; the excerpts stay.
        TSimDemoCatalogue firstEdition, secondEdition;
        QString error;
        // Both catalogues are built from the same directory. The trailing true selects the second
        // edition.
        QVERIFY2(firstEdition.Build(dir.path(), 0, &error), qPrintable(error));
        QVERIFY2(secondEdition.Build(dir.path(), 0, &error, true), qPrintable(error));
        const QList<TSimPublication> was = firstEdition.Publications(),
                                     is = secondEdition.Publications();
        QCOMPARE(is.size(), was.size());
        for (int i = 0; i < is.size(); ++i) {
            QCOMPARE(is[i].Id, was[i].Id);
            // Ids and order must match. Full books go up one version and get a new file, while
            // excerpts keep both their version and their file.
            QCOMPARE(is[i].Version, was[i].Version + (is[i].IsDemo ? 0 : 1));
            QCOMPARE(is[i].FilePath == was[i].FilePath, is[i].IsDemo);
            QVERIFY(QFileInfo(is[i].FilePath).size() > 0);
        }
    }

    void demoCatalogueIsServed()
    {
        TServiceSimulator sim;
        QVERIFY(sim.Start());
        // Loads the demo catalogue with 3 generated publications added.
        QVERIFY2(sim.LoadDemoCatalogue(3), qPrintable(sim.ErrorString()));
        const QJsonArray all = Get(sim.ApiBaseUrl() + "/publications").Json()["data"].toArray();
        QVERIFY(all.size() >= 40);
        int html5 = 0, demos = 0, hidden = 0, unapproved = 0;
        QJsonObject pdf;
        for (const QJsonValue& v : all) {
            // Counts entries by format value, demo flag, hidden flag and missing approval.
            html5 += v["format"].toInt() >= 10;
            demos += v["isDemo"].toBool();
            hidden += v["hiddenForWindowsDesktop"].toBool();
            unapproved += !v["approved"].toBool();
            // Keeps the first free publication with format 4, which can be downloaded without a
            // token.
            if (v["format"].toInt() == 4 && v["isFree"].toBool() && pdf.isEmpty())
                pdf = v.toObject();
        }
        QVERIFY(html5 >= 4 && demos >= 4);
        // Exactly one entry is hidden, and exactly one is unapproved.
        QCOMPARE(hidden, 1);
        QCOMPARE(unapproved, 1);

        const TReply file = Get(pdf["link"].toString());
        QCOMPARE(file.Body.size(), pdf["fileSize"].toInteger());
        // QBuffer needs a non-const pointer. It is opened read-only, so the body is not changed.
        QBuffer buf(const_cast<QByteArray*>(&file.Body));
        buf.open(QIODevice::ReadOnly);
        QPdfDocument doc;
        doc.load(&buf);
        // The downloaded bytes must open as a complete PDF, not just have the right length.
        QCOMPARE(doc.status(), QPdfDocument::Status::Ready);
        const TReply cover = Get(pdf["cover"].toString());
        // The cover must start with the PNG signature.
        QVERIFY(cover.Body.startsWith("\x89PNG"));

        // Sign-in with the demo catalogue's reader account must work.
        const QJsonObject login =
            Post(sim.ApiBaseUrl() + "/user/login", "email=ctenar%40example.com&password=ctenar123")
                .Json();
        QCOMPARE(login["status"].toString(), "ok");
    }

    // The answer is written while it is sent (chunked, compressed on the way) once it outgrows
    // a first piece; its bytes stay those of the one document, whoever asks.
    void publicationsAnswerIsTheWholeDocument_data()
    {
        // extra is the number of generated publications. With 0 the answer fits in one piece and
        // keeps its length.
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("reader"); // signed in as the demo reader
        QTest::addColumn<bool>("gzip");
        QTest::addColumn<bool>("edited"); // generated ones replaced and removed, one added
        QTest::newRow("demo only, one piece") << 0 << false << true << false;
        QTest::newRow("no account, gzip") << 300 << false << true << false;
        QTest::newRow("no account, identity") << 300 << false << false << false;
        QTest::newRow("access and a full device, gzip") << 300 << true << true << false;
        QTest::newRow("access, identity") << 300 << true << false << false;
        // Adds the edited catalogue on top of the reader's access and gzip.
        QTest::newRow("edited, translations") << 300 << true << true << true;
    }
    void publicationsAnswerIsTheWholeDocument()
    {
        QFETCH(int, extra);
        QFETCH(bool, reader);
        QFETCH(bool, gzip);
        QFETCH(bool, edited);
        TServiceSimulator sim;
        QVERIFY(sim.Start());
        QVERIFY2(sim.LoadDemoCatalogue(extra), qPrintable(sim.ErrorString()));
        // The count the simulator reports must agree with the list it returns.
        QCOMPARE(sim.PublicationCount(), sim.Publications().size());
        TSimAccount account;
        QList<int> noDevice;
        if (reader) {
            account = sim.Account(TSimDemoCatalogue::ReaderEmail);
            QVERIFY(account.Id > 0);
            // Grants three more publications. The reader's token then shows them as allowed in the
            // answer.
            account.Access << 10002 << 10005 << 10300;
            sim.SetAccess(account.Id, account.Access);
            // Two other devices take 10002's places.
            for (const char* device : {"D-1", "D-2"})
                QVERIFY(Get(sim.ApiBaseUrl() + "/user/access-allowed-on-device/10002",
                            account.Token.toLatin1(), device)
                            .Json()["accessAllowedOnDevice"]
                            .toBool());
            // The expected answer must mark 10002 as allowed but not on this device, because its
            // places are taken.
            noDevice << 10002;
        }
        if (edited) {
            // Re-adding a publication under an existing id replaces it in place.
            TSimPublication replaced = sim.Publication(10003);
            QCOMPARE(replaced.Id, 10003);
            replaced.Name = QString::fromUtf8("Nahrazená \"publikace\" ☃");
            replaced.Year = 1999;
            replaced.Price = 12.5;
            // Overrides set members directly. The first one also checks {base} handling inside an
            // overridden value.
            replaced.Overrides = {{"fileSize", "{base}/x"}, {"extra", QJsonArray{1, 2.25, true}}};
            replaced.Removed = {"tags"};
            sim.AddPublication(replaced);
            // Removing 10004 must leave no trace. Publication(10004) then returns a default with
            // id 0.
            sim.RemovePublication(10004);
            TSimPublication added = Pub(5000, true);
            added.Translations = {
                {"EN", QJsonObject{{"name", "Added"}, {"cover", "{base}/covers/5000-en.png"}}}};
            sim.AddPublication(added);
            QCOMPARE(sim.Publication(10004).Id, 0);
            // A new id is appended after the generated ones.
            QCOMPARE(sim.Publications().last().Id, 5000);
            QCOMPARE(sim.PublicationCount(), sim.Publications().size());
        }
        QNetworkRequest r = Request(sim.ApiBaseUrl() + "/publications",
                                    reader ? account.Token.toLatin1() : QByteArray());
        if (!gzip)
            r.setRawHeader("Accept-Encoding", "identity");
        const TReply reply = Wait(FNam.get(r), 60000);
        QCOMPARE(reply.Error, QNetworkReply::NoError);
        // Built from the simulator's current state, so every edit above is reflected in what is
        // expected.
        const QByteArray expected = WholeAnswer(sim, account, noDevice);
        QCOMPARE(reply.Body.size(), expected.size());
        QCOMPARE(reply.Body, expected);
        // Streamed when larger than one piece, whole (with its length) otherwise.
        QCOMPARE(reply.Raw->rawHeader("Transfer-Encoding"),
                 extra > 0 ? QByteArray("chunked") : QByteArray());
        if (!gzip) // the network library drops the length of what it decompresses
            QCOMPARE(reply.Raw->hasRawHeader("Content-Length"), extra == 0);
        // An identity request gets no Content-Encoding. Otherwise the answer is gzip.
        QCOMPARE(reply.Raw->rawHeader("Content-Encoding"),
                 gzip ? QByteArray("gzip") : QByteArray());
        if (extra == 0)
            return;
        // Generated publications are served like stored ones.
        const TSimPublication g = sim.Publication(10007);
        QCOMPARE(g.Name, "Generovaná publikace 7");
        QCOMPARE(Get(sim.BaseUrl() + g.LinkPath()).Body.size(), g.ServedSize());
        QVERIFY(Get(sim.BaseUrl() + g.CoverUrlPath()).Body.startsWith("\x89PNG"));
        // With 300 extra, the generated ids run from 10001 to 10300, as the consecutive run in the
        // 100,000 test shows, so 10301 does not exist.
        QCOMPARE(Get(sim.BaseUrl() + "/download/10301.pdf").Status, 404);
    }

    // Scripted faults apply to the streamed answer as to any other.
    void publicationsAnswerTakesScriptedFaults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("truncate") << 0;
        QTest::newRow("chunked") << 1;
        QTest::newRow("close delimited") << 2;
        QTest::newRow("stall in the body") << 3;
        QTest::newRow("drop") << 4;
        QTest::newRow("trickle") << 5;
    }
    void publicationsAnswerTakesScriptedFaults()
    {
        QFETCH(int, kind);
        TServiceSimulator sim;
        QVERIFY(sim.Start());
        // 400 generated publications make the answer larger than the 150,000-byte cut.
        QVERIFY2(sim.LoadDemoCatalogue(400), qPrintable(sim.ErrorString()));
        // An anonymous account, so the expected bytes match the request below, which sends no
        // token.
        const QByteArray whole = WholeAnswer(sim, {});
        const QString path = "/api/publications";
        const qint64 cut = 150000;
        switch (kind) {
        case 0:
            sim.AddScript(TSimScript::Truncate(path, cut));
            break;
        case 1:
            sim.AddScript(TSimScript::NoLength(path, TSimScript::TFraming::Chunked));
            break;
        case 2:
            sim.AddScript(TSimScript::NoLength(path, TSimScript::TFraming::CloseDelimited));
            break;
        case 3:
            sim.AddScript(TSimScript::StallRoute(path, cut));
            break;
        case 4:
            sim.AddScript(TSimScript::DropConnection(path));
            break;
        case 5:
            sim.AddScript(TSimScript::Trickle(path, 100000, 1));
            break;
        }
        QNetworkReply* pending = FNam.get(Request(sim.ApiBaseUrl() + "/publications"));
        // The first cut bytes must arrive while the rest is held. Only then is the stall released.
        if (kind == 3) {
            QVERIFY(sim.WaitForStalled(1, 10000));
            QTRY_COMPARE(pending->bytesAvailable(), cut);
            QVERIFY(!pending->isFinished());
            sim.ReleaseStalls();
        }
        const TReply r = Wait(pending, 60000);
        switch (kind) {
        case 0:
            QVERIFY(r.Error != QNetworkReply::NoError);
            // The declared length is that of the whole document, so the cut shows up as a failed
            // transfer.
            QCOMPARE(r.Raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(),
                     whole.size());
            QVERIFY(r.Body.size() <= cut);
            // What did arrive must be an exact prefix of the whole answer.
            QVERIFY(whole.startsWith(r.Body));
            break;
        case 4:
            QVERIFY(r.Error != QNetworkReply::NoError);
            // The dropped connection delivers no bytes at all.
            QVERIFY(r.Body.isEmpty());
            break;
        default:
            QCOMPARE(r.Error, QNetworkReply::NoError);
            QCOMPARE(r.Body, whole);
            // Only the stalled and trickled answers declare a length. Chunked framing uses
            // Transfer-Encoding, and close-delimited framing uses neither.
            QCOMPARE(r.Raw->hasRawHeader("Content-Length"), kind == 3 || kind == 5);
            QCOMPARE(r.Raw->hasRawHeader("Transfer-Encoding"), kind == 1);
            break;
        }
    }

    // A client reading a catalogue of 100,000 generated publications gets every one of them.
    void hundredThousandGeneratedPublicationsAreServed()
    {
        TServiceSimulator sim;
        QVERIFY(sim.Start());
        QVERIFY2(sim.LoadDemoCatalogue(100000), qPrintable(sim.ErrorString()));
        // The long timeout allows for serialising and sending 100,000 entries.
        const TReply r = Wait(FNam.get(Request(sim.ApiBaseUrl() + "/publications")), 110000);
        QCOMPARE(r.Error, QNetworkReply::NoError);
        const QJsonArray all = r.Json()["data"].toArray();
        int next = 10001;
        for (const QJsonValue& v : all) {
            const int id = v["id"].toInt();
            // Stored publications below 10001 are skipped. Generated ids must follow one another
            // without gaps from 10001.
            if (id < 10001)
                continue;
            QCOMPARE(id, next);
            ++next;
        }
        // All 100,000 generated ids arrived, so the last one is 110000.
        QCOMPARE(next, 10001 + 100000);
        const QJsonObject last = all.last().toObject();
        const TSimPublication p = sim.Publication(110000);
        // Anonymous flags: allowed and onDevice are both true only for free publications, exactly
        // as ToJson is given them here.
        QCOMPARE(last, p.ToJson(sim.BaseUrl(), p.IsFree, p.IsFree, p.ServedSize()));
        // One publication is visible only to the demo reader, so the anonymous answer is one entry
        // short of the count.
        QCOMPARE(sim.PublicationCount(), all.size() + 1); // one is the reader's only
    }
};

// Creates the application object and runs every private slot above as a test, with init before
// each one.
QTEST_MAIN(TestService)
#include "tst_service.moc"
