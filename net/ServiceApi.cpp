/*
 * Builds what every call to the service carries. StandardHeaders assembles the headers from the
 * platform extension, the app configuration and a token. SetStandardRESTParams puts them on an API
 * request after clearing it, and SetStandardRequestParams puts them on a download request, adding
 * the token only for the service's https origin. SaveClientInfo turns the client answer into
 * user-default strings, and SetBookOpenedRESTParams turns recorded openings into form fields.
 * PlatformExt and dmMain may be null, and each use of them has a fallback.
 */
#include "net/ServiceApi.h"

#include "app/core/PlatformExtensions.h"
#include "net/RESTRequest.h"
#include "net/ServiceOrigin.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"

#include <QJsonValue>
#include <QNetworkRequest>
#include <QSysInfo>

#include <cmath>

namespace {

// Calls the given getter through a member-function pointer, so each platform value is read the
// same way; gives empty text while PlatformExt is null.
QString Platform(QString (TPlatformExtensions::*AGetter)())
{
    return PlatformExt ? (PlatformExt->*AGetter)() : QString();
}

} // namespace

QString TServiceApi::UserToken()
{
    return dmMain ? dmMain->GetValueFromUserDefaults(QStringLiteral("userToken")) : QString();
}

TServiceApi::THeaders TServiceApi::StandardHeaders(const QString& AToken)
{
    // Read once because it feeds two headers, the plain one and the Base64 one.
    const QString name = Platform(&TPlatformExtensions::ComputerName);
    THeaders headers;
    headers.append({QStringLiteral("client"), TAppConfig::ClientKey()});
    headers.append({QStringLiteral("Device-type"), GetRESTDeviceType()});
    // An empty token leaves Authorization out entirely rather than sending it blank.
    if (!AToken.isEmpty())
        headers.append({QStringLiteral("Authorization"), AToken});
    headers.append({QStringLiteral("Device-name"), name});
    // Base64 of the UTF-8 bytes lets a name outside ASCII travel intact, and Base64 output is pure
    // ASCII, so reading it as Latin-1 loses nothing. Example: "Ä" is C3 84, which gives "w4Q=".
    headers.append(
        {QStringLiteral("Device-name-base64"), QString::fromLatin1(name.toUtf8().toBase64())});
    headers.append({QStringLiteral("Device-UUID"), Platform(&TPlatformExtensions::GetDeviceUUID)});
    headers.append({QStringLiteral("Device-app-version"),
                    PlatformExt ? PlatformExt->GetAppVersionStr(false) : QString()});
    headers.append({QStringLiteral("Device-os-version"), OSVersionText()});
    return headers;
}

void TServiceApi::SetStandardRESTParams(TRESTRequest& ARequest, const QString& AToken)
{
    ARequest.ClearParams();
    // A null AToken means the stored token; an empty but non-null one sends no Authorization,
    // since StandardHeaders drops empty tokens.
    for (const auto& h : StandardHeaders(AToken.isNull() ? UserToken() : AToken))
        ARequest.AddHeader(h.first, h.second);
}

void TServiceApi::SetStandardRequestParams(QNetworkRequest& ARequest)
{
    // The token goes to the service's own https origin only; a download from elsewhere gets the
    // other headers.
    const QString token = TServiceOrigin::MayCarryToken(ARequest.url()) ? UserToken() : QString();
    // setRawHeader replaces a header of the same name, so a second call does not duplicate any.
    for (const auto& h : StandardHeaders(token))
        ARequest.setRawHeader(h.first.toUtf8(), h.second.toUtf8());
}

QString TServiceApi::GetRESTDeviceType()
{
#ifdef Q_OS_MACOS
    return QStringLiteral("9");
#else
    return QStringLiteral("8");
#endif
}

