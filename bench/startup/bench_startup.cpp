// Start-up time: from starting the program to its main window painted, in three cases, each run
// several times (median): the baseline program, the client with an empty library, the client
// with a keyed database of 10,000 publications. Run it with a display (xvfb-run) or offscreen
// (the default when there is no DISPLAY).
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int KRuns = 7;
constexpr int KBooks = 10000;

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
// given: until the client reports its grid filled (it fills it right after the first paint).
double RunOnce(const QString& AProgram, const QString& AHome, QByteArray* ALog = nullptr,
               double* AFilled = nullptr)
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
        if (AFilled != nullptr && err.contains("library grid filled")) {
            *AFilled = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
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

void FillLibrary(const QString& AHome)
{
    TdmMain module(AHome + "/share");
    TSqlDb& db = module.Db();
    TSqlTransaction transaction(db);
    TSqlStmt insert = db.Prepare(
        "INSERT INTO book (id, version, dversion, link, cover, name, format, dcover, categoryid, "
        "encrypted, isfree, tags, approved, loginrequired, accessallowed, accessallowedondevice, "
        "fileSize, bookOrder, author, year, isDemo) VALUES (?, 1, 0, ?, ?, ?, ?, 0, 1, 0, 0, ?, 1, "
        "0, 1, 1, 1000000, ?, ?, '2020', 0)");
    for (int i = 1; i <= KBooks; ++i) {
        insert.Reset();
        insert.BindAll({i, QString("https://example.invalid/books/%1.pdf").arg(i),
                        QString("https://example.invalid/covers/%1.jpg").arg(i),
                        QString("Publikace číslo %1").arg(i), i % 2 ? 4 : 10,
                        QString("tag%1").arg(i % 50), i, QString("Autor %1").arg(i % 300)});
        insert.Run();
    }
    transaction.Commit();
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
    QTemporaryDir dir;
    const QString emptyHome = dir.filePath("empty");
    const QString fullHome = dir.filePath("full");
    const QString baseHome = dir.filePath("baseline");
    for (const QString& home : {emptyHome, fullHome, baseHome})
        MakeHome(home);
    FillLibrary(fullHome);
    // One run of each first, so that every case starts with warm file caches.
    RunOnce(EKV_BASELINE, baseHome);
    RunOnce(EKV_BASELINE_LINKED, baseHome);
    RunOnce(EKV_PROGRAM, emptyHome);
    RunOnce(EKV_PROGRAM, fullHome);

    QList<double> baseline, linked, empty, full, emptyFilled, fullFilled;
    for (int i = 0; i < KRuns; ++i) {
        double filled = -1;
        baseline.append(RunOnce(EKV_BASELINE, baseHome));
        linked.append(RunOnce(EKV_BASELINE_LINKED, baseHome));
        empty.append(RunOnce(EKV_PROGRAM, emptyHome, nullptr, &filled));
        emptyFilled.append(filled);
        full.append(RunOnce(EKV_PROGRAM, fullHome, nullptr, &filled));
        fullFilled.append(filled);
    }
    const double b = Median(baseline), l = Median(linked), e = Median(empty), f = Median(full);
    const double ef = Median(emptyFilled), ff = Median(fullFilled);
    std::printf("start-up to main window painted, median of %d runs (%s)\n", KRuns,
                qPrintable(Environment(baseHome).value("QT_QPA_PLATFORM", "display")));
    std::printf("  baseline (plain QMainWindow)   %8.1f ms\n", b);
    std::printf("  same, linked like the client   %8.1f ms  ratio %.2f\n", l, l / b);
    std::printf("  client, empty library          %8.1f ms  ratio %.2f\n", e, e / b);
    std::printf("  client, %d publications     %8.1f ms  ratio %.2f\n", KBooks, f, f / b);
    std::printf("  target: ratio <= 3.00\n");
    std::printf("  grid filled, empty library     %8.1f ms  ratio %.2f\n", ef, ef / b);
    std::printf("  grid filled, %d publications %8.1f ms  ratio %.2f\n", KBooks, ff, ff / b);
    // Where the client's time goes (its own start-up log, one more run of each).
    for (const QString& home : {emptyHome, fullHome}) {
        QByteArray log;
        double filled = -1;
        RunOnce(EKV_PROGRAM, home, &log, &filled);
        std::printf("phases (%s):\n%s", home == emptyHome ? "empty" : "10000", log.constData());
    }
    std::printf("  client over the linked baseline: empty %.2f, %d publications %.2f\n", e / l,
                KBooks, f / l);
    return (e > 0 && f > 0 && b > 0 && l > 0) ? 0 : 1;
}
