// What the end-to-end tests share: the standalone service, the real client started under the X
// server with a data folder of its own and its test probe, real input through the X server
// (xdotool), screenshots under the build folder and a look into the client's database.
#pragma once

#include "store/AppConfig.h"
#include "store/SqlDb.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>

namespace journey {

inline QString BuildPath(const QString& ARelative)
{
    return QDir(QStringLiteral(EKV_BUILD_DIR)).filePath(ARelative);
}

// A TCP port nobody listens on now, with the next one free too (the connection-test responder).
inline int FreePortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer a;
        if (!a.listen(QHostAddress::LocalHost, 0))
            continue;
        const int port = a.serverPort();
        QTcpServer b;
        if (port < 65000 && b.listen(QHostAddress::LocalHost, quint16(port + 1)))
            return port;
    }
    return 0;
}

// The program under a file name of its own: a byte-for-byte copy named after this test process,
// so that a client that anybody else runs on this machine (an earlier instance, by its process
// name; other worktrees run these tests too) cannot take these starts over, nor these starts
// theirs.
inline QString Program()
{
    static const QString copy = [] {
        const QString dir = BuildPath("journey/bin");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        const QString name = QDir(dir).filePath(
            QStringLiteral("ekorvina-e2e-%1").arg(QCoreApplication::applicationPid()));
        // The web module goes beside it, where the program looks first, and with it the
        // module's text reader.
        auto besideIt = [&dir](const QString& AFile) {
            const QString target = QDir(dir).filePath(QFileInfo(AFile).fileName());
            return QFile::copy(AFile, target) &&
                   QFile::setPermissions(target, QFile(AFile).permissions());
        };
        if (!QFile::copy(QStringLiteral(EKV_PROGRAM), name) ||
            !besideIt(QStringLiteral(EKV_WEB_MODULE)) ||
            !besideIt(QStringLiteral(EKV_PDFTEXT_HELPER)))
            return QString();
        QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup);
        return name;
    }();
    return copy;
}

// Polls AReady (with the event loop running) until it holds or ATimeoutMs pass.
inline bool WaitFor(const std::function<bool()>& AReady, int ATimeoutMs)
{
    return QTest::qWaitFor(AReady, ATimeoutMs);
}

// ekorvina-service on a port of its own, its demo content kept in ADataDir between runs.
class TService
{
public:
    bool Start(const QString& ADataDir, int AExtraPublications = 0)
    {
        FPort = FreePortPair();
        if (FPort == 0)
            return false;
        QDir().mkpath(ADataDir);
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start(QStringLiteral(EKV_SERVICE_PROGRAM),
                       {"--port", QString::number(FPort), "--data", ADataDir, "--publications",
                        QString::number(AExtraPublications)});
        if (!FProcess.waitForStarted(10000))
            return false;
        // The first start draws the demo content; later starts reuse it.
        const bool ready = WaitFor(
            [this] {
                FOut += QString::fromUtf8(FProcess.readAllStandardOutput());
                return FOut.contains("Publications:") || FProcess.state() == QProcess::NotRunning;
            },
            120000);
        const QRegularExpression ca("CA certificate: (\\S+)");
        const auto m = ca.match(FOut);
        if (!ready || !m.hasMatch() || FProcess.state() != QProcess::Running)
            return false;
        FCaFile = m.captured(1);
        return true;
    }
    ~TService() { Stop(); }
    void Stop()
    {
        if (FProcess.state() == QProcess::NotRunning)
            return;
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000)) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }
    int Port() const { return FPort; }
    QString CaFile() const { return FCaFile; }
    QString Output() const { return FOut; }

private:
    QProcess FProcess;
    int FPort = 0;
    QString FCaFile;
    QString FOut;
};

// The probe's side of the conversation with a running client.
class TProbe
{
public:
    bool Connect(const QString& APath, int ATimeoutMs)
    {
        return WaitFor(
            [&] {
                if (FSocket.state() == QLocalSocket::ConnectedState)
                    return true;
                FSocket.abort();
                FSocket.connectToServer(APath);
                return FSocket.waitForConnected(200);
            },
            ATimeoutMs);
    }
    void Disconnect() { FSocket.abort(); }
    bool IsConnected() const { return FSocket.state() == QLocalSocket::ConnectedState; }

