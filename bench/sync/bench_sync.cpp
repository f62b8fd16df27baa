// Catalogue synchronisation of 10,000, 50,000 and 100,000 publications served by the simulator
// on loopback, against two baselines run in the same process:
//   (a) inserting the same rows into a fresh keyed database, one transaction, one prepared
//       statement;
//   (b) QJsonDocument::fromJson of the same answer and reading every member.
// Prints parse, database and total times and their ratios; and how long the UI thread waited
// at most while the job ran (a timer on the main thread reading one row of the book table and
// writing a user default, as a click does).
//
// BENCH_SYNC_ROUNDS sets how many fresh processes time the reading alone (default 5; 0 skips it,
// which saves minutes at a million).
//
//   bench_sync [count ...]
#include "../../tools/service/ServiceSimulator.h"
#include "app/core/SslTrust.h"
#include "net/CatalogueSync.h"
#include "net/GetBooksThread.h"
#include "net/JobThread.h"
#include "net/RESTClient.h"
#include "net/RESTRequest.h"
#include "net/ServiceApi.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The "publications" answer for ACount publications, written out directly (the simulator's
// own catalogue is built for realism, not for 100,000 entries).
QByteArray Catalogue(int ACount)
{
    QByteArray body = R"({"status":"ok","data":[)";
    body.reserve(qsizetype(ACount) * 800);
    for (int id = 1; id <= ACount; ++id) {
        if (id > 1)
            body += ',';
        body +=
            QStringLiteral(
                R"({"hiddenForWindowsDesktop":false,"id":%1,"version":%2,"format":%3,)"
                R"("link":"https://127.0.0.1/download/%1.pdf","cover":"https://127.0.0.1/covers/%1.png",)"
                R"("name":"Publikace číslo %1","categoryId":%4,"encrypted":false,"isFree":%5,)"
                R"("approved":true,"loginRequired":false,"accessAllowed":%5,)"
                R"("accessAllowedOnDevice":%5,"fileSize":%6,)"
                R"("annotation":"Anotace publikace %1, která má několik vět textu.",)"
                R"("author":"Autor %7","publisher":"Nakladatelství %8","year":"%9",)")
                .arg(id)
                .arg(1 + id % 3)
                .arg(id % 2 ? 4 : 10)
                .arg(id % 20)
                .arg(id % 5 == 0 ? "true" : "false")
                .arg(100000 + id)
                .arg(id % 300)
                .arg(id % 40)
                .arg(1990 + id % 30)
                .toUtf8();
        body += QStringLiteral(
                    R"("isbnIos":"978-80-%1","lastupdate":%2,"category":"Kategorie %3",)"
                    R"("demoPublicationId":null,"price":%4,"isDemo":false,"translations":null,)"
                    R"("tags":["tag%5","obor%6"],"showInCategories":[%3]})")
                    .arg(id)
                    .arg(1528000000 + id)
                    .arg(id % 20)
                    .arg(id % 7 ? 199 : 0)
                    .arg(id % 50)
                    .arg(id % 9)
                    .toUtf8();
    }
    body += "]}";
    return body;
}

double Ms(const QElapsedTimer& ATimer)
{
    return ATimer.nsecsElapsed() / 1.0e6;
}

// Baseline (b): parse and read every member of every element.
double ParseBaseline(const QByteArray& ABody, qint64& ATouched)
{
    QElapsedTimer t;
    t.start();
    const QJsonDocument doc = QJsonDocument::fromJson(ABody);
    const QJsonArray data = doc.object().value(QLatin1String("data")).toArray();
    qint64 touched = 0;
    for (const QJsonValue& v : data) {
        const QJsonObject o = v.toObject();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            const QJsonValue m = it.value();
            touched += it.key().size();
            if (m.isString())
                touched += m.toString().size();
            else if (m.isDouble())
                touched += static_cast<qint64>(m.toDouble()) & 1;
            else if (m.isArray())
                touched += m.toArray().size();
        }
    }
    ATouched = touched;
    return Ms(t);
}

