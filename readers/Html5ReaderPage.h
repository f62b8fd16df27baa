// The web page of a book reader: hands every navigation and the bridge's console lines to the
// reader before the engine acts on them, and shows the page's alert, confirm and prompt dialogs
// under the publication's name rather than the page's local address.
#pragma once

#include <QWebEnginePage>

#include <functional>

class THtml5ReaderPage : public QWebEnginePage
{
    Q_OBJECT

public:
    THtml5ReaderPage(QWebEngineProfile* AProfile, QObject* AParent);

    // False cancels the navigation (no error page is shown for it).
    std::function<bool(const QUrl& AUrl, bool AIsMainFrame)> OnNavigation;
    // True when the line was the host's and is not logged.
    std::function<bool(const QString& AMessage)> OnConsoleMessage;
    // The title of the page's dialogs.
    QString DialogTitle;

protected:
    bool acceptNavigationRequest(const QUrl& AUrl, NavigationType AType,
                                 bool AIsMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel ALevel, const QString& AMessage,
                                  int ALine, const QString& ASource) override;
    void javaScriptAlert(const QUrl& ASecurityOrigin, const QString& AMessage) override;
    bool javaScriptConfirm(const QUrl& ASecurityOrigin, const QString& AMessage) override;
    bool javaScriptPrompt(const QUrl& ASecurityOrigin, const QString& AMessage,
                          const QString& ADefault, QString* AResult) override;
};
