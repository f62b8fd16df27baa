// One API request: method, resource (relative to the API's base URL), header parameters and
// form fields, and the response of its last run. A value type: a job copies the request it is
// given, so no request object is ever run by two jobs at once.
#pragma once

#include "net/RESTResponse.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class TRESTRequest
{
public:
    enum class TMethod
    {
        Get,
        Post
    };
    using TParams = QList<QPair<QString, QString>>;

    TRESTRequest() = default;
    TRESTRequest(TMethod AMethod, const QString& AResource) : Method(AMethod), Resource(AResource)
    {
    }

    TMethod Method = TMethod::Get;
    QString Resource;
    TRESTResponse Response;

    void ClearParams();
    // Header parameters travel percent-encoded, in the order added.
    void AddHeader(const QString& AName, const QString& AValue);
    // Form fields of the body; a name may repeat ("dates[]"), each value is kept.
    void AddFormField(const QString& AName, const QString& AValue);
    const TParams& Headers() const { return FHeaders; }
    const TParams& FormFields() const { return FFormFields; }
    QString Header(const QString& AName) const; // first value, empty when absent
    // application/x-www-form-urlencoded body of the form fields.
    QByteArray FormBody() const;

    // Runs the request on the calling thread and waits for it. True when an answer arrived,
    // whatever its HTTP status; false with AError on a transport, TLS or time-out failure.
    bool Execute(QString* AError = nullptr);

private:
    TParams FHeaders;
    TParams FFormFields;
};
