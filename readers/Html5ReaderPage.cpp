#include "readers/Html5ReaderPage.h"

THtml5ReaderPage::THtml5ReaderPage(QWebEngineProfile* AProfile, QObject* AParent)
    : QWebEnginePage(AProfile, AParent)
{
}

bool THtml5ReaderPage::acceptNavigationRequest(const QUrl& AUrl, NavigationType AType,
                                               bool AIsMainFrame)
{
    Q_UNUSED(AType);
    return OnNavigation ? OnNavigation(AUrl, AIsMainFrame) : true;
}

void THtml5ReaderPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel ALevel,
                                                const QString& AMessage, int ALine,
                                                const QString& ASource)
{
    if (OnConsoleMessage && OnConsoleMessage(AMessage))
        return;
    QWebEnginePage::javaScriptConsoleMessage(ALevel, AMessage, ALine, ASource);
}
