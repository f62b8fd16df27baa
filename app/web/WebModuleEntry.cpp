/*
 * Registers the readers first, then fills TWebModule's hooks with lambdas over the module's own
 * classes and registers them. Each hook forwards to one engine-side call.
 */
#include "app/web/WebModuleEntry.h"

#include "app/shell/WebEngineSetup.h"
#include "app/shell/WebModule.h"
#include "readers/ReaderFactory.h"
#include "ui/SsoBrowser.h"

#include <QWebEnginePage>
#include <QWidget>

void RegisterWebModule()
{
    TReaderFactory::RegisterReaders();
    TWebModule::THooks hooks;
    hooks.CreateSsoBrowser = [](QWidget* AParent) -> QWidget* { return new TSsoBrowser(AParent); };
    hooks.ReleaseProfiles = [] { TWebEngineSetup::ReleaseProfile(); };
    hooks.ForgetSignOn = [] { TSsoBrowser::Forget(); };
    hooks.ReadPageText = [](QWidget* AWidget, QString* AUrl,
                            std::function<void(const QString&)> AText) {
        // A widget without a QWebEnginePage child reports no text and leaves AUrl as it was.
        auto* page = AWidget->findChild<QWebEnginePage*>();
        if (!page)
            return false;
        *AUrl = page->url().toString();
        // The text arrives later through the callback, so the address is written before true is
        // returned.
        page->toPlainText(std::move(AText));
        return true;
    };
    TWebModule::Register(hooks);
}
