/*
 * Filters each request of the profile: a subresource is first offered to OnRequest, which may
 * claim and block it. After that, every request, navigations included, is blocked and counted when
 * the guard refuses it.
 */
#include "readers/Html5RequestInterceptor.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHtml5Reader)

THtml5RequestInterceptor::THtml5RequestInterceptor(QObject* AParent)
    : QWebEngineUrlRequestInterceptor(AParent)
{
}

void THtml5RequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& AInfo)
{
    const QUrl url = AInfo.requestUrl();
    const auto type = AInfo.resourceType();
    const bool navigation = type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
                            type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame;
    if (!navigation && OnRequest && OnRequest(url)) {
        AInfo.block(true);
        return;
    }
    if (!FGuard.AllowsRequest(url)) {
        ++FBlocked;
        qCInfo(lcHtml5Reader) << "blocked outside the publication:" << url.toString();
        AInfo.block(true);
    }
}
