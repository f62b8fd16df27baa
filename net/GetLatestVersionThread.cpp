/*
 * Checks for a newer application release. It fetches a JSON manifest from the service's web
 * address and reads version, subversion, build and url from it. On the UI thread it compares them
 * with the running version and asks the user whether to open the download link. Any failure along
 * the way ends the job silently.
 */
#include "net/GetLatestVersionThread.h"

#include "app/core/PlatformExtensions.h"
#include "net/JsonInt.h"
#include "net/NetAlerts.h"
#include "net/RESTClient.h"
#include "net/RESTResponse.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkRequest>

#include <cmath>
#include <limits>

namespace {

QString Translate(const QString& AText)
{
    return dmMain ? dmMain->TranslateText(AText) : AText;
}

} // namespace

TGetLatestVersionThread::TGetLatestVersionThread(QObject* AParent) : TJobThread(AParent) {}

QUrl TGetLatestVersionThread::ManifestUrl()
{
    QString base = TAppConfig::ServiceWebUrl();
    // Trailing slashes are removed, so exactly one slash separates the base from the manifest
    // path.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(
        base +
        QStringLiteral("/windowsapp/%1/WindowsLatestVersion.json").arg(QStringLiteral("ekorvina")));
}

bool TGetLatestVersionThread::IsNewer(int AVersion, int ASubversion, int ABuild, int AMajor,
                                      int AMinor, int ARunningBuild)
{
    return AVersion > AMajor || (AVersion == AMajor && ASubversion > AMinor) ||
           ABuild > ARunningBuild;
}

bool TGetLatestVersionThread::IsOpenableUrl(const QString& AUrl)
{
    // StrictMode rejects malformed input instead of repairing it. The scheme is compared in lower
    // case, so "HTTPS" passes as well.
    const QUrl url(AUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Over plain http anyone on the way could swap the installer the user is sent to.
    return url.isValid() && !url.host().isEmpty() && scheme == QLatin1String("https");
}

void TGetLatestVersionThread::Execute()
{
    // Its own client: the library's Accept values and redirects, none of the standard headers,
    // no shared cookies.
    QNetworkRequest request(ManifestUrl());
    TRESTClient::ApplyDefaults(request);
    TRESTResponse response;
    if (!TRESTClient::Run(request, QByteArrayLiteral("GET"), {}, response, nullptr, false))
        return;
    QJsonObject manifest;
    if (!response.JSONObject(manifest))
        return;
    const QJsonValue url = manifest.value(QLatin1String("url"));
    // Each number must pass JsonToInt and url must be a string; otherwise nothing is offered.
    if (!JsonToInt(manifest.value(QLatin1String("version")), FVersion) ||
        !JsonToInt(manifest.value(QLatin1String("subversion")), FSubversion) ||
        !JsonToInt(manifest.value(QLatin1String("build")), FBuild) || !url.isString())
        return;
    FSetupURL = url.toString();

    RunOnUi([this]() {
        // The link is checked before the versions, so a link that is not https is never offered.
        if (!PlatformExt || FSetupURL.isEmpty() || !IsOpenableUrl(FSetupURL))
            return;
        int major = 0, minor = 0, build = 0;
        PlatformExt->GetAppVersion(major, minor, build);
        if (!IsNewer(FVersion, FSubversion, FBuild, major, minor, build))
            return;
        // FOffered records that the dialog was shown, whatever the user answers.
        FOffered = true;
        if (TNetAlerts::AlertYesNo(
                Translate(QStringLiteral("Je k dispozici nová verze")),
                Translate(
                    QStringLiteral("Je k dispozici nová verze aplikace. Přejete si ji stáhnout?"))))
            PlatformExt->OSExecute(FSetupURL);
    });
}
