// The browser profile of the web book reader: the part of TWebEngineSetup that needs the engine,
// built into the web module.
#include "app/shell/WebEngineSetup.h"

#include <QWebEngineProfile>

namespace {
QWebEngineProfile* gProfile = nullptr;
} // namespace

bool TWebEngineSetup::HasProfile()
{
    return gProfile != nullptr;
}

QWebEngineProfile* TWebEngineSetup::Profile()
{
    if (gProfile == nullptr) {
        Q_ASSERT(!CachePath().isEmpty());
        gProfile = new QWebEngineProfile(QStringLiteral("ekorvina"));
        gProfile->setPersistentStoragePath(CachePath());
        gProfile->setCachePath(CachePath());
    }
    return gProfile;
}

void TWebEngineSetup::ReleaseProfile()
{
    delete gProfile;
    gProfile = nullptr;
}
