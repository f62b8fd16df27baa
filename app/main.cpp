#include "app/core/InstanceServer.h"
#include "app/core/PlatformExtensions.h"
#include "app/core/PrivateFiles.h"
#include "app/core/SslTrust.h"
#include "app/shell/ScreenFit.h"
#include "app/shell/SplashForm.h"
#include "app/shell/StartupMessage.h"
#include "app/shell/TestProbe.h"
#include "app/shell/WebEngineSetup.h"
#include "app/shell/WebModule.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "ui/BookDetailForm.h"
#include "ui/MainForm.h"
#include "ui/MainFormReport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <memory>

#include <unistd.h>

Q_DECLARE_LOGGING_CATEGORY(lcStartup)

namespace {

// The running instance brings its main window, found by its title, forward.
void RaiseMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* form = qobject_cast<TfrmMain*>(widget);
        if (form != nullptr && form->windowTitle() == TAppConfig::AppName()) {
            form->BringToFront();
            qCInfo(lcInstance, "main window brought forward");
            return;
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Before any thread or file: everything this program writes is the user's alone.
    TPrivateFiles::RestrictNewFiles();
    // Chromium's sandbox refuses to run as root.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The browser engine shares the widgets' OpenGL contexts; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(TAppConfig::AppName());
    QApplication::setApplicationVersion(PlatformExt->GetAppVersionStr(true));
    // Ties the windows to the installed launcher entry and its icon.
    QGuiApplication::setDesktopFileName(TAppConfig::AppId());
    TScreenFit::Install();
    TSslTrust::InstallExtraCa();
    // Records the browser's folder; the engine itself and the readers come with the
    // web module, on first use.
    TWebEngineSetup::Install();
    TWebModule::LogLocation();
    // Only when an end-to-end test asks for it through the environment.
    TTestProbe* probe = TTestProbe::StartFromEnvironment(&app);

    qCInfo(lcStartup, "application object after %lld ms", sinceStart.elapsed());
    const bool prevRunning = PlatformExt->IsAplicationPrevRunning();
    std::unique_ptr<TInstanceServer> instance;
    if (!prevRunning) {
        // At once, so that a second start made a moment later finds it; a request that comes
        // before the main window exists has nothing to raise (the window opens in front).
        instance = std::make_unique<TInstanceServer>();
        instance->Listen();
        QObject::connect(instance.get(), &TInstanceServer::RaiseRequested, &app, &RaiseMainWindow);
        // The database opens while the splash and the main window are made.
        TdmMain::BeginCreate(PlatformExt->GetDataAppPath());
        TfrmSplash::ShowSplash();
    }
    qCInfo(lcStartup, "splash shown after %lld ms", sinceStart.elapsed());

    int exitCode = 0;
    if (PlatformExt->PlatformAppInit()) {
        if (prevRunning) {
            TfrmSplash::Remove();
            PlatformExt->ShowPrevApplication();
        } else {
            auto* frmMain = new TfrmMain;
            qCInfo(lcStartup, "main window created after %lld ms", sinceStart.elapsed());
            if (!frmMain->IsCreated()) {
                delete frmMain;
                exitCode = 1;
            } else {
                frmMain->setAttribute(Qt::WA_DeleteOnClose);
                TfrmBookDetail::Register(frmMain);
                if (probe)
                    TMainFormReport::Register(*probe, frmMain);
                QObject::connect(frmMain, &TfrmMain::FirstPainted, frmMain, [&sinceStart] {
                    qCInfo(lcStartup, "main window painted after %lld ms", sinceStart.elapsed());
                });
                QObject::connect(frmMain, &TfrmMain::GridFilled, frmMain, [&sinceStart] {
                    qCInfo(lcStartup, "library grid filled after %lld ms", sinceStart.elapsed());
                });
                QObject::connect(frmMain, &TfrmMain::GridComplete, frmMain, [&sinceStart] {
                    qCInfo(lcStartup, "library listed completely after %lld ms",
                           sinceStart.elapsed());
                });
                frmMain->show();
                exitCode = app.exec();
            }
        }
    } else {
        // The data folder (the browser's cache lies in it) cannot be made: the program cannot
        // run, and says why instead of ending silently.
        TfrmSplash::Remove();
        QString error;
        if (!prevRunning)
            TdmMain::TakeCreated(error, PlatformExt->GetDataAppPath()); // joins its thread
        const QString dataRoot = PlatformExt->GetDataAppPath();
        QString reason;
        if (!dataRoot.isEmpty()) {
            const QString dataPath = dataRoot + TAppConfig::AppId();
            reason = TStartupMessage::FolderError(dataPath);
            if (reason.isEmpty())
                reason = TStartupMessage::FolderError(dataPath + QStringLiteral("/cache"));
        }
        if (reason.isEmpty())
            reason = error;
        TStartupMessage::Show(TdmMain::DatabaseErrorMessage(reason));
        exitCode = 1;
    }
    PlatformExt->PlatformAppDone();
    return exitCode;
}