qint64 StatusKb(const char* AField)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(AField))
            return line.mid(qsizetype(qstrlen(AField))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Processor time of the calling thread: the database figures are compared on it too, as on
// a machine shared with others' work the wall clock measures them as much as us.
double ThreadCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1.0e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1.0e3;
}

double CpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1.0e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1.0e3;
}

struct TCold
{
    double Wall = -1; // ms
    double Cpu = -1;  // ms
    double Peak = -1; // MB of resident memory added at the peak
};

// AWork run once in a child process that starts from the same state (the answer resident,
// no free memory kept by the allocator), as a synchronisation's job thread meets it: its wall
// and processor time and the peak of resident memory it added.
TCold Cold(const std::function<void()>& AWork)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        malloc_trim(0);
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5"); // the high-water mark starts again from what is resident now
        reset.close();
        const qint64 before = StatusKb("VmRSS:");
        const double cpu = CpuMs();
        QElapsedTimer t;
        t.start();
        AWork();
        TCold r;
        r.Wall = Ms(t);
        r.Cpu = CpuMs() - cpu;
        r.Peak = (StatusKb("VmHWM:") - before) / 1024.0;
        const bool sent = write(fds[1], &r, sizeof r) == sizeof r;
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    TCold r;
    if (read(fds[0], &r, sizeof r) != sizeof r)
        r = TCold();
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return r;
}

// How long the calling thread has waited for a processor while ready to run (ms): on a
// machine shared with others' work, part of any wait of the UI thread is only that.
double RunQueueMs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLongLong() / 1.0e6;
}

QByteArray LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').mid(0, 3).join(' ') : "?";
}

double Median(QList<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues.isEmpty() ? -1 : AValues[AValues.size() / 2];
}