QString TServiceApi::OSVersionText()
{
    // Goes with every request and does not change under a running program; reading it means
    // reading a file, so it is read once.
    static const QString text = [] {
        // The first three dot-separated parts of the kernel version are used, and a missing part
        // counts as 0. Example: "5.10.0-18-amd64" gives 5, 10 and 0, the last taken from
        // "0-18-amd64".
        const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
        const auto part = [&parts](int AIndex) {
            if (AIndex >= parts.size())
                return 0;
            // "0-18-amd64": the leading digits.
            const QString p = parts.at(AIndex);
            // A part with no leading digit, such as "rc1", yields an empty string, whose toInt()
            // is 0.
            int n = 0;
            while (n < p.size() && p.at(n).isDigit())
                ++n;
            return p.left(n).toInt();
        };
        // This judges the architecture the program was built for, so a 32-bit build reports
        // "32-bit Edition" on a 64-bit system.
        const bool is64 = QSysInfo::buildCpuArchitecture().contains(QLatin1String("64"));
        return QStringLiteral("%1 (Version %2.%3, Build %4, %5)")
            .arg(QSysInfo::prettyProductName())
            .arg(part(0))
            .arg(part(1))
            .arg(part(2))
            .arg(is64 ? QStringLiteral("64-bit Edition") : QStringLiteral("32-bit Edition"));
    }();
    return text;
}

QByteArray TServiceApi::PercentEncodeHeader(const QString& AText)
{
    static const QByteArray special = QByteArrayLiteral("%!\"#$&'()*+,/:;<=>@[\\]^`{|}~");
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = AText.toUtf8();
    QByteArray out;
    // An input byte becomes at most three output bytes, so one reservation covers the worst case.
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The unsigned value puts the bytes of multi-byte UTF-8 above 0x7E. Example: "é" (C3 A9)
        // gives "%C3%A9", a space gives "%20", and "a" stays "a".
        if (b < 0x21 || b > 0x7E || special.contains(c)) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

QString TServiceApi::DateToRESTFormat(const QDateTime& ADate)
{
    // Without the platform extension, the zone is formatted from the UTC offset of the current
    // local time.
    const QString zone =
        PlatformExt
            ? PlatformExt->GetTimeZone()
            : TPlatformExtensions::FormatTimeZone(QDateTime::currentDateTime().offsetFromUtc());
    // A UTC date is printed as local wall-clock time; HH is the 24-hour clock.
    return ADate.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + zone;
}

void TServiceApi::SaveClientInfo(const QJsonObject& AClientInfo)
{
    if (!dmMain)
        return;
    enum TKind
    {
        Flag,
        Text,
        Number
    };
    static const QList<QPair<QString, TKind>> keys = {
        {QStringLiteral("hideSigninAndRegistration"), Flag},
        {QStringLiteral("showSignin"), Flag},
        {QStringLiteral("showRegistration"), Flag},
        {QStringLiteral("shibbolethAllowed"), Flag},
        {QStringLiteral("libraryUrl"), Text},
        {QStringLiteral("registrationUrl"), Text},
        {QStringLiteral("orderBy"), Number},
        {QStringLiteral("orderDirection"), Number},
        {QStringLiteral("forgottenPassword"), Number},
    };
    for (const auto& [key, kind] : keys) {
        const QJsonValue v = AClientInfo.value(key);
        QString text;
        switch (kind) {
        case Flag:
            // toBool() is false both for a missing key and for a non-boolean such as the string
            // "true", so both store "0".
            text = v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
            break;
        case Number: {
            // A value that is not a number counts as missing.
            const double d = v.isDouble() ? v.toDouble() : 0;
            // The cast truncates toward zero, and the bound keeps it well inside qint64, where the
            // conversion is defined. Example: 2.7 gives "2", -2.7 gives "-2" and 1e20 gives "0".
            text = std::isfinite(d) && std::abs(d) < 9.0e15
                       ? QString::number(static_cast<qint64>(d))
                       : QStringLiteral("0");
            break;
        }
        case Text:
            // A null address is no address: stored like a missing one.
            text = v.isString() ? v.toString() : QString();
            break;
        }
        // Every key is written on each call, so a key the answer lacks overwrites the earlier
        // value with its default.
        dmMain->SetValueToUserDefaults(key, text);
    }
}

QList<qint64> TServiceApi::SetBookOpenedRESTParams(int AIDBook, TRESTRequest& ARequest)
{
    // This is added even without the data module, so the request still names the publication.
    ARequest.AddFormField(QStringLiteral("publication"), QString::number(AIDBook));
    QList<qint64> rows;
    if (!dmMain)
        return rows;
    for (const TBookOpened& opened : dmMain->GetBookOpened(AIDBook)) {
        ARequest.AddFormField(QStringLiteral("dates[]"), DateToRESTFormat(opened.Date));
        // Row ids pair one-for-one with the "dates[]" fields, so only reported openings are later
        // removed.
        rows.append(opened.RowId);
    }
    return rows;
}
