// The sign-in decisions that need no window: buttons from the client configuration, the
// reading of a sign-in answer, the sign-on address and its token, and what a sign-in and a
// sign-out write.
#include "net/LibraryHost.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "ui/LoginRules.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// A host that does nothing except keep the last-user token, so the test can check that
// StoreSignOut hands the signed-in token over before it clears the stored one.
class THost : public TLibraryHost
{
public:
    QString Token;
    void RefreshScrollBox() override {}
    void ShowErrorAndLogout(const QString&) override {}
    void ShowServerError(const QString&) override {}
    void PrepareLoginButtons(bool) override {}
    QString LastUserToken() const override { return Token; }
    void SetLastUserToken(const QString& AToken) override { Token = AToken; }
};
} // namespace

class TestLoginRules : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Owns the data module built on the temporary folder; the global dmMain points at it, and the
    // two are set and cleared together at each place in this file.
    std::unique_ptr<TdmMain> FDm;

    // Reads one stored user default by key through the module, so checks see what was written to
    // storage.
    QString Get(const char* AKey) { return FDm->GetValueFromUserDefaults(QLatin1String(AKey)); }

private slots:
    // dmMain is set here, before any test calls the rules that take no module argument and read or
    // write the stored configuration.
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        FDm = std::make_unique<TdmMain>(FDir.path());
        dmMain = FDm.get();
    }

    // The global pointer is cleared before the module is destroyed so that it never points at a
    // destroyed module.
    void cleanupTestCase()
    {
        dmMain = nullptr;
        FDm.reset();
    }

    // Each row gives the four stored values in key order and the expected visibility of login,
    // federation, registration and change-password. A value counts as on when it reads as a number
    // other than 0, so 2, -1 and 7 show. Text that is not a whole number, such as "true" or "1x",
    // counts as 0.
    void buttons_data()
    {
        QTest::addColumn<QStringList>("values"); // showSignin, shibbolethAllowed,
                                                 // showRegistration, forgottenPassword
        QTest::addColumn<QList<bool>>("visible");
        QTest::newRow("all on") << QStringList{"1", "1", "1", "1"}
                                << QList<bool>{true, true, true, true};
        QTest::newRow("all off") << QStringList{"0", "0", "0", "0"}
                                 << QList<bool>{false, false, false, false};
        QTest::newRow("each alone")
            << QStringList{"0", "1", "0", "0"} << QList<bool>{false, true, false, false};
        QTest::newRow("numbers other than 1")
            << QStringList{"2", "-1", "0", "7"} << QList<bool>{true, true, false, true};
        QTest::newRow("not numbers count as 0")
            << QStringList{"yes", "true", "", "1x"} << QList<bool>{false, false, false, false};
        // With nothing stored, the lookup returns its "0" default for every key, so no button
        // shows.
        QTest::newRow("missing keys") << QStringList{} << QList<bool>{false, false, false, false};
    }

    void buttons()
    {
        QFETCH(QStringList, values);
        QFETCH(QList<bool>, visible);
        const QStringList keys{"showSignin", "shibbolethAllowed", "showRegistration",
                               "forgottenPassword"};
        QHash<QString, QString> stored;
        // Values may be shorter than keys (the missing-keys row is empty), so only the given ones
        // are stored and the rest fall back to the "0" default.
        for (int i = 0; i < values.size(); ++i)
            stored.insert(keys[i], values[i]);
        const TLoginButtons b =
            TLoginRules::Buttons([&](const QString& AKey) { return stored.value(AKey, "0"); });
        QCOMPARE((QList<bool>{b.Login, b.Shibboleth, b.Registration, b.ChangePasswd}), visible);

        // The same through the stored configuration.
        for (int i = 0; i < keys.size(); ++i)
            FDm->SetValueToUserDefaults(keys[i], stored.value(keys[i], "0"));
        // StoredButtons must agree with Buttons fed the same values; the whole struct is compared,
        // so TLoginButtons needs ==.
        QCOMPARE(TLoginRules::StoredButtons(), b);
    }

    // Token and user id are kept only when status is the text "ok", so a refused answer drops both
    // even though its body carries them. Anything that is not a JSON object with a text status (an
    // array, HTML, an empty body) gives an empty status. An id given as text, such as "7", reads
    // as 7, and a missing user gives 0.
    void loginResponse_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("id");
        QTest::newRow("accepted") << QByteArray(R"({"status":"ok","token":"t0k","user":{"id":42}})")
                                  << "ok"
                                  << "t0k" << 42;
        QTest::newRow("id as text")
            << QByteArray(R"({"status":"ok","token":"a","user":{"id":"7"}})") << "ok"
            << "a" << 7;
        QTest::newRow("ok without user") << QByteArray(R"({"status":"ok","token":"a"})") << "ok"
                                         << "a" << 0;
        QTest::newRow("refused keeps nothing")
            << QByteArray(R"({"status":"error","token":"x","user":{"id":3}})") << "error"
            << "" << 0;
        QTest::newRow("no status") << QByteArray(R"({"token":"x"})") << ""
                                   << "" << 0;
        QTest::newRow("status not text") << QByteArray(R"({"status":true})") << ""
                                         << "" << 0;
        QTest::newRow("array") << QByteArray(R"([{"status":"ok"}])") << ""
                               << "" << 0;
        QTest::newRow("HTML error page") << QByteArray("<html><body>502</body></html>") << ""
                                         << "" << 0;
        QTest::newRow("empty") << QByteArray() << ""
                               << "" << 0;
    }

    void loginResponse()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, status);
        QFETCH(QString, token);
        QFETCH(int, id);
        const TLoginResult r = TLoginRules::ProcessLoginResponse(body);
        QCOMPARE(r.Status, status);
        QCOMPARE(r.Token, token);
        QCOMPARE(r.UserId, id);
        QCOMPARE(r.IsOk(), status == "ok");
    }

    // SignOnUrl appends /secure/?callback= and the library address verbatim, so that address's own
    // "?a=1" stays unencoded; LibraryUrl returns the stored libraryUrl unchanged.
    void signOnUrl()
    {
        // The library address goes in as it is, not encoded.
        QCOMPARE(TLoginRules::SignOnUrl("https://s.example", "https://lib.example/k?a=1"),
                 QString("https://s.example/secure/?callback=https://lib.example/k?a=1"));
        FDm->SetValueToUserDefaults("libraryUrl", "https://lib.example/x");
        QCOMPARE(TLoginRules::LibraryUrl(), QString("https://lib.example/x"));
    }

    // A token is taken only when the address starts with the exact text library address +
    // "?token=". Matching is case-sensitive, the token parameter must come first, and "library2"
    // does not match. Everything after the prefix is returned whole, so "&x=1#f" stays in the
    // token, and an empty rest gives an empty token.
    void tokenFromUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("token");
        const QString lib = "https://lib.example/library";
        QTest::newRow("token") << lib + "?token=abc123"
                               << "abc123";
        QTest::newRow("prefix alone") << lib + "?token="
                                      << "";
        QTest::newRow("further parameters stay in the token") << lib + "?token=abc&x=1#f"
                                                              << "abc&x=1#f";
        QTest::newRow("letter case differs") << "https://lib.example/Library?token=abc"
                                             << "";
        QTest::newRow("other parameter first") << lib + "?x=1&token=abc"
                                               << "";
        QTest::newRow("prefix later in the address")
            << "https://evil.example/?u=" + lib + "?token=abc"
            << "";
        QTest::newRow("library address alone") << lib << "";
        QTest::newRow("longer path") << lib + "2?token=abc"
                                     << "";
    }

    void tokenFromUrl()
    {
        QFETCH(QString, address);
        QFETCH(QString, token);
        QCOMPARE(TLoginRules::TokenFromUrl(address, "https://lib.example/library"), token);
    }

    // With an empty library address the prefix would be just "?token=", which this address starts
    // with; the expected empty result means no token is taken without a library address.
    void tokenNeedsLibraryUrl()
    {
        QCOMPARE(TLoginRules::TokenFromUrl("?token=abc", QString()), QString());
    }

    void signInAndOut()
    {
        // A password is stored first so that the sign-in can be seen to blank it.
        FDm->SetValueToUserDefaults("userPasswd", "left over");
        TLoginRules::StoreSignIn("tok-1", 42, "reader@example.cz");
        QCOMPARE(Get("userToken"), QString("tok-1"));
        QCOMPARE(Get("userId"), QString("42"));
        QCOMPARE(Get("userEmail"), QString("reader@example.cz"));
        QCOMPARE(Get("userPasswd"), QString(""));
        QCOMPARE(Get("userLogged"), QString("1"));
        QVERIFY(TLoginRules::IsSignedIn());

        THost host;
        // Sign-out first passes the current token to the host through SetLastUserToken and then
        // clears it; it sets the id to "0" and keeps the e-mail.
        TLoginRules::StoreSignOut(&host);
        QCOMPARE(host.Token, QString("tok-1"));
        QCOMPARE(Get("userToken"), QString(""));
        QCOMPARE(Get("userId"), QString("0"));
        QCOMPARE(Get("userEmail"), QString("reader@example.cz"));
        QCOMPARE(Get("userPasswd"), QString(""));
        QCOMPARE(Get("userLogged"), QString("0"));
        QVERIFY(!TLoginRules::IsSignedIn());

        // Written through to the database: a second module on the same folder reads them.
        dmMain = nullptr;
        // The pointer was cleared on the line above so it does not outlive the module; the new
        // module is registered again for code that reads through dmMain.
        FDm.reset();
        FDm = std::make_unique<TdmMain>(FDir.path());
        dmMain = FDm.get();
        QCOMPARE(Get("userEmail"), QString("reader@example.cz"));
        QCOMPARE(Get("userLogged"), QString("0"));
    }
};

// Runs without a GUI application, since none of these rules opens a window.
QTEST_GUILESS_MAIN(TestLoginRules)
#include "tst_loginrules.moc"
