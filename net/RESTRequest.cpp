/*
 * Builds and runs one API request. Headers and form fields are collected in the order added.
 * Execute turns them into a QNetworkRequest on the resource URL with the shared defaults and hands
 * it to TRESTClient::Run, which waits for the answer.
 */
#include "net/RESTRequest.h"

#include "net/RESTClient.h"
#include "net/ServiceApi.h"

#include <QNetworkRequest>

void TRESTRequest::ClearParams()
{
    FHeaders.clear();
    FFormFields.clear();
}

void TRESTRequest::AddHeader(const QString& AName, const QString& AValue)
{
    FHeaders.append({AName, AValue});
}

void TRESTRequest::AddFormField(const QString& AName, const QString& AValue)
{
    FFormFields.append({AName, AValue});
}

QString TRESTRequest::Header(const QString& AName) const
{
    // The name match ignores case, as HTTP header names do; when a name repeats, the first value
    // added wins.
    for (const auto& h : FHeaders)
        if (h.first.compare(AName, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QByteArray TRESTRequest::FormBody() const
{
    QByteArray body;
    for (const auto& f : FFormFields) {
        if (!body.isEmpty())
            body += '&';
        // Only unreserved characters stay plain, so an "&" or "=" inside a name or value cannot
        // split a pair; "a b" becomes "a%20b".
        body += f.first.toUtf8().toPercentEncoding();
        body += '=';
        body += f.second.toUtf8().toPercentEncoding();
    }
    return body;
}

bool TRESTRequest::Execute(QString* AError)
{
    Response.Clear();
    QNetworkRequest request(TRESTClient::ResourceUrl(Resource));
    TRESTClient::ApplyDefaults(request);
    for (const auto& h : FHeaders)
        request.setRawHeader(TServiceApi::PercentEncodeHeader(h.first),
                             TServiceApi::PercentEncodeHeader(h.second));
    QByteArray verb = QByteArrayLiteral("GET");
    QByteArray body;
    if (Method == TMethod::Post) {
        verb = QByteArrayLiteral("POST");
        body = FormBody();
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
    }
    // True keeps the service's cookies in the store shared with every later API request.
    return TRESTClient::Run(request, verb, body, Response, AError, true);
}
