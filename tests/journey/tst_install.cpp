// Installing like a desktop program: `cmake --install` into a prefix puts the program, its
// launcher entry and its icon in place, and the installed program runs from any folder.
#include "JourneyFixture.h"

#include <QDirIterator>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QSvgRenderer>

using namespace journey;

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(FPrefix.isValid());
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start("cmake",
                      {"--install", QStringLiteral(EKV_BUILD_DIR), "--prefix", FPrefix.path()});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    }

    void filesInPlace()
    {
        const QFileInfo program(FPrefix.filePath("bin/ekorvina"));
        QVERIFY(program.isFile() && program.isExecutable());
        const QString icon =
            FPrefix.filePath("share/icons/hicolor/scalable/apps/" + TAppConfig::AppId() + ".svg");
        QSvgRenderer svg(icon);
        QVERIFY2(svg.isValid(), qPrintable(icon));
        // The theme's fixed sizes, drawn from the logo at build time.
        for (const int size : {16, 48, 512}) {
            const QString png =
                FPrefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size) +
                                 TAppConfig::AppId() + ".png");
            const QImage image(png);
            QCOMPARE(image.size(), QSize(size, size));
            // The logo's tile in the middle, transparent at the very corner.
            QVERIFY(qAlpha(image.pixel(size / 2, size / 2)) == 255);
            QVERIFY(qAlpha(image.pixel(0, 0)) == 0);
        }
        QVERIFY(QFileInfo::exists(
            FPrefix.filePath("share/metainfo/" + TAppConfig::AppId() + ".metainfo.xml")));
        QVERIFY(QFileInfo::exists(FPrefix.filePath("share/man/man1/ekorvina.1.gz")));

        // The web module in the program's library folder.
        QString module;
        QDirIterator it(FPrefix.path(), {"ekorvina-web.so"}, QDir::Files,
                        QDirIterator::Subdirectories);
        if (it.hasNext())
            module = it.next();
        QVERIFY2(module.contains("/lib") && module.endsWith("/ekorvina/ekorvina-web.so"),
                 qPrintable(module));

        // Beside it, the program that reads page texts for long searches; it runs from there.
        const QString helper = QFileInfo(module).absolutePath() + "/ekorvina-pdftext";
        QVERIFY2(QFileInfo(helper).isExecutable(), qPrintable(helper));
        const QString pdf = FPrefix.filePath("one.pdf");
        {
            QPdfWriter writer(pdf);
            QPainter painter(&writer);
            painter.drawText(100, 100, QStringLiteral("Hledané slovo"));
        }
        QProcess reader;
        reader.start(helper, {pdf, "1", "1"});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        const QByteArray frame = reader.readAllStandardOutput();
        QVERIFY(frame.startsWith(QByteArray("\x01\0\0\0", 4)));
        QVERIFY(QString::fromUtf16(reinterpret_cast<const char16_t*>(frame.constData() + 8),
                                   (frame.size() - 8) / 2)
                    .contains(QStringLiteral("Hledané slovo")));

        // No path of the build tree is left in the search path of what was installed.
        for (const QString& file : {program.filePath(), module, helper}) {
            QProcess readelf;
            readelf.start("readelf", {"-d", file});
            QVERIFY(readelf.waitForFinished(30000));
            QVERIFY2(!readelf.readAllStandardOutput().contains(EKV_BUILD_DIR), qPrintable(file));
        }
    }

    void launcherEntry()
    {
        const QString entry =
            FPrefix.filePath("share/applications/" + TAppConfig::AppId() + ".desktop");
        QFile file(entry);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(entry));
        QMap<QString, QString> keys;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const int eq = line.indexOf('=');
            if (eq > 0)
                keys.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        QCOMPARE(keys.value("Type"), QStringLiteral("Application"));
        QCOMPARE(keys.value("Name"), TAppConfig::AppName());
        QCOMPARE(keys.value("Icon"), TAppConfig::AppId());
        QCOMPARE(keys.value("Exec"), FPrefix.filePath("bin/ekorvina"));
        QVERIFY(!keys.value("Name[cs]", keys.value("GenericName[cs]")).isEmpty());

        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate (desktop-file-utils) is missing");
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {entry});
        QVERIFY(validate.waitForFinished(30000));
        const QByteArray out = validate.readAll();
        QVERIFY2(validate.exitCode() == 0 && !out.contains("error"), out.constData());
    }

    // Started as the launcher would, from a folder that has nothing to do with it.
    void runsFromAnyFolder()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        TClient client(home.path());
        client.UseNoService();
        QVERIFY(client.Start(FPrefix.filePath("bin/ekorvina"), QStringLiteral("/")));
        QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
        QCOMPARE(client.Probe().Widget("frmMain")["windowTitle"].toString(), TAppConfig::AppName());
        QVERIFY(QFileInfo::exists(client.DbPath()));
        // The readers and the browser, loaded on first use, come from the installed module.
        QVERIFY2(client.Probe().Ask({{"cmd", "webmodule"}})["loaded"].toBool(),
                 qPrintable(client.Stderr()));
        QVERIFY(client.Probe().Ask({{"cmd", "close"}, {"path", "frmMain"}})["ok"].toBool());
        QVERIFY(client.WaitEnded(30000));
        QCOMPARE(client.ExitCode(), 0);
    }

private:
    QTemporaryDir FPrefix;
};

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
