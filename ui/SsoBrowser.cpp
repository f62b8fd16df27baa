#include "ui/SsoBrowser.h"

#include "app/shell/WebEngineSetup.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslError>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {
QWebEngineProfile* gProfile = nullptr;
} // namespace

TSsoBrowser::TSsoBrowser(QWidget* AParent) : QWebEngineView(AParent)
{
    setObjectName(QStringLiteral("WebBrowser1"));
    auto* page = new QWebEnginePage(Profile(StoragePath()), this);
    connect(page, &QWebEnginePage::certificateError, this,
            [](const QWebEngineCertificateError& AError) {
                QWebEngineCertificateError error = AError;
                if (TrustedByProgramCa(error))
                    error.acceptCertificate();
                else
                    error.rejectCertificate();
            });
    setPage(page);
    connect(this, &QWebEngineView::loadFinished, this,
            [this](bool) { emit DidFinishLoad(Address()); });
}

// The page is the view's child and goes with it; the profile outlives both.
TSsoBrowser::~TSsoBrowser() = default;

QString TSsoBrowser::Address() const
{
    return QString::fromLatin1(url().toEncoded());
}

QString TSsoBrowser::StoragePath()
{
    const QString root = dmMain ? dmMain->DataAppPath() : TdmMain::DefaultDataRoot();
    return QDir(root).filePath(QStringLiteral("sso"));
}

QWebEngineProfile* TSsoBrowser::Profile(const QString& AStoragePath)
{
    if (!gProfile) {
        QDir().mkpath(AStoragePath);
        gProfile = new QWebEngineProfile(QStringLiteral("ekorvina-sso"));
        TWebEngineSetup::EngineStarted();
        gProfile->setPersistentStoragePath(AStoragePath);
        gProfile->setCachePath(AStoragePath);
        gProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        gProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             &TSsoBrowser::ReleaseProfile);
    }
    return gProfile;
}

bool TSsoBrowser::HasProfile()
{
    return gProfile != nullptr;
}

void TSsoBrowser::ReleaseProfile()
{
    delete gProfile;
    gProfile = nullptr;
}

bool TSsoBrowser::TrustedByProgramCa(const QWebEngineCertificateError& AError)
{
    if (AError.type() != QWebEngineCertificateError::CertificateAuthorityInvalid)
        return false;
    const QList<QSslCertificate> chain = AError.certificateChain();
    if (chain.isEmpty())
        return false;
    // Only the program's own CA is added to what the engine trusts: the chain must end at it.
    QFile file(TAppConfig::ExtraCaFile());
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    const QList<QSslCertificate> cas = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    const QSslCertificate& top = chain.last();
    bool endsAtProgramCa = false;
    for (const QSslCertificate& ca : cas)
        endsAtProgramCa =
            endsAtProgramCa || ca == top || top.issuerDisplayName() == ca.subjectDisplayName();
    if (!endsAtProgramCa)
        return false;
    // The full check, host name included, against the default TLS configuration's CAs (the
    // system's plus the program's own, installed at start).
    return QSslCertificate::verify(chain, AError.url().host()).isEmpty();
}
