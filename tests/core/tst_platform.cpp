/*
 * Tests the Linux platform layer and two helpers beside it: formatting of time zones, versions and
 * device ids, bitmap tinting, the process list behind the single-instance check, data and cache
 * paths, free disk space, opening addresses and files through xdg-open, loading an extra CA
 * certificate, and the local-socket hand-over from a second start to the first. Several slots set
 * environment variables such as TZ, PATH or XDG_RUNTIME_DIR, or the working folder, for a few
 * calls and set them back afterwards. Some rely on outside tools: openssl, setpriv, /bin/sleep,
 * and root for the last part of runningTwice.
 */
#include "app/core/InstanceServer.h"
#include "app/core/PlatformExtensionsLinux.h"
#include "app/core/SslTrust.h"
#include "store/AppConfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <unistd.h>

#include <ctime>

// Exposes the protected single-instance test over the real process list.
class TTestPlatform : public TPlatformExtensionsLinux
{
public:
    using TPlatformExtensionsLinux::IsProcessRunningTwice;
};

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    // Whole-hour offsets give a sign and four digits, as 3600 gives +0100, while zero gives "00"
    // with no sign. Offsets with leftover minutes take the form hours:minutes followed by "00": 5
    // h 30 min gives +05:3000, and -30 min gives -00:3000, keeping the minus with zero hours.
    void timeZone_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("expected");
        QTest::newRow("UTC") << 0 << "00";
        QTest::newRow("CET") << 3600 << "+0100";
        QTest::newRow("CEST") << 7200 << "+0200";
        QTest::newRow("New York") << -5 * 3600 << "-0500";
        QTest::newRow("India") << 5 * 3600 + 1800 << "+05:3000";
        QTest::newRow("Newfoundland") << -(3 * 3600 + 1800) << "-03:3000";
        QTest::newRow("Chatham") << 12 * 3600 + 2700 << "+12:4500";
        QTest::newRow("Kiribati") << 14 * 3600 << "+1400";
        QTest::newRow("under an hour") << -30 * 60 << "-00:3000";
    }
    void timeZone()
    {
        QFETCH(int, offset);
        QFETCH(QString, expected);
        QCOMPARE(TPlatformExtensions::FormatTimeZone(offset), expected);
    }

    // tzset rereads TZ, so it is called after setting the zone and again after putting the old
    // value back. New York is -0500 in winter and -0400 under daylight saving, so either answer
    // passes.
    void timeZoneOfNow()
    {
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        tzset();
        const QString zone = PlatformExt->GetTimeZone();
        qputenv("TZ", saved);
        tzset();
        QVERIFY2(zone == "-0500" || zone == "-0400", qPrintable(zone));
    }

    void tintKeepsAlpha_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
        QTest::newRow("premultiplied") << int(QImage::Format_ARGB32_Premultiplied);
        QTest::newRow("RGBA8888") << int(QImage::Format_RGBA8888);
    }
    // TintBitmap must keep the image format and each pixel's alpha, and fully opaque pixels must
    // take exactly the tint's color. Less opaque pixels have only their alpha checked, because
    // conversion to and from premultiplied storage can alter their color, at alpha 0 entirely.
    void tintKeepsAlpha()
    {
        QFETCH(int, format);
        // The pixels are written in ARGB32 first and then converted, so every format starts from
        // the same values.
        QImage image(3, 2, QImage::Format_ARGB32);
        const int alphas[] = {0, 1, 128, 200, 254, 255};
        for (int i = 0; i < 6; ++i)
            image.setPixel(i % 3, i / 3, qRgba(10 * i, 200, 30, alphas[i]));
        image = image.convertToFormat(QImage::Format(format));
        // The tint reads as alpha FF and color 20 40 C0, which is what the opaque pixels are
        // compared with.
        PlatformExt->TintBitmap(image, 0xFF2040C0);
        QCOMPARE(int(image.format()), format);
        const QImage check = image.convertToFormat(QImage::Format_ARGB32);
        for (int i = 0; i < 6; ++i) {
            const QRgb pixel = check.pixel(i % 3, i / 3);
            QCOMPARE(qAlpha(pixel), alphas[i]);
            if (alphas[i] == 255)
                QCOMPARE(pixel, qRgba(0x20, 0x40, 0xC0, 255));
        }
    }

    // An RGB32 image has no alpha channel, so tinting white to black must change the whole pixel;
    // a null image must come through still null.
    void tintOpaqueAndNull()
    {
        QImage opaque(2, 2, QImage::Format_RGB32);
        opaque.fill(Qt::white);
        PlatformExt->TintBitmap(opaque, 0xFF000000);
        QCOMPARE(opaque.pixel(1, 1), qRgb(0, 0, 0));
        QImage null;
        PlatformExt->TintBitmap(null, 0xFF000000);
        QVERIFY(null.isNull());
    }

    // The test binary's name appears exactly once in the process list, so on its own it is not
    // running twice. A copy of /bin/sleep named with the uppercase form then counts for both the
    // name and its uppercase form. Once that copy is killed, neither check nor
    // IsAplicationPrevRunning reports another instance.
    void runningTwice()
    {
        TTestPlatform platform;
        const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QStringList names;
        platform.GetRunningAplications(names);
        QCOMPARE(names.count(self), 1);
        QVERIFY(!platform.IsProcessRunningTwice(self));

        // An unrelated program whose file name differs only in letter case counts as well.
        QTemporaryDir dir;
        const QString twin = dir.filePath(self.toUpper());
        QVERIFY(QFile::copy("/bin/sleep", twin));
        QProcess other;
        other.start(twin, {"30"});
        QVERIFY(other.waitForStarted());
        QVERIFY(platform.IsProcessRunningTwice(self));
        QVERIFY(platform.IsProcessRunningTwice(self.toUpper()));
        other.kill();
        // waitForFinished reaps the killed child, so it is gone from the process list before the
        // next check.
        other.waitForFinished();
        QVERIFY(!platform.IsProcessRunningTwice(self));
        QVERIFY(!platform.IsAplicationPrevRunning());

        // Another user's copy does not count (a shared computer with several sessions).
        if (getuid() != 0)
            return;
        // Others need read and execute rights on the folder and the copy, or uid 65534 could not
        // start it.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ExeOther |
                                                      QFile::ReadOther));
        QFile::setPermissions(twin, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                        QFile::ExeOther);
        QProcess foreign;
        foreign.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", twin, "30"});
        QVERIFY(foreign.waitForStarted());
        // QTRY_VERIFY retries until a timeout, because /proc/<pid>/exe points at the uppercase
        // copy only once setpriv has run it.
        QTRY_VERIFY([&] {
            for (const QString& p : QDir("/proc").entryList(QDir::Dirs))
                if (QFile::symLinkTarget("/proc/" + p + "/exe").endsWith(self.toUpper()))
                    return true;
            return false;
        }());
        QVERIFY(!platform.IsProcessRunningTwice(self));
        foreign.kill();
        foreign.waitForFinished();
    }

    // The id is the first eight hex digits of the machine id in uppercase, split 4-4, with a
    // trailing newline ignored and leading zeros kept. Fewer than eight digits, letters outside
    // hex among them, or empty input give an empty string.
    void deviceUUID_data()
    {
        QTest::addColumn<QByteArray>("machineId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("machine-id")
            << QByteArray("1a2b3c4d5e6f77889900aabbccddeeff\n") << "1A2B-3C4D";
        QTest::newRow("leading zeros") << QByteArray("0000abcd") << "0000-ABCD";
        QTest::newRow("too short") << QByteArray("abc") << "";
        QTest::newRow("not hex") << QByteArray("zz2b3c4d5e6f") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void deviceUUID()
    {
        QFETCH(QByteArray, machineId);
        QFETCH(QString, expected);
        QCOMPARE(TPlatformExtensionsLinux::DeviceUUIDFromMachineId(machineId), expected);
    }

    // When /etc/machine-id exists the real id must have the 4-4 uppercase hex form; in every case
    // a second call must return the same value.
    void deviceUUIDOfThisMachine()
    {
        QCOMPARE(TPlatformExtensions::FormatDeviceUUID(0x0000ABCD), QString("0000-ABCD"));
        const QString uuid = PlatformExt->GetDeviceUUID();
        if (QFile::exists("/etc/machine-id"))
            QVERIFY2(QRegularExpression("^[0-9A-F]{4}-[0-9A-F]{4}$").match(uuid).hasMatch(),
                     qPrintable(uuid));
        QCOMPARE(PlatformExt->GetDeviceUUID(), uuid);
    }

    // FormatVersion gives major.minor and adds the build in parentheses only when asked, even when
    // the build is 0. The later checks compare GetAppVersionStr and GetAppBuild with GetAppVersion
    // instead of fixed numbers.
    void version()
    {
        QCOMPARE(TPlatformExtensions::FormatVersion(2, 2, 36, false), QString("2.2"));
        QCOMPARE(TPlatformExtensions::FormatVersion(2, 2, 36, true), QString("2.2 (36)"));
        QCOMPARE(TPlatformExtensions::FormatVersion(10, 0, 0, true), QString("10.0 (0)"));
        // The default build settings carry version 2.2.0.36.
        int major = 0, minor = 0, build = 0;
        PlatformExt->GetAppVersion(major, minor, build);
        QCOMPARE(PlatformExt->GetAppVersionStr(false), QString("%1.%2").arg(major).arg(minor));
        QCOMPARE(PlatformExt->GetAppVersionStr(true),
                 QString("%1.%2 (%3)").arg(major).arg(minor).arg(build));
        QCOMPARE(PlatformExt->GetAppBuild(), build);
    }

    // Data and application paths end with a slash; the cache lies at AppId/cache under the data
    // path, and the screen ratio is 1.0 here.
    void paths()
    {
        // The tests run with their own XDG_DATA_HOME.
        QCOMPARE(PlatformExt->GetDataAppPath(), qEnvironmentVariable("XDG_DATA_HOME") + "/");
        QCOMPARE(PlatformExt->GetAppPath(), QCoreApplication::applicationDirPath() + "/");
        QCOMPARE(PlatformExt->GetApplicationIdentifier(), TAppConfig::AppId());
        TTestPlatform platform;
        QCOMPARE(platform.CachePath(),
                 PlatformExt->GetDataAppPath() + TAppConfig::AppId() + "/cache");
        QCOMPARE(PlatformExt->GetScreenRatio(), 1.0f);
    }

    void freeDiskSpace()
    {
        QTemporaryDir dir;
        // The free space of an existing temporary folder must be a positive count.
        const qint64 free = PlatformExt->GetFreeDiskSpace(dir.path());
        QVERIFY(free > 0);
        // A folder not created yet: its parent's file system.
        QVERIFY(PlatformExt->GetFreeDiskSpace(dir.filePath("books/12")) > 0);
    }

    // The stub goes first on PATH so OSExecute finds it before the system opener; it appends each
    // argument as its own line. A web address is passed as given, and a local file whose name has
    // a space goes as a fully encoded file URL. QTRY_COMPARE waits because the opener runs as a
    // separate process.
    void osExecute()
    {
        // A stub xdg-open records what the system was asked to open.
        QTemporaryDir dir;
        const QString log = dir.filePath("opened.txt");
        QFile stub(dir.filePath("xdg-open"));
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write(QString("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(log).toUtf8());
        stub.close();
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", dir.path().toUtf8() + ":" + path);
        const QString document = dir.filePath("kniha s mezerou.pdf");
        QFile(document).open(QIODevice::WriteOnly);

        PlatformExt->OSExecute("https://example.com/library?a=1&b=2");
        QTRY_COMPARE(ReadLines(log).size(), 1);
        PlatformExt->OSExecute(document);
        QTRY_COMPARE(ReadLines(log).size(), 2);
        // A folder in the working folder that reads like the address does not make it a file.
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir(dir.path()).mkpath("https:/example.com/kniha"));
        QVERIFY(QDir::setCurrent(dir.path()));
        PlatformExt->OSExecute("https://example.com/kniha");
        QVERIFY(QDir::setCurrent(cwd));
        QTRY_COMPARE(ReadLines(log).size(), 3);
        // Neither an empty string nor text that is neither an address nor an existing file may
        // reach the opener; the final list holds exactly three lines.
        PlatformExt->OSExecute("");
        PlatformExt->OSExecute("not a url");
        qputenv("PATH", path);
        QCOMPARE(ReadLines(log),
                 QStringList({"https://example.com/library?a=1&b=2",
                              QUrl::fromLocalFile(document).toString(QUrl::FullyEncoded),
                              "https://example.com/kniha"}));
    }

    // openssl makes a self-signed CA valid for two days. AddCaFile gives 0 for a missing file and
    // for a PEM block that does not decode. InstallExtraCa reads the path from the config setting
    // set here and reports the one certificate; the default CA list must then hold the system
    // certificates plus this one, so it adds rather than replaces.
    void extraCa()
    {
        QTemporaryDir dir;
        const QString pem = dir.filePath("ca.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                  dir.filePath("ca.key"), "-out", pem, "-days", "2", "-subj",
                                  "/CN=eKorvina test CA"});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);

        const int systemCount = QSslConfiguration::systemCaCertificates().size();
        QCOMPARE(TSslTrust::AddCaFile(dir.filePath("missing.pem")), 0);
        QFile garbage(dir.filePath("garbage.pem"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("-----BEGIN CERTIFICATE-----\nnonsense\n-----END CERTIFICATE-----\n");
        garbage.close();
        QCOMPARE(TSslTrust::AddCaFile(garbage.fileName()), 0);

        TAppConfig::Set("EKORVINA_EXTRA_CA_FILE", pem);
        QCOMPARE(TSslTrust::InstallExtraCa(), 1);
        TAppConfig::Reset();
        const QList<QSslCertificate> cas =
            QSslConfiguration::defaultConfiguration().caCertificates();
        QCOMPARE(cas.size(), systemCount + 1);
        QVERIFY(cas.contains(QSslCertificate::fromPath(pem).value(0)));
    }

    void instanceHandOver()
    {
        // With no first instance listening, SendRaise returns false.
        QVERIFY(!TInstanceServer::SendRaise(500));
        HandOver();
    }

    // A runtime folder deep enough that the usual name would not fit a local socket's address:
    // a shorter name there still lets a second start reach the first.
    void instanceHandOverFromDeepRuntimeFolder()
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir base;
        // The path is padded with 'r' to 70 characters, so the usual socket name under it would
        // pass the 108-byte limit of a Unix socket address.
        const QString deep = base.path() + "/" + QString(70 - base.path().size(), QLatin1Char('r'));
        QVERIFY(QDir().mkpath(deep));
        // Owner-only rights, since a runtime folder others may enter is not used (see
        // instanceFilesArePrivate).
        QVERIFY(
            QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
        const QString name = TInstanceServer::ServerName();
        HandOver();
        qputenv("XDG_RUNTIME_DIR", runtime);
        // ServerName was taken while XDG_RUNTIME_DIR pointed at the deep folder; it must stay
        // inside that folder and its encoded form must fit the socket address.
        QVERIFY2(name.startsWith(deep + "/"), qPrintable(name));
        QVERIFY(QFile::encodeName(name).size() < 108);
    }

    // The lock lies in the data folder, the socket where only the user can enter: a runtime
    // folder that others may enter is not used, and the data folder is taken instead.
    void instanceFilesArePrivate()
    {
        const QString data = PlatformExt->GetDataAppPath() + TAppConfig::AppId();
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir shared;
        // The flags 0x7777 give read, write and execute to owner, user, group and others, making
        // the folder one that others can enter.
        QVERIFY(QFile::setPermissions(shared.path(), QFile::Permissions(0x7777)));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared.path()));
        const QString fallback = TInstanceServer::ServerName();
        const QString lock = TInstanceServer::LockPath();
        qputenv("XDG_RUNTIME_DIR", runtime);
        QCOMPARE(fallback, data + "/instance.socket");
        QCOMPARE(lock, data + "/instance.lock");
        // The data folder may carry no rights beyond those of its owner.
        QCOMPARE(QFileInfo(data).permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                       QFile::WriteUser | QFile::ExeUser),
                 QFile::Permissions());
        // Nothing may have been created in the refused folder.
        QCOMPARE(QDir(shared.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
        const QString inRuntime = TInstanceServer::ServerName();
        // In the program's folder there, or beside it when that name would be too long.
        QVERIFY2(inRuntime.startsWith(QString::fromLocal8Bit(runtime) + "/" + TAppConfig::AppId() +
                                      "/instance-") ||
                     inRuntime.startsWith(QString::fromLocal8Bit(runtime) + "/ekorvina-"),
                 qPrintable(inRuntime));
        // LockPath does not depend on XDG_RUNTIME_DIR: it is the same after the value is restored.
        QCOMPARE(TInstanceServer::LockPath(), lock);
    }

private:
    // A first instance listens; a second start asks it to come forward and it hears.
    static void HandOver()
    {
        // SendRaise runs on a pool thread because it returns only when done, while spy.wait spins
        // this thread's event loop, which the server needs to accept the connection and emit
        // RaiseRequested. The result must be true, so the sender also saw the hand-over succeed.
        TInstanceServer server;
        QVERIFY(server.Listen());
        QSignalSpy spy(&server, &TInstanceServer::RaiseRequested);
        auto sent = QtConcurrent::run([] { return TInstanceServer::SendRaise(2000); });
        QVERIFY(spy.wait(3000));
        sent.waitForFinished();
        QVERIFY(sent.result());
    }

    // A missing file reads as no lines, so QTRY_COMPARE can poll before the stub first writes;
    // empty lines are dropped.
    static QStringList ReadLines(const QString& APath)
    {
        QFile file(APath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
