// Restart and fault drills on the real program under a real X server: killed during a catalogue
// synchronisation, started without the service.
#include "JourneyFixture.h"

#include <QFileInfo>

using namespace journey;

namespace {

qint64 FileSize(const QString& APath)
{
    return QFileInfo(APath).size();
}

} // namespace

class TestDrills : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs under an X server");
    }

    // SIGKILL while a large catalogue is being written: the database passes its check, the
    // next start shows the library and completes the synchronisation.
    void killedDuringCatalogueSync()
    {
        TService service;
        QVERIFY2(service.Start(BuildPath("journey/service-large"), Extra),
                 qPrintable(service.Output()));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        TClient client(home.path());
        client.UseService(service);
        QVERIFY(client.Start());
        QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
        // The synchronisation writes megabytes; the start's own writes are a few pages.
        const QString wal = client.DbPath() + "-wal";
        const qint64 base = FileSize(wal);
        QVERIFY2(WaitFor([&] { return FileSize(wal) > base + 512 * 1024; }, 120000),
                 qPrintable(QString::number(FileSize(wal))));
        const qint64 walAtKill = FileSize(wal);
        client.Kill();
        QCOMPARE(client.ExitStatus(), QProcess::CrashExit);

        // Killed inside the write: nothing of it was committed.
        QCOMPARE(client.DbScalar("PRAGMA quick_check").toString(), QStringLiteral("ok"));
        const int booksAfterKill = client.DbScalar("SELECT count(*) FROM book").toInt();
        QVERIFY2(booksAfterKill < Extra,
                 qPrintable(QStringLiteral("%1 rows; wal %2").arg(booksAfterKill).arg(walAtKill)));

        QVERIFY(client.Start());
        QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
        TProbe& probe = client.Probe();
        QCOMPARE(probe.Library()["matched"].toInt(), booksAfterKill);
        QVERIFY(!probe.Library()["countText"].toString().isEmpty());
        QVERIFY(OnlyMainWindow(probe));
        // The interrupted synchronisation is done again, in full.
        QVERIFY2(WaitFor([&] { return probe.Library()["matched"].toInt() > Extra; }, 180000),
                 qPrintable(QJsonDocument(probe.Library()).toJson()));
        QVERIFY(OnlyMainWindow(probe));
        QVERIFY(probe.Ask({{"cmd", "close"}, {"path", "frmMain"}})["ok"].toBool());
        QVERIFY(client.WaitEnded(60000));
        QCOMPARE(client.ExitCode(), 0);
        QCOMPARE(client.DbScalar("PRAGMA quick_check").toString(), QStringLiteral("ok"));
    }

    // Without the service the local library shows, no error comes up, the sign-in button hides.
    void serviceUnreachableAtStart()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        int books = 0;
        {
            TService service;
            QVERIFY2(service.Start(BuildPath("journey/service")), qPrintable(service.Output()));
            TClient client(home.path());
            client.UseService(service);
            QVERIFY(client.Start());
            QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
            QVERIFY(
                WaitFor([&] { return client.Probe().Library()["matched"].toInt() > 20; }, 30000));
            QVERIFY(
                WaitFor([&] { return client.Probe().Library()["loginVisible"].toBool(); }, 30000));
            books = client.Probe().Library()["matched"].toInt();
            QVERIFY(client.Probe().Ask({{"cmd", "close"}, {"path", "frmMain"}})["ok"].toBool());
            QVERIFY(client.WaitEnded(30000));
        }

        TClient client(home.path());
        client.UseNoService();
        QVERIFY(client.Start());
        QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
        TProbe& probe = client.Probe();
        QCOMPARE(probe.Library()["matched"].toInt(), books);
        QVERIFY(WaitFor(
            [&] {
                const QJsonObject lib = probe.Library();
                return !lib["loginVisible"].toBool() && lib["aboutVisible"].toBool();
            },
            30000));
        // Every background job has failed by now (refused connections fail at once); none of
        // them may have brought up an error.
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 3000) {
            QVERIFY2(OnlyMainWindow(probe), qPrintable(QJsonDocument(probe.Windows()).toJson()));
            QTest::qWait(100);
        }
        QCOMPARE(probe.Library()["matched"].toInt(), books);
        QCOMPARE(probe.Library()["countText"].toString(),
                 QStringLiteral("Celkem je k dispozici %1 publikací").arg(books));
        TShots shots("drill-screenshots");
        QVERIFY(shots.Take(probe, "service-unreachable"));
    }

private:
    static constexpr int Extra = 50000;

    static bool OnlyMainWindow(TProbe& AProbe)
    {
        const QJsonArray windows = AProbe.Windows();
        return windows.size() == 1 && windows[0].toObject()["objectName"] == "frmMain";
    }
};

QTEST_MAIN(TestDrills)
#include "tst_drills.moc"