    QJsonObject Ask(const QJsonObject& ARequest, int ATimeoutMs = 10000)
    {
        if (!IsConnected())
            return {};
        FSocket.write(QJsonDocument(ARequest).toJson(QJsonDocument::Compact) + '\n');
        FSocket.flush();
        QElapsedTimer timer;
        timer.start();
        while (!FSocket.canReadLine()) {
            if (timer.elapsed() > ATimeoutMs || !IsConnected())
                return {};
            FSocket.waitForReadyRead(100);
        }
        return QJsonDocument::fromJson(FSocket.readLine()).object();
    }
    QJsonObject Library(int ALimit = 500)
    {
        return Ask({{"cmd", "report"}, {"name", "library"}, {"limit", ALimit}})
            .value("report")
            .toObject();
    }
    QJsonObject Widget(const QString& APath)
    {
        const QJsonObject a = Ask({{"cmd", "widget"}, {"path", APath}});
        return a.value("ok").toBool() ? a.value("widget").toObject() : QJsonObject();
    }
    bool IsShown(const QString& APath)
    {
        const QJsonObject w = Widget(APath);
        return !w.isEmpty() && w.value("visible").toBool();
    }
    bool Click(const QString& APath)
    {
        return Ask({{"cmd", "click"}, {"path", APath}}).value("ok").toBool();
    }
    QJsonArray Windows() { return Ask({{"cmd", "windows"}}).value("windows").toArray(); }

private:
    QLocalSocket FSocket;
};

