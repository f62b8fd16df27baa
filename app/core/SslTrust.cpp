/*
 * Adds CA certificates from a PEM file to the process-wide default TLS configuration. Connections
 * built from the default configuration afterwards trust them alongside the system's CAs.
 */
#include "app/core/SslTrust.h"

#include "app/core/AppConfig.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

int TSslTrust::AddCaFile(const QString& APath)
{
    QFile file(APath);
    // An empty path is the unset setting and returns 0 silently. Only a named file that cannot be
    // opened is warned about.
    if (APath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        if (!APath.isEmpty())
            qWarning("Cannot read the CA file %s", qPrintable(APath));
        return 0;
    }
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certificates.isEmpty())
        return 0;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> cas = configuration.caCertificates();
    // Setting a list replaces the system's, so start from them when none were loaded yet.
    if (cas.isEmpty())
        cas = QSslConfiguration::systemCaCertificates();
    int added = 0;
    for (const QSslCertificate& certificate : certificates) {
        // Null certificates and ones already in the list are skipped, so reading the same file a
        // second time adds 0.
        if (!certificate.isNull() && !cas.contains(certificate)) {
            cas.append(certificate);
            ++added;
        }
    }
    configuration.setCaCertificates(cas);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return added;
}

int TSslTrust::InstallExtraCa()
{
    return AddCaFile(TAppConfig::ExtraCaFile());
}
