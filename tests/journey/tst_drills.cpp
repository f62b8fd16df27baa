// Restart and fault drills on the real program under a real X server: killed during a catalogue
// synchronisation, an unpacking, an update or the indexing of the downloaded text, started
// without the service.
#include "JourneyFixture.h"

#include "ServiceSimulator.h"
#include "fulltext/FtIndex.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>

#include <algorithm>

#include <sys/mount.h>

using namespace journey;

namespace {

qint64 FileSize(const QString& APath)
{
    return QFileInfo(APath).size();
}

int FilesBelow(const QString& APath)
{
    int n = 0;
    for (QDirIterator it(APath, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++n;
    return n;
}

QByteArray RandomBytes(int ASize)
{
    QByteArray b(ASize, Qt::Uninitialized);
    QRandomGenerator gen(ASize);
    gen.fillRange(reinterpret_cast<quint32*>(b.data()), ASize / 4);
    return b;
}

// A web book of many files, large enough that unpacking it takes a while: made once, kept.
QString BigPackage(int AFiles)
{
    const QString zip = BuildPath(QStringLiteral("journey/bigbook-%1.zip").arg(AFiles));
    if (QFileInfo::exists(zip))
        return zip;
    const QString src = BuildPath("journey/bigbook-src");
    QDir(src).removeRecursively();
    QDir().mkpath(src + "/pages");
    QFile index(src + "/index.html");
    if (!index.open(QIODevice::WriteOnly))
        return {};
    index.write("<!DOCTYPE html><html><body><h1>Velká kniha</h1></body></html>");
    index.close();
    for (int i = 0; i < AFiles; ++i) {
        QFile f(src + QStringLiteral("/pages/%1.bin").arg(i));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(RandomBytes(4 * 1024 + i % 1024));
    }
    QProcess p;
    p.setWorkingDirectory(src);
    p.start("zip", {"-q", "-r", zip + ".part", "."});
    if (!p.waitForFinished(300000) || p.exitCode() != 0 || !QFile::rename(zip + ".part", zip))
        return {};
    QDir(src).removeRecursively();
    return zip;
}

// Every file and folder below ARoot with a digest of what it holds.
QMap<QString, QByteArray> Tree(const QString& ARoot)
{
    QMap<QString, QByteArray> out;
    for (QDirIterator it(ARoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        const QString rel = QDir(ARoot).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            out[rel] = "dir";
            continue;
        }
        QFile f(path);
        out[rel] = f.open(QIODevice::ReadOnly)
                       ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex()
                       : QByteArray("unreadable");
    }
    return out;
}

// Version AVersion ('A' or 'B') of a web book: every shared file differs between the two and
// each has files of its own. Made once and kept, with its sources (ASources) to compare with.
QString VersionPackage(char AVersion, QString* ASources)
{
    const QString src = BuildPath(QStringLiteral("journey/versionbook-%1").arg(QChar(AVersion)));
    const QString zip = src + ".zip";
    *ASources = src;
    if (QFileInfo::exists(zip))
        return zip;
    QDir(src).removeRecursively();
    QDir().mkpath(src + "/pages");
    QDir().mkpath(src + QStringLiteral("/only-%1").arg(QChar(AVersion)));
    const auto write = [](const QString& APath, const QByteArray& AData) {
        QFile f(APath);
        return f.open(QIODevice::WriteOnly) && f.write(AData) == AData.size();
    };
    if (!write(src + "/index.html", QByteArray("<!DOCTYPE html><html><body><h1>Verze ") + AVersion +
                                        "</h1></body></html>"))
        return {};
    for (int i = 0; i < 2000; ++i) {
        QByteArray page(4096 + 4 * (i % 256), Qt::Uninitialized);
        QRandomGenerator gen(quint32(i * 2 + (AVersion - 'A')));
        gen.fillRange(reinterpret_cast<quint32*>(page.data()), page.size() / 4);
        if (!write(src + QStringLiteral("/pages/%1.bin").arg(i), page) ||
            (i % 10 == 0 &&
             !write(src + QStringLiteral("/only-%1/%2.txt").arg(QChar(AVersion)).arg(i),
                    QByteArray(64, AVersion))))
            return {};
    }
    QProcess p;
    p.setWorkingDirectory(src);
    p.start("zip", {"-q", "-r", zip + ".part", "."});
    if (!p.waitForFinished(300000) || p.exitCode() != 0 || !QFile::rename(zip + ".part", zip))
        return {};
    return zip;
}

// The simulator inside the test, with the demo catalogue.
struct TInProcService
{
    TServiceSimulator Sim;
    bool Start()
    {
        TSimStartOptions options;
        options.DataDir = BuildPath("journey/service-inproc");
        options.PublicHost = "localhost";
        return Sim.Start(options) && Sim.LoadDemoCatalogue(0);
    }
    // A free publication of AFormat made from the first demo one of that family.
    TSimPublication AddFree(int AId, int AFormat, const QString& AName, const QString& AFile)
    {
        TSimPublication p;
        for (const TSimPublication& d : Sim.Publications())
            if (!d.IsDemo && (d.Format >= 10) == (AFormat >= 10)) {
                p = d;
                break;
            }
        p.Id = AId;
        p.Format = AFormat;
        p.Name = AName;
        p.IsFree = true;
        p.LoginRequired = false;
        p.DemoPublicationId = 0;
        p.Translations = {};
        p.TranslatedCoverPaths.clear();
        p.Tags = {"cvičná"};
        p.FilePath = AFile;
        p.FileSize.reset();
        p.CoverPath = QFileInfo(p.CoverPath).dir().filePath(QStringLiteral("%1.png").arg(AId));
        p.CoverColor = QColor(0x40, 0x70, 0xA0);
        Sim.AddPublication(p);
        return p;
    }
    void Use(TClient& AClient) { AClient.UseService(Sim.BaseUrl(), Sim.CaFile(), Sim.PlainPort()); }
};

QJsonObject TileOf(TProbe& AProbe, int AId)
{
    for (const QJsonValue& t : AProbe.Library()["shown"].toArray())
        if (t["id"].toInt() == AId)
            return t.toObject();
    return {};
}

// The library narrowed to AText, and a command of AId's menu (through the probe: the menu's
// place on the screen is not what these drills are about).
bool RunCommand(TProbe& AProbe, const QString& AText, int AId, const char* AAction,
                QJsonArray* AActions = nullptr)
{
    if (AProbe.Library()["search"].toString() != AText) {
        if (!AProbe.Ask({{"cmd", "focus"}, {"path", "frmMain/edtSearch"}})["ok"].toBool() ||
            !AProbe.Ask({{"cmd", "keys"}, {"path", "frmMain/edtSearch"}, {"text", AText}})["ok"]
                 .toBool())
            return false;
    }
    if (!WaitFor([&] { return !TileOf(AProbe, AId).isEmpty(); }, 10000))
        return false;
    // The tile's menu is opened until it offers the command: a change the database already
    // holds (a new version after a refresh) reaches the tile a moment later.
    const auto offered = [&] {
        const QJsonObject cell = TileOf(AProbe, AId)["cell"].toObject();
        if (!AProbe
                 .Ask({{"cmd", "click"},
                       {"path", "frmMain/VertScrollBox1/qt_scrollarea_viewport"},
                       {"x", cell["x"].toInt() + cell["w"].toInt() / 2},
                       {"y", cell["y"].toInt() + cell["h"].toInt() / 2},
                       {"button", "right"}})["ok"]
                 .toBool() ||
            !WaitFor([&] { return AProbe.IsShown("PopupMenu1"); }, 5000))
            return false;
        const QJsonArray actions = AProbe.Widget("PopupMenu1")["actions"].toArray();
        for (const QJsonValue& a : actions)
            if (a["objectName"] == QLatin1String(AAction) && a["visible"].toBool()) {
                if (AActions)
                    *AActions = actions;
                return true;
            }
        AProbe.Ask({{"cmd", "close"}, {"path", "PopupMenu1"}});
        WaitFor([&] { return !AProbe.IsShown("PopupMenu1"); }, 5000);
        return false;
    };
    if (!WaitFor(offered, 30000))
        return false;
    return AProbe.Ask({{"cmd", "trigger"}, {"path", "PopupMenu1"}, {"action", AAction}})["ok"]
        .toBool();
}

bool Confirm(TProbe& AProbe)
{
    return WaitFor([&] { return AProbe.IsShown("frmAlert/btnYes"); }, 10000) &&
           AProbe.Click("frmAlert/btnYes");
}

int DVersion(TClient& AClient, int AId)
{
    return AClient.DbScalar(QStringLiteral("SELECT dversion FROM book WHERE id = %1").arg(AId))
        .toInt();
}

// A PDF of APages pages of text, each with AWord on it: made once, kept.
QString TextPdf(int APages, const QString& AWord)
{
    const QString file = BuildPath(QStringLiteral("journey/text-%1-%2.pdf").arg(AWord).arg(APages));
    if (QFileInfo::exists(file))
        return file;
    {
        QPdfWriter writer(file + ".part");
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(9);
        painter.setFont(font);
        for (int page = 1; page <= APages; ++page) {
            if (page > 1)
                writer.newPage();
            for (int line = 0; line < 40; ++line)
                painter.drawText(30, 40 + line * 18,
                                 QStringLiteral("%1 strana %2 řádek %3: Fourierova transformace "
                                                "převádí signál z časové do frekvenční oblasti.")
                                     .arg(AWord)
                                     .arg(page)
                                     .arg(line));
        }
    }
    return QFile::rename(file + ".part", file) ? file : QString();
}

// CPU time in clock ticks of the page-text program that AParent runs, -1 while none runs.
qint64 PdfTextTicks(qint64 AParent)
{
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f("/proc/" + pid + "/stat");
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // After the name: state, parent, ..., user time (the 12th) and system time.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 13 ||
            !stat.mid(open + 1, close - open - 1).startsWith("ekorvina-pdf") ||
            fields[1].toLongLong() != AParent)
            continue;
        return fields[11].toLongLong() + fields[12].toLongLong();
    }
    return -1;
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
        // EKV_DRILL_PUBLICATIONS runs it at another scale; the waits grow with it. A million
        // takes longer than the test library's five minutes a test: raise QTEST_FUNCTION_TIMEOUT.
        const int extra = qEnvironmentVariableIsSet("EKV_DRILL_PUBLICATIONS")
                              ? qEnvironmentVariableIntValue("EKV_DRILL_PUBLICATIONS")
                              : Extra;
        QVERIFY(extra > 0);
        const int scale = std::max(1, extra / Extra);
        TService service;
        QVERIFY2(service.Start(BuildPath("journey/service-large"), extra),
                 qPrintable(service.Output()));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        TClient client(home.path());
        client.UseService(service);
        QVERIFY2(client.Start(), qPrintable(client.Stderr()));
        QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
        // The synchronisation writes megabytes; the start's own writes are a few pages.
        const QString wal = client.DbPath() + "-wal";
        const qint64 base = FileSize(wal);
        QVERIFY2(WaitFor([&] { return FileSize(wal) > base + 512 * 1024; }, 120000 * scale),
                 qPrintable(QString::number(FileSize(wal))));
        const qint64 walAtKill = FileSize(wal);
        client.Kill();
        QCOMPARE(client.ExitStatus(), QProcess::CrashExit);

        // Killed between or inside the steps of the write: the steps committed are whole, every
        // row written with its category links.
        QCOMPARE(client.DbScalar("PRAGMA quick_check").toString(), QStringLiteral("ok"));
        const int booksAfterKill = client.DbScalar("SELECT count(*) FROM book").toInt();
        QVERIFY2(booksAfterKill < extra,
                 qPrintable(QStringLiteral("%1 rows; wal %2").arg(booksAfterKill).arg(walAtKill)));
        QCOMPARE(client
                     .DbScalar("SELECT count(*) FROM book WHERE id > 10000 AND NOT EXISTS "
                               "(SELECT 1 FROM bookcat WHERE idbook = book.id)")
                     .toInt(),
                 0);

        QVERIFY2(client.Start(), qPrintable(client.Stderr()));
        QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
        TProbe& probe = client.Probe();
        // The library shows what the steps wrote (and the new run's steps as they come).
        if (booksAfterKill > 0)
            QVERIFY(WaitFor([&] { return probe.Library()["matched"].toInt() > 0; }, 30000 * scale));
        QVERIFY(!probe.Library()["countText"].toString().isEmpty());
        QVERIFY(OnlyMainWindow(probe));
        // The interrupted synchronisation is done again, in full.
        QVERIFY2(
            WaitFor([&] { return probe.Library()["matched"].toInt() > extra; }, 180000 * scale),
            qPrintable(QJsonDocument(probe.Library()).toJson()));
        QVERIFY(OnlyMainWindow(probe));
        QVERIFY(probe.Ask({{"cmd", "close"}, {"path", "frmMain"}})["ok"].toBool());
        QVERIFY(client.WaitEnded(60000 * scale));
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
            QVERIFY2(client.Start(), qPrintable(client.Stderr()));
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
        QVERIFY2(client.Start(), qPrintable(client.Stderr()));
        QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
        TProbe& probe = client.Probe();
        // More than a screen: the first screen at once, the rest and the count a moment later.
        QVERIFY(WaitFor([&] { return !probe.Library()["partial"].toBool(); }, 30000));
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

    // SIGKILL while a web book is being unpacked: the next start does not take it for
    // downloaded, and it can be downloaded again.
    void killedDuringPackageExtraction()
    {
        const QString zip = BigPackage(Entries - 1);
        QVERIFY(!zip.isEmpty());
        TInProcService service;
        QVERIFY2(service.Start(), qPrintable(service.Sim.ErrorString()));
        const TSimPublication book = service.AddFree(9101, 10, "Velká webová kniha", zip);
        QTemporaryDir home;
        TClient client(home.path());
        service.Use(client);
        QVERIFY2(client.Start(), qPrintable(client.Stderr()));
        QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
        TProbe& probe = client.Probe();
        QVERIFY(RunCommand(probe, "Velká webová", book.Id, "miDownload"));
        QVERIFY(Confirm(probe));
        // The unpacking is under way: its files appear below the books folder (the download
        // itself is one file there).
        const QString books = client.DataPath() + "/books";
        QVERIFY2(WaitFor([&] { return FilesBelow(books) > 100; }, 120000),
                 qPrintable(QJsonDocument(probe.Windows()).toJson(QJsonDocument::Compact)));
        const QJsonArray progress =
            probe.Library()["progressHistory"].toObject()[QString::number(book.Id)].toArray();
        const int entries = Entries;
        client.Kill();
        QCOMPARE(DVersion(client, book.Id), 0);
        const int unpacked = FilesBelow(client.DataPath() + "/books");
        // Inside the unpacking: some files written, not all.
        QVERIFY2(unpacked > 100 && unpacked < entries, qPrintable(QString::number(unpacked)));
        QCOMPARE(client.DbScalar("PRAGMA quick_check").toString(), QStringLiteral("ok"));
        const auto staging = [&] {
            return QDir(books).entryList({".staging-*"}, QDir::AllEntries | QDir::Hidden);
        };
        QCOMPARE(staging().size(), 1); // the package was being unpacked there

        QVERIFY2(client.Start(), qPrintable(client.Stderr()));
        QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
        // What the killed unpacking left is cleared away.
        QVERIFY(WaitFor([&] { return staging().isEmpty(); }, 30000));
        // Offered for download again, not for reading.
        QJsonArray actions;
        QVERIFY(RunCommand(probe, "Velká webová", book.Id, "miDownload", &actions));
        for (const QJsonValue& a : actions)
            if (a["objectName"] == "miRead" || a["objectName"] == "miRemove")
                QVERIFY2(!a["visible"].toBool(), qPrintable(a["objectName"].toString()));
        QCOMPARE(DVersion(client, book.Id), 0);
        QVERIFY(Confirm(probe));
        QVERIFY(WaitFor([&] { return DVersion(client, book.Id) > 0; }, 120000));
        const QString folder = client.DataPath() + QStringLiteral("/books/%1").arg(book.Id);
        QVERIFY(QFileInfo::exists(folder + "/index.html"));
        QCOMPARE(FilesBelow(folder), entries);
        qInfo("after the kill at %d %%: %d of %d files below books/",
              progress.isEmpty() ? -1 : progress.last().toInt(), unpacked, entries);
    }

    // SIGKILL at 20 random moments of a web book's update: each next start finds the whole
    // earlier or the whole new version (with the files an update keeps), and the reader opens it.
    void killedDuringPackageUpdate()
    {
        QString sources[2];
        const QString zips[2] = {VersionPackage('A', &sources[0]),
                                 VersionPackage('B', &sources[1])};
        QVERIFY(!zips[0].isEmpty() && !zips[1].isEmpty());
        TInProcService service;
        QVERIFY2(service.Start(), qPrintable(service.Sim.ErrorString()));
        TSimPublication book = service.AddFree(9103, 10, "Dvojí webová kniha", zips[0]);
        QTemporaryDir home;
        TClient client(home.path());
        service.Use(client);
        QVERIFY2(client.Start(), qPrintable(client.Stderr()));
        QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
        const QString books = client.DataPath() + "/books";
        const QString folder = books + QStringLiteral("/%1").arg(book.Id);
        QVERIFY(RunCommand(client.Probe(), "Dvojí", book.Id, "miDownload"));
        QVERIFY(Confirm(client.Probe()));
        QVERIFY(WaitFor([&] { return DVersion(client, book.Id) == 1; }, 120000));

        // The next version on the service, the other package than the one in place; the
        // update is started and the time it takes measured.
        const auto offerUpdate = [&](int AVersion) {
            const int other =
                Tree(folder).value("index.html") == Tree(sources[0]).value("index.html") ? 1 : 0;
            book.Version = AVersion;
            book.FilePath = zips[other];
            book.FileSize.reset();
            service.Sim.AddPublication(book);
            TProbe& probe = client.Probe();
            return probe.Click("frmMain/kvbRefresh") &&
                   WaitFor(
                       [&] {
                           return client
                                      .DbScalar(
                                          QStringLiteral("SELECT version FROM book WHERE id = %1")
                                              .arg(book.Id))
                                      .toInt() == AVersion;
                       },
                       30000) &&
                   RunCommand(probe, "Dvojí", book.Id, "miUpdate") && Confirm(probe);
        };
        // How long an update takes until the new version is in place.
        QElapsedTimer timer;
        QVERIFY(offerUpdate(2));
        timer.start();
        const QByteArray newIndex = book.FilePath == zips[0] ? "Verze A" : "Verze B";
        QVERIFY(WaitFor(
            [&] {
                QFile index(folder + "/index.html");
                return index.open(QIODevice::ReadOnly) && index.readAll().contains(newIndex);
            },
            120000));
        const qint64 whole = timer.elapsed();
        QVERIFY(WaitFor([&] { return DVersion(client, book.Id) == 2; }, 120000));

        int outcomes[2] = {0, 0};
        for (int i = 0; i < 20; ++i) {
            const int version = 3 + i;
            const QMap<QString, QByteArray> before = Tree(folder);
            QVERIFY(offerUpdate(version));
            const QString zipSources = book.FilePath == zips[0] ? sources[0] : sources[1];
            QMap<QString, QByteArray> after = before;
            const QMap<QString, QByteArray> package = Tree(zipSources);
            for (auto it = package.cbegin(); it != package.cend(); ++it)
                after[it.key()] = it.value();
            const qint64 killAt = QRandomGenerator::global()->bounded(whole * 11 / 10 + 1);
            QElapsedTimer since;
            since.start();
            WaitFor([&] { return since.elapsed() >= killAt; }, int(killAt) + 1000);
            client.Kill();

            QVERIFY2(client.Start(), qPrintable(client.Stderr()));
            QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
            QVERIFY(WaitFor(
                [&] {
                    return QDir(books)
                               .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                               .size() == 1;
                },
                30000));
            const QMap<QString, QByteArray> now = Tree(folder);
            QVERIFY2(now == before || now == after,
                     qPrintable(QStringLiteral("killed at %1 of %2 ms: %3 entries, old %4, new %5")
                                    .arg(killAt)
                                    .arg(whole)
                                    .arg(now.size())
                                    .arg(before.size())
                                    .arg(after.size())));
            ++outcomes[now == after ? 1 : 0];
            // Still offered for reading, and the reader shows the version in place.
            TProbe& probe = client.Probe();
            QVERIFY(DVersion(client, book.Id) > 0);
            QVERIFY(RunCommand(probe, "Dvojí", book.Id, "miRead"));
            const QString reader = QStringLiteral("readerForm%1").arg(book.Id);
            const QString expected = now.value("index.html") == Tree(sources[0]).value("index.html")
                                         ? QStringLiteral("Verze A")
                                         : QStringLiteral("Verze B");
            QString text;
            QVERIFY2(
                WaitFor(
                    [&] {
                        text = probe.Ask({{"cmd", "webtext"}, {"path", reader}})["text"].toString();
                        return text.contains(expected);
                    },
                    30000),
                qPrintable(text));
            QVERIFY(probe.Ask({{"cmd", "close"}, {"path", reader}})["ok"].toBool());
            QVERIFY(WaitFor([&] { return !probe.IsShown(reader); }, 10000));
        }
        qInfo("update of %lld ms killed 20 times: %d earlier, %d new version", whole, outcomes[0],
              outcomes[1]);
    }

    // SIGKILL while a downloaded book's text is being indexed: the index passes its check and
    // holds only whole books; the next start indexes the interrupted one in full.
    void killedDuringIndexing()
    {
        constexpr int SmallPages = 30;
        constexpr int LargePages = 1000;
        const QString smallPdf = TextPdf(SmallPages, "malinký");
        const QString largePdf = TextPdf(LargePages, "obrovský");
        QVERIFY(!smallPdf.isEmpty() && !largePdf.isEmpty());
        TInProcService service;
        QVERIFY2(service.Start(), qPrintable(service.Sim.ErrorString()));
        const TSimPublication small = service.AddFree(9104, 4, "Útlá skripta", smallPdf);
        const TSimPublication large = service.AddFree(9105, 4, "Tlustá skripta", largePdf);
        QTemporaryDir home;
        TClient client(home.path());
        service.Use(client);
        QVERIFY2(client.Start(), qPrintable(client.Stderr()));
        QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
        TProbe& probe = client.Probe();
        const QString indexFile = TFtIndex::FileIn(client.DataPath() + "/");
        const auto books = [&] {
            try {
                return TFtIndex(indexFile, TAppConfig::DbPassword()).Books();
            } catch (const TSqlError& e) {
                qWarning("index: %s", qPrintable(e.Message()));
                return QHash<int, TFtBookState>();
            }
        };

        // The small book indexed whole first.
        QVERIFY(RunCommand(probe, "skripta", small.Id, "miDownload"));
        QVERIFY(Confirm(probe));
        QVERIFY(WaitFor([&] { return DVersion(client, small.Id) == 1; }, 60000));
        QVERIFY2(WaitFor(
                     [&] {
                         return QFileInfo::exists(indexFile) &&
                                books().value(small.Id).Parts == SmallPages;
                     },
                     120000),
                 qPrintable(client.Stderr()));
        // The large one's pages are being read: killed a second of work into it.
        QVERIFY(RunCommand(probe, "skripta", large.Id, "miDownload"));
        QVERIFY(Confirm(probe));
        QVERIFY(WaitFor([&] { return DVersion(client, large.Id) == 1; }, 60000));
        QVERIFY2(WaitFor([&] { return PdfTextTicks(client.Pid()) >= 100; }, 120000),
                 qPrintable(client.Stderr()));
        client.Kill();
        QCOMPARE(client.ExitStatus(), QProcess::CrashExit);
        {
            TFtIndex index(indexFile, TAppConfig::DbPassword());
            QCOMPARE(index.Check(), QStringLiteral("ok"));
            const QHash<int, TFtBookState> atKill = index.Books();
            QCOMPARE(atKill.keys(), QList<int>{small.Id});
            QCOMPARE(atKill.value(small.Id).Parts, SmallPages);
            QCOMPARE(index.Db().Scalar("SELECT count(*) FROM ftpart").toInt(), SmallPages);
            QCOMPARE(index.Search("obrovský").size(), 0);
        }

        // The next start resumes: the large book is indexed in full, the small one kept.
        QVERIFY2(client.Start(), qPrintable(client.Stderr()));
        QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
        QVERIFY2(WaitFor([&] { return books().value(large.Id).Parts == LargePages; }, 300000),
                 qPrintable(client.Stderr()));
        QVERIFY(client.Probe().Ask({{"cmd", "close"}, {"path", "frmMain"}})["ok"].toBool());
        QVERIFY(client.WaitEnded(60000));
        QCOMPARE(client.ExitCode(), 0);
        TFtIndex index(indexFile, TAppConfig::DbPassword());
        QCOMPARE(index.Check(), QStringLiteral("ok"));
        QCOMPARE(index.Books().size(), 2);
        QCOMPARE(index.Books().value(small.Id).Parts, SmallPages);
        QCOMPARE(index.Db().Scalar("SELECT count(*) FROM ftpart").toInt(), SmallPages + LargePages);
        TFtQueryLimits limits;
        limits.HitsPerGroup = 1;
        const QList<TFtGroup> found = index.Search("obrovský \"frekvenční oblasti\"", limits);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].BookId, large.Id);
        QCOMPARE(found[0].HitCount, LargePages);
    }

    // The disk fills up during an update: the download fails with its message and the
    // earlier version stays. The data folder lies on a small tmpfs.
    void diskFullDuringDownload()
    {
        QTemporaryDir home;
        const QString small = home.filePath("small");
        QVERIFY(QDir().mkpath(small));
        if (mount("tmpfs", small.toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                  "size=6m") != 0)
            QSKIP("no tmpfs can be mounted here (needs root)");
        struct TUnmount
        {
            QString Path;
            ~TUnmount() { umount2(Path.toLocal8Bit().constData(), MNT_DETACH); }
        } unmount{small};

        TInProcService service;
        QVERIFY2(service.Start(), qPrintable(service.Sim.ErrorString()));
        QString firstPdf;
        for (const TSimPublication& p : service.Sim.Publications())
            if (p.Format == 4 && QFileInfo(p.FilePath).size() < 200000) {
                firstPdf = p.FilePath;
                break;
            }
        TSimPublication book = service.AddFree(9102, 4, "Cvičná příručka", firstPdf);
        TClient client(home.path());
        client.SetDataHome(small);
        service.Use(client);
        QVERIFY2(client.Start(), qPrintable(client.Stderr()));
        QVERIFY2(client.WaitPainted(), qPrintable(client.Stderr()));
        TProbe& probe = client.Probe();
        QVERIFY(RunCommand(probe, "Cvičná", book.Id, "miDownload"));
        QVERIFY(Confirm(probe));
        QVERIFY(WaitFor([&] { return DVersion(client, book.Id) == 1; }, 60000));
        const QString file = client.DataPath() + QStringLiteral("/books/%1/%1.pdf").arg(book.Id);
        QFile earlier(file);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        const QByteArray before = earlier.readAll();
        earlier.close();

        // Version 2 is larger than the disk, and the catalogue does not say so.
        const QString big = BuildPath("journey/big-update.pdf");
        {
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
            f.write(RandomBytes(12 << 20));
        }
        book.Version = 2;
        book.FilePath = big;
        book.FileSize = 1000;
        service.Sim.AddPublication(book);
        QVERIFY(probe.Click("frmMain/kvbRefresh"));
        QVERIFY(WaitFor(
            [&] {
                return client
                           .DbScalar(QStringLiteral("SELECT version FROM book WHERE id = %1")
                                         .arg(book.Id))
                           .toInt() == 2;
            },
            30000));
        QVERIFY(RunCommand(probe, "Cvičná", book.Id, "miUpdate"));
        QVERIFY(Confirm(probe));
        QVERIFY2(WaitFor([&] { return probe.IsShown("frmAlert/lblText"); }, 60000),
                 qPrintable(QJsonDocument(probe.Windows()).toJson()));
        QCOMPARE(probe.Widget("frmAlert")["windowTitle"].toString(), QStringLiteral("Chyba"));
        QCOMPARE(probe.Widget("frmAlert/lblText")["text"].toString(),
                 QStringLiteral("Publikace se nedá stáhnout."));
        TShots shots("drill-screenshots");
        QVERIFY(shots.Take(probe, "disk-full"));
        QVERIFY(probe.Click("frmAlert/btnOK"));
        QVERIFY(WaitFor([&] { return !probe.IsShown("frmAlert"); }, 5000));
        QCOMPARE(DVersion(client, book.Id), 1);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), before);
        QVERIFY(probe.Ask({{"cmd", "close"}, {"path", "frmMain"}})["ok"].toBool());
        QVERIFY(client.WaitEnded(30000));
    }

private:
    static constexpr int Extra = 50000;
    static constexpr int Entries = 20001;

    static bool OnlyMainWindow(TProbe& AProbe)
    {
        const QJsonArray windows = AProbe.Windows();
        return windows.size() == 1 && windows[0].toObject()["objectName"] == "frmMain";
    }
};

QTEST_MAIN(TestDrills)
#include "tst_drills.moc"
