#include "app/shell/WebEngineSetup.h"

#include "app/core/PlatformExtensionsLinux.h"

#include <QCoreApplication>
#include <QDir>
#include <QWebEngineProfile>

namespace {
QString gCachePath;
QWebEngineProfile* gProfile = nullptr;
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
    delete gProfile;
    gProfile = nullptr;
}

QString TWebEngineSetup::CachePath()
{
    return gCachePath;
}

bool TWebEngineSetup::HasProfile()
{
    return gProfile != nullptr;
}

QWebEngineProfile* TWebEngineSetup::Profile()
{
    if (gProfile == nullptr) {
        Q_ASSERT(!gCachePath.isEmpty());
        gProfile = new QWebEngineProfile(QStringLiteral("ekorvina"));
        gProfile->setPersistentStoragePath(gCachePath);
        gProfile->setCachePath(gCachePath);
    }
    return gProfile;
}
