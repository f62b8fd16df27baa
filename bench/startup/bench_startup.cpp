// Start-up time: from starting the program to its main window painted, to its grid filled (the
// first screen of tiles painted with their covers or names) and to every row listed with their
// count, each run several times (median), with the client's processor time when filled: the
// baseline program, the client with an empty library, the client with keyed databases of the
// sizes given (default 1,000, 100,000 and 1,000,000 publications, made like the simulator's
// generated catalogue). Then, once per size, the opening of a database that lacks the indexes
// the start relies on, as the first start after an upgrade adds them. Run it with a display
// (xvfb-run) or offscreen (the default when there is no DISPLAY):
//   build/bench/startup/bench_startup [publications...]
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <unistd.h>

namespace {

constexpr int KRuns = 7;

QProcessEnvironment Environment(const QString& AHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", AHome);
    env.insert("XDG_DATA_HOME", AHome + "/share");
    env.insert("XDG_CONFIG_HOME", AHome + "/config");
    env.insert("XDG_CACHE_HOME", AHome + "/cache");
    env.insert("XDG_RUNTIME_DIR", AHome + "/runtime");
    env.insert("QT_LOGGING_RULES", "ekv.startup.info=true");
    if (!env.contains("DISPLAY") && !env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// Milliseconds until the program reports its first paint; -1 when it did not. AFilled, when
// given: until the client reports its grid filled (its first screen of tiles painted with their
// covers or names, right after the first paint of the window), and AComplete until its grid
// holds every row and shows their count.
// Processor time (user and system) the process APid has used so far, in ms; -1 when unknown.
double ProcessorMs(qint64 APid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(APid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return -1;
    return (f[11].toDouble() + f[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// AFilledCpu, when given: the client's processor time when it reported its grid filled.
double RunOnce(const QString& AProgram, const QString& AHome, QByteArray* ALog = nullptr,
               double* AFilled = nullptr, double* AComplete = nullptr, double* AFilledCpu = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(Environment(AHome));
    process.setWorkingDirectory(AHome);
    // The report comes on stderr: wait on that channel, or every wait runs its full 50 ms and
    // the figures come out in steps of 50 ms.
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer timer;
    timer.start();
    process.start(AProgram, QStringList());
    QByteArray err;
    double ms = -1;
    while (timer.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(50);
        err += process.readAllStandardError();
        if (ms < 0 && err.contains("main window painted")) {
            ms = double(timer.nsecsElapsed()) / 1e6;
            if (AFilled == nullptr)
                break;
        }
        if (AFilled != nullptr && *AFilled < 0 && err.contains("library grid filled")) {
            *AFilled = double(timer.nsecsElapsed()) / 1e6;
            if (AFilledCpu != nullptr)
                *AFilledCpu = ProcessorMs(process.processId());
        }
        if (AComplete != nullptr && *AComplete < 0 && err.contains("library listed completely"))
            *AComplete = double(timer.nsecsElapsed()) / 1e6;
        if (AFilled != nullptr && *AFilled >= 0 && (AComplete == nullptr || *AComplete >= 0))
            break;
    }
    process.kill();
    process.waitForFinished();
    if (ALog != nullptr)
        *ALog = err;
    if (ms < 0)
        std::fprintf(stderr, "%s did not paint: %s\n", qPrintable(AProgram), err.constData());
    return ms;
}

void MakeHome(const QString& AHome)
{
    QDir().mkpath(AHome + "/runtime");
    QFile::setPermissions(AHome + "/runtime",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// As the simulator generates them: "Generovaná publikace N", one tag, one category each.
void FillLibrary(const QString& AHome, int ABooks)
{
    TdmMain module(AHome + "/share");
    TSqlDb& db = module.Db();
    TSqlTransaction transaction(db);
    TSqlStmt insert = db.Prepare(
        "INSERT INTO book (id, version, dversion, link, cover, name, format, dcover, categoryid, "
        "encrypted, isfree, tags, approved, loginrequired, accessallowed, accessallowedondevice, "
        "fileSize, bookOrder, author, year, isDemo) VALUES (?, 1, 0, ?, ?, ?, 4, 0, ?, 0, ?, "
        "'generovaná', 1, 0, 0, 0, 1000000, ?, ?, ?, 0)");
    TSqlStmt link = db.Prepare("INSERT INTO bookcat (idbook, idcat) VALUES (?, ?)");
    for (int i = 0; i < ABooks; ++i) {
        const int id = 10001 + i;
        insert.Reset();
        insert.BindAll({id, QString("https://example.invalid/books/%1.pdf").arg(id),
                        QString("https://example.invalid/covers/%1.png").arg(id),
                        QString("Generovaná publikace %1").arg(i + 1), 1 + i % 24,
                        i % 3 == 0 ? 1 : 0, i + 1, QString("Autor %1").arg(i % 97 + 1),
                        QString::number(2000 + i % 24)});
        insert.Run();
        link.Reset();
        link.BindAll({id, 1 + i % 24});
        link.Run();
    }
    transaction.Commit();
}

// A catalogue stored by a version without the indexes of the library's order and of the access
// flags: how long the next start's opening of the database takes while it adds them (once), in
// ms of wall clock and of this process's processor time.
void TimeAddingIndexes(const QString& AHome, double& AWallMs, double& ACpuMs)
{
    {
        TdmMain module(AHome + "/share");
        module.Db().Exec("DROP INDEX IF EXISTS book_order");
        module.Db().Exec("DROP INDEX IF EXISTS book_purchased");
    }
    const double cpu = ProcessorMs(QCoreApplication::applicationPid());
    QElapsedTimer timer;
    timer.start();
    TdmMain module(AHome + "/share");
    AWallMs = double(timer.nsecsElapsed()) / 1e6;
    ACpuMs = ProcessorMs(QCoreApplication::applicationPid()) - cpu;
}

double Median(QList<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues.isEmpty() ? -1 : AValues[AValues.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QList<int> sizes{1000, 100000, 1000000};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i)
            sizes << QString::fromLocal8Bit(argv[i]).toInt();
    }
    QTemporaryDir dir;
    const QString emptyHome = dir.filePath("empty");
    const QString baseHome = dir.filePath("baseline");
    for (const QString& home : {emptyHome, baseHome})
        MakeHome(home);
    // An empty library made once, so that each run finds it as a returning user does.
    RunOnce(EKV_PROGRAM, emptyHome);
    bool ok = true;
    QList<int> cases{0};
    cases << sizes;
    for (int books : cases) {
        const QString home = books == 0 ? emptyHome : dir.filePath(QString("full%1").arg(books));
        if (books > 0) {
            MakeHome(home);
            FillLibrary(home, books);
            // The first start writes its settings; each measured one starts as the next would.
            RunOnce(EKV_PROGRAM, home);
        }
        RunOnce(EKV_BASELINE, baseHome);
        RunOnce(EKV_BASELINE_LINKED, baseHome);
        QList<double> baseline, linked, painted, filled, complete, filledCpu;
        const int runs = books >= 1000000 ? 5 : KRuns;
        for (int i = 0; i < runs; ++i) {
            double f = -1, c = -1, fc = -1;
            baseline.append(RunOnce(EKV_BASELINE, baseHome));
            linked.append(RunOnce(EKV_BASELINE_LINKED, baseHome));
            painted.append(RunOnce(EKV_PROGRAM, home, nullptr, &f, &c, &fc));
            filled.append(f);
            complete.append(c);
            filledCpu.append(fc);
        }
        const double b = Median(baseline), l = Median(linked), p = Median(painted),
                     f = Median(filled), c = Median(complete), fc = Median(filledCpu);
        double load = 0;
        if (FILE* lf = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(lf, "%lf", &load) != 1)
                load = -1;
            std::fclose(lf);
        }
        std::printf("\n== %d publications stored (median of %d runs, %s, load %.2f) ==\n", books,
                    runs, qPrintable(Environment(baseHome).value("QT_QPA_PLATFORM", "display")),
                    load);
        std::printf("  baseline (plain QMainWindow)   %8.1f ms\n", b);
        std::printf("  same, linked like the client   %8.1f ms  ratio %.2f\n", l, l / b);
        std::printf("  client, main window painted    %8.1f ms  ratio %.2f  target <= 3.00: %s\n",
                    p, p / b, p <= 3 * b ? "met" : "NOT MET");
        std::printf("  client, grid filled            %8.1f ms  (%.1f ms after the paint)  target "
                    "<= 1000 ms: %s\n",
                    f, f - p, f <= 1000 ? "met" : "NOT MET");
        std::printf("  client, processor time when filled %5.1f ms (every thread)\n", fc);
        std::printf("  client, every row and the count %7.1f ms  (%.1f ms after the paint)\n", c,
                    c - p);
        // Where the client's time goes (its own start-up log, one more run).
        QByteArray log;
        double once = -1;
        double onceComplete = -1;
        RunOnce(EKV_PROGRAM, home, &log, &once, &onceComplete);
        std::printf("  phases:\n%s", log.constData());
        if (books > 0) {
            double wall = -1, cpu = -1;
            TimeAddingIndexes(home, wall, cpu);
            std::printf("  opening a catalogue stored without the new indexes (adds them, once): "
                        "%.1f ms, processor %.1f ms\n",
                        wall, cpu);
        }
        std::fflush(stdout);
        ok = ok && b > 0 && l > 0 && p > 0 && f > 0 && c > 0;
    }
    return ok ? 0 : 1;
}
