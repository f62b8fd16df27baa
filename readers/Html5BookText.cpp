/*
 * Collects the text of each listed file by loading the files in turn into a page that is never
 * shown. Start builds that page with scripts, remote access and images off, and with an
 * interceptor that blocks any request outside the guard's folder. Next loads the file whose index
 * equals the number of texts gathered so far. Loaded appends that file's text and calls Next
 * again. Once every file has a text, the page is deleted and Finished carries the list.
 */
#include "readers/Html5BookText.h"

#include "app/shell/WebEngineSetup.h"
#include "readers/Html5Annotations.h"

#include <QDir>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace {
// Only the folder's own files.
class TFolderOnly : public QWebEngineUrlRequestInterceptor
{
public:
    TFolderOnly(const TBookFileGuard& AGuard, QObject* AParent)
        : QWebEngineUrlRequestInterceptor(AParent), FGuard(AGuard)
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo& AInfo) override
    {
        const QUrl url = AInfo.requestUrl();
        // Blocks every URL that is not a local file, and any local path the guard places outside
        // the publication.
        if (!url.isLocalFile() || !FGuard.IsInside(url.toLocalFile()))
            AInfo.block(true);
    }

private:
    TBookFileGuard FGuard;
};
} // namespace

THtml5BookText::THtml5BookText(const TBookFileGuard& AGuard, const QStringList& AFiles,
                               QObject* AParent)
    : QObject(AParent), FGuard(AGuard), FFiles(AFiles)
{
}

THtml5BookText::~THtml5BookText()
{
    delete FPage;
}

void THtml5BookText::Start()
{
    FInterceptor = new TFolderOnly(FGuard, this);
    FPage = new QWebEnginePage(TWebEngineSetup::Profile());
    QWebEngineSettings* settings = FPage->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    FPage->setUrlRequestInterceptor(static_cast<TFolderOnly*>(FInterceptor));
    connect(FPage, &QWebEnginePage::loadFinished, this, &THtml5BookText::Loaded);
    Next();
}

void THtml5BookText::Next()
{
    // FTexts grows by one per file, whether it loaded or not, so its size is both the progress and
    // the index of the next file to load.
    if (FTexts.size() == FFiles.size()) {
        delete FPage;
        FPage = nullptr;
        emit Finished(FTexts);
        return;
    }
    FPage->setUrl(QUrl::fromLocalFile(FGuard.BookDir() + QLatin1Char('/') + FFiles[FTexts.size()]));
}

void THtml5BookText::Loaded(bool AOk)
{
    // A failed load still gets an empty text, so the list stays aligned with Files.
    if (!AOk) {
        FTexts.append(QString());
        Next();
        return;
    }
    // The script answers later; the guard drops the answer if this object or its page is gone by
    // then.
    QPointer<THtml5BookText> self(this);
    FPage->runJavaScript(THtml5Annotations::TextScript(), THtml5Annotations::World,
                         [self](const QVariant& AText) {
                             if (!self || !self->FPage)
                                 return;
                             self->FTexts.append(AText.toString());
                             self->Next();
                         });
}
