// Web links of a page: URLs written in its text. Only web and mail addresses may be handed to
// the system; a document must not make the desktop open local files or run other handlers.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

struct TPdfWebLink
{
    int Start = -1; // character index on the page
    int Length = 0; // characters of the link text
    QUrl Url;
};

class TPdfWebLinks
{
public:
    static QList<TPdfWebLink> Find(const QString& APageText);
    // http and https with a host, and mailto with an address.
    static bool IsOpenable(const QUrl& AUrl);
};
