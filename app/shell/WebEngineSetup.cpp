#include "app/shell/WebEngineSetup.h"

#include "app/core/PlatformExtensionsLinux.h"
#include "app/shell/WebModule.h"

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
    gCachePath = ACachePath;
    return true;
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