// The real client with a home and data folder of its own, pointed at the service.
class TClient
{
public:
    explicit TClient(const QString& AHome) : FHome(AHome)
    {
        QDir(FHome).mkpath("runtime");
        QFile::setPermissions(FHome + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~TClient() { Kill(); }

    void UseService(const TService& AService)
    {
        const QString base = QStringLiteral("https://localhost:%1").arg(AService.Port());
        FEnv["EKORVINA_EXTRA_CA_FILE"] = AService.CaFile();
        FEnv["EKORVINA_API_BASE_URL"] = base + "/api";
        FEnv["EKORVINA_SERVICE_WEB_URL"] = base;
        FEnv["EKORVINA_DEFAULT_LIBRARY_URL"] = base + "/library";
        FEnv["EKORVINA_CONNECTION_TEST_HOST"] = "127.0.0.1";
        FEnv["EKORVINA_CONNECTION_TEST_PORT"] = QString::number(AService.Port() + 1);
    }
    // The simulator run inside the test (for what the standalone service cannot do).
    void UseService(const QString& ABaseUrl, const QString& ACaFile, int AConnectionTestPort)
    {
        FEnv["EKORVINA_EXTRA_CA_FILE"] = ACaFile;
        FEnv["EKORVINA_API_BASE_URL"] = ABaseUrl + "/api";
        FEnv["EKORVINA_SERVICE_WEB_URL"] = ABaseUrl;
        FEnv["EKORVINA_DEFAULT_LIBRARY_URL"] = ABaseUrl + "/library";
        FEnv["EKORVINA_CONNECTION_TEST_HOST"] = "127.0.0.1";
        FEnv["EKORVINA_CONNECTION_TEST_PORT"] = QString::number(AConnectionTestPort);
    }
    // The data folder somewhere else (a small file system).
    void SetDataHome(const QString& APath) { FDataHome = APath; }
    // A service that is not there: nothing listens on the ports.
    void UseNoService()
    {
        const int port = FreePortPair();
        FEnv["EKORVINA_API_BASE_URL"] = QStringLiteral("https://localhost:%1/api").arg(port);
        FEnv["EKORVINA_SERVICE_WEB_URL"] = QStringLiteral("https://localhost:%1").arg(port);
        FEnv["EKORVINA_DEFAULT_LIBRARY_URL"] =
            QStringLiteral("https://localhost:%1/library").arg(port);
        FEnv["EKORVINA_CONNECTION_TEST_HOST"] = "127.0.0.1";
        FEnv["EKORVINA_CONNECTION_TEST_PORT"] = QString::number(port + 1);
    }
    void SetEnv(const QString& AName, const QString& AValue) { FEnv[AName] = AValue; }

    QString Home() const { return FHome; }
    QString DataHome() const { return FDataHome.isEmpty() ? FHome + "/share" : FDataHome; }
    QString DataPath() const { return DataHome() + "/" + TAppConfig::AppId(); }
    QString DbPath() const { return DataPath() + "/db/database.sqlite"; }
    QString ProbePath() const { return FHome + "/runtime/probe-" + QString::number(FStarts); }

    // AWaitProbe: connects to the probe (a start that hands over to a running instance ends
    // before it would answer).
    bool Start(const QString& AProgram = Program(), const QString& AWorkingDir = QString(),
               bool AWaitProbe = true)
    {
        ++FStarts;
        FErr.clear();
        FProcess = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", FHome);
        env.insert("XDG_DATA_HOME", DataHome());
        env.insert("XDG_CONFIG_HOME", FHome + "/config");
        env.insert("XDG_CACHE_HOME", FHome + "/cache");
        env.insert("XDG_RUNTIME_DIR", FHome + "/runtime");
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("LANG", "cs_CZ.UTF-8");
        env.insert("QT_LOGGING_RULES", "ekv.*.info=true");
        env.insert("EKORVINA_MESSAGES_TO_STDERR", "1");
        env.insert("EKORVINA_TEST_PROBE", ProbePath());
        env.remove("QT_QPA_PLATFORM"); // the X server of the test
        for (auto it = FEnv.cbegin(); it != FEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        FProcess->setProcessEnvironment(env);
        FProcess->setWorkingDirectory(AWorkingDir.isEmpty() ? FHome : AWorkingDir);
        FProcess->start(AProgram, {});
        if (!FProcess->waitForStarted(10000))
            return false;
        return !AWaitProbe || FProbe.Connect(ProbePath(), 30000);
    }
    // Waits for the first paint of the main window.
    bool WaitPainted(int ATimeoutMs = 120000)
    {
        return WaitFor([this] { return Stderr().contains("main window painted"); }, ATimeoutMs);
    }
    QString Stderr()
    {
        if (FProcess)
            FErr += QString::fromUtf8(FProcess->readAllStandardError());
        return FErr;
    }
    bool IsRunning() const { return FProcess && FProcess->state() != QProcess::NotRunning; }
    qint64 Pid() const { return FProcess ? FProcess->processId() : 0; }
    // Waits for the program to end by itself.
    bool WaitEnded(int ATimeoutMs)
    {
        return WaitFor([this] { return !IsRunning(); }, ATimeoutMs);
    }
    int ExitCode() const { return FProcess ? FProcess->exitCode() : -1; }
    QProcess::ExitStatus ExitStatus() const
    {
        return FProcess ? FProcess->exitStatus() : QProcess::CrashExit;
    }
    void Kill()
    {
        FProbe.Disconnect();
        if (IsRunning()) {
            ::kill(pid_t(FProcess->processId()), SIGKILL);
            FProcess->waitForFinished(10000);
        }
    }
    TProbe& Probe() { return FProbe; }

    // Reads the client's database as another process would.
    QVariant DbScalar(const QString& ASql)
    {
        try {
            TSqlDb db;
            db.Open(DbPath(), TAppConfig::DbPassword());
            return db.Scalar(ASql);
        } catch (const TSqlError& e) {
            qWarning("database: %s", qPrintable(e.Message()));
            return {};
        }
    }
    QString UserDefault(const QString& AKey)
    {
        try {
            TSqlDb db;
            db.Open(DbPath(), TAppConfig::DbPassword());
            return db.Scalar("SELECT value FROM userdefaults WHERE key = ?", {AKey}).toString();
        } catch (const TSqlError& e) {
            return QStringLiteral("<%1>").arg(e.Message());
        }
    }

private:
    QString FHome;
    QString FDataHome;
    QMap<QString, QString> FEnv;
    std::unique_ptr<QProcess> FProcess;
    QString FErr;
    TProbe FProbe;
    int FStarts = 0;
};

// Real input through the X server.
inline bool X(const QStringList& AArgs)
{
    return QProcess::execute(QStringLiteral("xdotool"), AArgs) == 0;
}
// The probe gives geometry in the program's own pixels; the X server counts devicePixelRatio
// of its pixels for each (the program may run scaled).
inline double RatioOf(const QJsonObject& AWidget)
{
    return AWidget.value("devicePixelRatio").toDouble(1.0);
}
inline QRect RectOf(const QJsonObject& ARect)
{
    return QRect(ARect["x"].toInt(), ARect["y"].toInt(), ARect["w"].toInt(), ARect["h"].toInt());
}
inline QString XPixels(double AValue)
{
    return QString::number(qRound(AValue));
}
// AGlobal in the program's pixels, ARatio the program's devicePixelRatio.
inline bool XClickAt(const QPointF& AGlobal, double ARatio, int AButton = 1)
{
    return X({"mousemove", "--sync", XPixels(AGlobal.x() * ARatio),
              XPixels(AGlobal.y() * ARatio)}) &&
           X({"click", QString::number(AButton)});
}
inline bool XClick(const QJsonObject& AWidget)
{
    const QJsonObject g = AWidget.value("geometry").toObject();
    if (g.isEmpty())
        return false;
    return XClickAt(QRectF(RectOf(g)).center(), RatioOf(AWidget));
}
// Moves and sizes a top-level window as a user would through the window system; ARect in the
// program's pixels.
inline bool XPlace(const QJsonObject& AWindow, const QRect& ARect)
{
    const QString win = AWindow.value("winId").toString();
    const double r = RatioOf(AWindow);
    return !win.isEmpty() &&
           X({"windowmove", "--sync", win, XPixels(ARect.x() * r), XPixels(ARect.y() * r)}) &&
           X({"windowsize", "--sync", win, XPixels(ARect.width() * r),
              XPixels(ARect.height() * r)});
}
inline bool XType(const QString& AText)
{
    return X({"type", "--delay", "20", AText});
}
inline bool XKey(const QString& AKey)
{
    return X({"key", AKey});
}
// Whether top-level window AUpper is stacked above ALower (the root's children are listed
// bottom to top).
inline bool XStackedAbove(const QString& AUpper, const QString& ALower)
{
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {"-root", "-children"});
    p.waitForFinished(5000);
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    const auto hex = [](const QString& AId) {
        return QStringLiteral("0x%1 ").arg(AId.toULongLong(), 0, 16);
    };
    const int upper = out.indexOf(hex(AUpper));
    const int lower = out.indexOf(hex(ALower));
    return upper >= 0 && lower >= 0 && upper < lower;
}

// Screenshots of each step, for a person to look at.
class TShots
{
public:
    explicit TShots(const QString& AFolder) : FDir(BuildPath(AFolder))
    {
        QDir(FDir).removeRecursively();
        QDir().mkpath(FDir);
    }
    // The main window's place on the screen as the X server shows it: dialogs, popovers and
    // menus over it are in the picture.
    bool Take(TProbe& AProbe, const QString& AName, const QString& AWindow = "frmMain")
    {
        const QString file = QDir(FDir).filePath(
            QStringLiteral("%1-%2.png").arg(++FCount, 2, 10, QChar('0')).arg(AName));
        return AProbe.Ask({{"cmd", "screenshot"}, {"path", AWindow}, {"file", file}})
            .value("ok")
            .toBool();
    }
    // For web content, which reaches the screen a little after the page changed: taken again
    // until two pictures in a row are the same.
    bool TakeStable(TProbe& AProbe, const QString& AName, const QString& AWindow)
    {
        const QString probeFile = QDir(FDir).filePath("stable-probe.png");
        QImage last;
        const bool stable = WaitFor(
            [&] {
                if (!AProbe.Ask({{"cmd", "screenshot"}, {"path", AWindow}, {"file", probeFile}})
                         .value("ok")
                         .toBool())
                    return false;
                const QImage now(probeFile);
                const bool same = !last.isNull() && now == last;
                last = now;
                return same;
            },
            10000);
        QFile::remove(probeFile);
        return stable && Take(AProbe, AName, AWindow);
    }
    QString Folder() const { return FDir; }

private:
    QString FDir;
    int FCount = 0;
};

} // namespace journey
