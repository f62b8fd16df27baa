#include "app/shell/WebEngineSetup.h"

#include "app/core/PlatformExtensionsLinux.h"
#include "app/shell/WebModule.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString gCachePath;
bool gFlagsSet = false;
bool gHadFlags = false;
QByteArray gOldFlags;
} // namespace

void TWebEngineSetup::Install()
{
    TPlatformExtensionsLinux::SetBrowserEngineHooks(
        {&TWebEngineSetup::Start, &TWebEngineSetup::Stop});
}

bool TWebEngineSetup::Start(const QString& ACachePath)
{
    if (ACachePath.isEmpty() || !QDir().mkpath(ACachePath))
        return false;
    // Web books run with the engine's web security off (their pages may read other origins
    // without their consent). Chromium takes the switch only from its flags variable, read when
    // the first profile is created; it holds for every page of the process. The book reader
    // keeps its pages to the publication's folder with a request interceptor of its own.
    if (!gFlagsSet) {
        gFlagsSet = true;
        gHadFlags = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS");
        gOldFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        QByteArray flags = gOldFlags;
        if (!flags.contains("--disable-web-security")) {
            flags += flags.isEmpty() ? "--disable-web-security" : " --disable-web-security";
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        }
    }
    gCachePath = ACachePath;
    return true;
}

void TWebEngineSetup::EngineStarted()
{
    // Once read, the switch leaves the environment again: every program started from here on
    // (the system's browser, through xdg-open) would inherit it.
    if (!gFlagsSet)
        return;
    gFlagsSet = false;
    if (gHadFlags)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", gOldFlags);
    else
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
}

void TWebEngineSetup::Stop()
{
    // Without the web module no profile was ever made (and no hook is set).
    if (TWebModule::Hooks().ReleaseProfiles)
        TWebModule::Hooks().ReleaseProfiles();
}

QString TWebEngineSetup::CachePath()
{
    return gCachePath;
}