// Baseline (a): the same rows into a fresh keyed database.
double InsertBaseline(const QString& APath, const std::vector<TCatalogueSync::TEntry>& AEntries,
                      double& ACpu)
{
    TSqlDb db;
    db.Open(APath, TAppConfig::DbPassword());
    db.Exec(QStringLiteral("PRAGMA cache_size = -65536"));
    TdmMain::SetUpSchema(db);
    QElapsedTimer t;
    t.start();
    const double cpu = ThreadCpuMs();
    TSqlTransaction tx(db);
    TSqlStmt insert = db.Prepare(QStringLiteral(
        "INSERT INTO book (id, version, dversion, link, cover, name, format, dcover, categoryid, "
        "encrypted, isfree, tags, approved, loginrequired, accessallowed, accessallowedondevice, "
        "fileSize, bookOrder, annotation, author, publisher, year, isbnIos, lastupdate, category, "
        "demoPublicationId, price, isDemo, lang) VALUES (?, ?, 0, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    int order = 1;
    for (const auto& e : AEntries) {
        insert.Reset();
        insert.BindAll({e.Id,
                        e.Version,
                        e.Link,
                        e.Cover,
                        e.Name,
                        e.Format,
                        e.CategoryId,
                        e.Encrypted ? 1 : 0,
                        e.IsFree ? 1 : 0,
                        e.Tags,
                        e.Approved ? 1 : 0,
                        e.LoginRequired ? 1 : 0,
                        e.AccessAllowed ? 1 : 0,
                        e.AccessAllowedOnDevice ? 1 : 0,
                        e.FileSize,
                        order++,
                        e.Annotation,
                        e.Author,
                        e.Publisher,
                        e.Year,
                        e.IsbnIos,
                        e.LastUpdate,
                        e.Category,
                        e.DemoPublicationId,
                        e.Price,
                        e.IsDemo ? 1 : 0,
                        e.Lang});
        insert.Run();
    }
    tx.Commit();
    ACpu = ThreadCpuMs() - cpu;
    return Ms(t);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (counts.isEmpty())
        counts = {10000, 50000, 100000};

    QTemporaryDir dir;
    TServiceSimulator sim;
    if (!dir.isValid() || !sim.Start()) {
        std::fprintf(stderr, "cannot start the simulator: %s\n", qPrintable(sim.ErrorString()));
        return 1;
    }
    TAppConfig::Set("EKORVINA_API_BASE_URL", sim.ApiBaseUrl());
    TSslTrust::AddCaFile(sim.CaFile());

    std::printf("%8s %9s %9s %9s | %9s %9s %9s | %9s %9s | %7s %7s %7s %7s | %8s %8s\n", "n",
                "fetch", "parse(b)", "insert(a)", "parse", "db first", "db resync", "total1",
                "job wall", "parse/b", "first/a", "resync/a", "total/ab", "ui read", "ui write");
    for (int n : counts) {
        // The simulator compresses a scripted answer whole before its first byte: about a
        // second for every 100,000 publications on a busy machine.
        TRESTClient::SetTransferTimeout(std::max(5000, n / 10));
        sim.ClearScripts();
        sim.AddScript(TSimScript::Reply(QStringLiteral("/api/publications"), 200, Catalogue(n)));

        TRESTRequest req(TRESTRequest::TMethod::Get, QStringLiteral("publications"));
        QElapsedTimer t;
        t.start();
        QString error;
        double fetch = -1;
        QByteArray body;
        if (req.Execute(&error)) {
            fetch = Ms(t);
            body = req.Response.Content;
        } else {
            // Parse and database figures do not depend on the transfer.
            std::fprintf(stderr, "fetch of %d failed (%s); measuring on the generated answer\n", n,
                         qPrintable(error));
            body = Catalogue(n);
        }

        qint64 touched = 0;
        const double parseB = ParseBaseline(body, touched);

        t.restart();
        const TCatalogueSync::TParsed parsed = TCatalogueSync::Parse(body, QStringLiteral("CS"));
        const double parse = Ms(t);
        if (static_cast<int>(parsed.Entries.size()) != n) {
            std::fprintf(stderr, "parsed %d of %d\n", int(parsed.Entries.size()), n);
            return 1;
        }

        // The reading alone, each in a fresh child process, alternating, five times: the
        // baseline, and the reader handing each entry on (dropped here, as a job that stores
        // in steps takes them).
        if (body.capacity() - body.size() < 64)
            body.reserve(body.size() + 64); // as the client's requests leave it
        QList<double> wallB, cpuB, peakB, wallF, cpuF, peakF;
        const int rounds = qEnvironmentVariableIsSet("BENCH_SYNC_ROUNDS")
                               ? qEnvironmentVariableIntValue("BENCH_SYNC_ROUNDS")
                               : 5;
        for (int round = 0; round < rounds; ++round) {
            const TCold b = Cold([&body] {
                qint64 touched = 0;
                ParseBaseline(body, touched);
            });
            const TCold f = Cold([&body] {
                TCatalogueSync::Parse(body, QStringLiteral("CS"), [](TCatalogueSync::TEntry&&) {});
            });
            wallB << b.Wall;
            cpuB << b.Cpu;
            peakB << b.Peak;
            wallF << f.Wall;
            cpuF << f.Cpu;
            peakF << f.Peak;
        }
        std::printf("%8d answer %.0f MB, reading it (medians of %d, fresh processes): "
                    "QJsonDocument %.0f ms (cpu %.0f), ours %.0f ms (cpu %.0f): %.2fx faster "
                    "(cpu %.2fx); peak memory %.0f MB against %.0f MB: %.2fx\n",
                    n, body.size() / 1048576.0, rounds, Median(wallB), Median(cpuB), Median(wallF),
                    Median(cpuF), Median(wallB) / Median(wallF), Median(cpuB) / Median(cpuF),
                    Median(peakF), Median(peakB), Median(peakF) / Median(peakB));

        const QString base = dir.path() + QStringLiteral("/%1").arg(n);
        double insertCpu = 0;
        const double insertA =
            InsertBaseline(base + QStringLiteral("-baseline.db"), parsed.Entries, insertCpu);

        auto dm = std::make_unique<TdmMain>(base);
        dmMain = dm.get();
        t.restart();
        double cpu = ThreadCpuMs();
        TCatalogueSync::Store(dm->Db(), parsed, dm->CoversPath(), dm->BooksPath());
        const double first = Ms(t);
        const double firstCpu = ThreadCpuMs() - cpu;
        t.restart();
        cpu = ThreadCpuMs();
        TCatalogueSync::Store(dm->Db(), parsed, dm->CoversPath(), dm->BooksPath());
        const double resync = Ms(t);
        const double resyncCpu = ThreadCpuMs() - cpu;
        // Those two ran on the UI thread's connection, which leaves copying the log into the
        // file to the workers: the job would start with a log of both (1.3 GB at a million),
        // which the program never has. Copied here, as a worker's connection would have done.
        dm->Db().Scalar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));

        // The whole job on its thread, while the UI thread keeps reading the table.
        // Every tick also writes a user default, as the UI does on a click: writers queue
        // behind the job's transaction.
        double uiMax = 0, uiWriteMax = 0;
        double uiWriteOwnMax = 0; // the write's wait less its thread's wait for a processor
        int tick = 0;
        QTimer ui;
        ui.setInterval(10);
        QObject::connect(&ui, &QTimer::timeout, [&]() {
            QElapsedTimer u;
            u.start();
            // One row, as a click reads one (a scan of the table would hold the thread for
            // seconds at a million rows, and leave few writes to time).
            dm->Db().Scalar(
                QStringLiteral("SELECT name FROM book WHERE id = %1").arg(1 + (tick * 7919) % n));
            uiMax = std::max(uiMax, Ms(u));
            u.restart();
            const double queued = RunQueueMs();
            dm->SetValueToUserDefaults(QStringLiteral("benchTick"), QString::number(++tick));
            uiWriteMax = std::max(uiWriteMax, Ms(u));
            uiWriteOwnMax = std::max(uiWriteOwnMax, Ms(u) - (RunQueueMs() - queued));
        });
        // Baseline: the same ticks for three seconds with no job, the machine's own stalls.
        ui.start();
        {
            QEventLoop idle;
            QTimer::singleShot(3000, &idle, &QEventLoop::quit);
            idle.exec();
        }
        const double uiIdleMax = uiMax, uiIdleWriteMax = uiWriteMax,
                     uiIdleWriteOwnMax = uiWriteOwnMax;
        uiMax = uiWriteMax = uiWriteOwnMax = 0;
        t.restart();
        auto* job = new TGetBooksThread;
        job->Start();
        if (!TJobThread::WaitForAll(3600000)) {
            std::fprintf(stderr, "the job did not end within an hour\n");
            return 1;
        }
        const double wall = Ms(t);
        ui.stop();
        dmMain = nullptr;
        dm.reset();

        const double total = parse + first;
        std::printf("%8d %9.0f %9.0f %9.0f | %9.0f %9.0f %9.0f | %9.0f %9.0f | %7.2f %7.2f %7.2f "
                    "%7.2f | %8.1f %8.1f\n",
                    n, fetch, parseB, insertA, parse, first, resync, total, wall, parse / parseB,
                    first / insertA, resync / insertA, total / (insertA + parseB), uiMax,
                    uiWriteMax);
        std::printf("%8d processor time of the storing thread: insert(a) %.0f ms, db first %.0f ms "
                    "(%.2fx), db resync %.0f ms (%.2fx)\n",
                    n, insertCpu, firstCpu, firstCpu / insertCpu, resyncCpu, resyncCpu / insertCpu);
        std::printf("%8d UI thread with no job running: read %.1f ms, write %.1f ms at most\n", n,
                    uiIdleMax, uiIdleWriteMax);
        std::printf("%8d UI write less the thread's own wait for a processor: %.1f ms at most "
                    "during the job, %.1f ms with none; load average %s\n",
                    n, uiWriteOwnMax, uiIdleWriteOwnMax, LoadAverage().constData());
        std::fflush(stdout);
    }
    std::printf("times in ms; total1 = parse + db first (network excluded); targets: parse/b "
                "<= 1.5, first/a <= 2, resync/a <= 3.5, total/ab <= 3; touched %s\n",
                "members of every element");
    return 0;
}
