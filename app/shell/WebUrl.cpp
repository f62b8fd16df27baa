/*
 * Accepts an address only when, trimmed, it parses strictly as an absolute http or https URL
 * naming a host.
 */
#include "app/shell/WebUrl.h"

#include <QUrl>

bool IsWebUrl(const QString& AUrl)
{
    const QUrl Url(AUrl.trimmed(), QUrl::StrictMode);
    const QString Scheme = Url.scheme().toLower();
    return Url.isValid() && (Scheme == QLatin1String("http") || Scheme == QLatin1String("https")) &&
           !Url.host().isEmpty();
}
