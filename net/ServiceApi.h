// The conventions every exchange with the service shares: the standard headers and where each
// value comes from, their percent-encoding on API requests, the date format of requests, the
// client configuration, and the body of the opened-publication report.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

class QNetworkRequest;
class TRESTRequest;

class TServiceApi
{
public:
    using THeaders = QList<QPair<QString, QString>>;

    // The standard headers in their order: client, Device-type, Authorization (left out when
    // AToken is empty), Device-name, Device-name-base64, Device-UUID, Device-app-version,
    // Device-os-version.
    static THeaders StandardHeaders(const QString& AToken);
    // The stored sign-in token (user default "userToken").
    static QString UserToken();

    // Removes every parameter of ARequest, then adds the standard headers. Call it after
    // setting the resource and before adding form fields. AToken replaces the stored token
    // when not null (the removal of a signed-out account's publication).
    static void SetStandardRESTParams(TRESTRequest& ARequest, const QString& AToken = QString());
    // Adds the standard headers, unencoded, to a download request (its URL set); removes
    // nothing. Authorization only when the URL is the service's https origin.
    static void SetStandardRequestParams(QNetworkRequest& ARequest);

    // "9" on macOS, otherwise "8".
    static QString GetRESTDeviceType();
    // "<name> (Version <major>.<minor>, Build <build>, 64-bit Edition)".
    static QString OSVersionText();
    // Every byte of the UTF-8 text outside 0x21..0x7E, "%" and each of !"#$&'()*+,/:;<=>@[\]^`{|}~
    // as "%XX" (upper-case hex); everything else as it is.
    static QByteArray PercentEncodeHeader(const QString& AText);

    // "yyyy-MM-dd hh:mm:ss " and the time-zone suffix of the current moment.
    static QString DateToRESTFormat(const QDateTime& ADate);

    // Stores the nine keys of the client configuration ("data" of the "client" answer) in the
    // user defaults; a missing key is stored as "0" (flags, numbers) or empty text.
    static void SaveClientInfo(const QJsonObject& AClientInfo);

    // Adds the report's form fields: "publication", then one "dates[]" per recorded opening of
    // AIDBook in the order recorded. Returns the rows carried (deleted once the report is
    // accepted).
    static QList<qint64> SetBookOpenedRESTParams(int AIDBook, TRESTRequest& ARequest);
};
