// The build made for users, as far as it differs from the developers' one: the configuration is
// compiled here with the developers' switch off (see CMakeLists.txt), the rest is the real code.
// Environment variables must not replace the deployment values (the database key, a trusted CA,
// the service's address), and no remote-control probe may listen.
#include "app/core/AppConfig.h"
#include "app/shell/TestProbe.h"

#include "BuildConfig.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Lets std::function<QString()> be a test-data column, so each row carries the call that reads its
// value.
Q_DECLARE_METATYPE(std::function<QString()>)

class TestUsersBuild : public QObject
{
    Q_OBJECT

private slots:
    // Every other check here says something about the users' build only while this holds.
    void noDeveloperBuild() { QVERIFY(!TAppConfig::DeveloperBuild()); }

    // Each row holds the variable's name, the call that reads the value, and the value compiled in
    // from BuildConfig.h. The port is read as a number and turned into text, so its row compares
    // against the text 80.
    void environmentReplacesNothing_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<std::function<QString()>>("read");
        QTest::addColumn<QString>("built");
        QTest::newRow("API") << QByteArray("EKORVINA_API_BASE_URL")
                             << std::function<QString()>(&TAppConfig::ApiBaseUrl)
                             << QString(EKORVINA_API_BASE_URL);
        QTest::newRow("web") << QByteArray("EKORVINA_SERVICE_WEB_URL")
                             << std::function<QString()>(&TAppConfig::ServiceWebUrl)
                             << QString(EKORVINA_SERVICE_WEB_URL);
        QTest::newRow("library") << QByteArray("EKORVINA_DEFAULT_LIBRARY_URL")
                                 << std::function<QString()>(&TAppConfig::DefaultLibraryUrl)
                                 << QString(EKORVINA_DEFAULT_LIBRARY_URL);
        QTest::newRow("client key")
            << QByteArray("EKORVINA_CLIENT_KEY") << std::function<QString()>(&TAppConfig::ClientKey)
            << QString(EKORVINA_CLIENT_KEY);
        QTest::newRow("app id") << QByteArray("EKORVINA_APP_ID")
                                << std::function<QString()>(&TAppConfig::AppId)
                                << QString(EKORVINA_APP_ID);
        QTest::newRow("database key")
            << QByteArray("EKORVINA_DB_PASSWORD")
            << std::function<QString()>(&TAppConfig::DbPassword) << QString(EKORVINA_DB_PASSWORD);
        QTest::newRow("package key")
            << QByteArray("EKORVINA_PACKAGE_KEY")
            << std::function<QString()>(&TAppConfig::PackageKey) << QString(EKORVINA_PACKAGE_KEY);
        QTest::newRow("extra CA") << QByteArray("EKORVINA_EXTRA_CA_FILE")
                                  << std::function<QString()>(&TAppConfig::ExtraCaFile)
                                  << QString(EKORVINA_EXTRA_CA_FILE);
        QTest::newRow("test host") << QByteArray("EKORVINA_CONNECTION_TEST_HOST")
                                   << std::function<QString()>(&TAppConfig::ConnectionTestHost)
                                   << QString(EKORVINA_CONNECTION_TEST_HOST);
        QTest::newRow("test port")
            << QByteArray("EKORVINA_CONNECTION_TEST_PORT") << std::function<QString()>([] {
                   return QString::number(TAppConfig::ConnectionTestPort());
               })
            << QString("80");
    }
    void environmentReplacesNothing()
    {
        QFETCH(QByteArray, name);
        QFETCH(std::function<QString()>, read);
        QFETCH(QString, built);
        // The same value goes into every variable; whatever it is, the reader must still give the
        // compiled-in value.
        qputenv(name.constData(), "8443");
        const QString value = read();
        // Unset before comparing, since a failing QCOMPARE returns at once and would leave the
        // variable set for later rows.
        qunsetenv(name.constData());
        QCOMPARE(value, built);
    }

    void noProbeSocket()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("probe");
        // QFile::encodeName gives the path in the file system's encoding.
        qputenv(TTestProbe::EnvironmentVariable, QFile::encodeName(path));
        std::unique_ptr<TTestProbe> probe(TTestProbe::StartFromEnvironment());
        qunsetenv(TTestProbe::EnvironmentVariable);
        QVERIFY(!probe);
        // Not even a socket file may be left behind, and the configuration must report no probe
        // path.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(TAppConfig::TestProbePath().isEmpty());
    }

    void messagesStayInTheirBox()
    {
        qputenv("EKORVINA_MESSAGES_TO_STDERR", "1");
        // Read while the variable is set, then unset before checking, so a failure cannot leave it
        // behind.
        const bool toStderr = TAppConfig::MessagesToStderr();
        qunsetenv("EKORVINA_MESSAGES_TO_STDERR");
        QVERIFY(!toStderr);
    }
};

// Runs each private slot as a test in declaration order, so noDeveloperBuild is checked first.
QTEST_MAIN(TestUsersBuild)
#include "tst_usersbuild.moc"
