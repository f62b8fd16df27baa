#include "ui/SsoBrowser.h"

#include "store/AppConfig.h"
#include "store/DmMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {
QWebEngineProfile* gProfile = nullptr;
int gViews = 0;              // views alive on the profile
bool gForgetPending = false; // a sign-out waits for the last view to go
} // namespace

TSsoBrowser::TSsoBrowser(QWidget* AParent) : QWebEngineView(AParent)
{
    setObjectName(QStringLiteral("WebBrowser1"));
    ++gViews;
    auto* page = new QWebEnginePage(Profile(), this);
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

TSsoBrowser::~TSsoBrowser()
{
    --gViews;
    // The profile goes after the page, which dies with this view.
    if (gForgetPending && gViews == 0)
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            if (gForgetPending && gViews == 0)
                ReleaseProfile();
        });
}

QString TSsoBrowser::Address() const
{
    return QString::fromLatin1(url().toEncoded());
}

QWebEngineProfile* TSsoBrowser::Profile()
{
    if (!gProfile) {
        // Off the record: the identity provider's cookies, storage and cache live in memory
        // only, and go with the profile.
        gProfile = new QWebEngineProfile();
        // Earlier versions kept the sign-on's storage in a folder of the data folder.
        if (dmMain)
            QDir(QDir(dmMain->DataAppPath()).filePath(QStringLiteral("sso"))).removeRecursively();
        static bool releasedAtQuit = false;
        if (QCoreApplication* app = QCoreApplication::instance(); app && !releasedAtQuit) {
            releasedAtQuit = true;
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             &TSsoBrowser::ReleaseProfile);
        }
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
    gForgetPending = false;
}

void TSsoBrowser::Forget()
{
    if (gViews > 0) {
        gForgetPending = true;
        return;
    }
    ReleaseProfile();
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
