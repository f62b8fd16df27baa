#include "app/shell/WebEngineSetup.h"

#include "app/core/PlatformExtensionsLinux.h"
#include "app/shell/WebModule.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString gCachePath;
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
    // Web books script across their own frames, which the engine treats as foreign origins.
    // Chromium takes the switch only from its flags variable, read when the first profile or page
    // is created; it holds for every page of the process. The book reader keeps its pages to the
    // publication's folder with a request interceptor of its own.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-web-security")) {
        flags += flags.isEmpty() ? "--disable-web-security" : " --disable-web-security";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    gCachePath = ACachePath;
    return true;
}

void TWebEngineSetup::Stop()
{
    // Without the web module no profile was ever made.
    if (TWebModule::IsPresent() && TWebModule::Hooks().ReleaseProfiles)
        TWebModule::Hooks().ReleaseProfiles();
}

QString TWebEngineSetup::CachePath()
{
    return gCachePath;
}
