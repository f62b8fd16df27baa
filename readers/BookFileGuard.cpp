#include "readers/BookFileGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {
bool Under(const QString& APath, const QString& ADir)
{
    if (ADir.isEmpty())
        return false;
    return APath == ADir ||
           APath.startsWith(ADir.endsWith(QLatin1Char('/')) ? ADir : ADir + QLatin1Char('/'));
}
} // namespace

TBookFileGuard::TBookFileGuard(const QString& ABookDir)
{
    if (ABookDir.isEmpty())
        return;
    FBookDir = QDir::cleanPath(QFileInfo(ABookDir).absoluteFilePath());
    FCanonicalBookDir = QFileInfo(FBookDir).canonicalFilePath();
}

bool TBookFileGuard::IsInside(const QString& APath) const
{
    if (APath.isEmpty() || FBookDir.isEmpty())
        return false;
    const QFileInfo info(APath);
    if (!Under(QDir::cleanPath(info.absoluteFilePath()), FBookDir))
        return false;
    if (!info.exists())
        return true;
    // A link inside the folder may point anywhere.
    return Under(info.canonicalFilePath(), FCanonicalBookDir);
}

bool TBookFileGuard::AllowsRequest(const QUrl& AUrl) const
{
    if (!AUrl.isLocalFile() && AUrl.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive))
        return true;
    // A file URL with a host names another machine's share.
    if (!AUrl.host().isEmpty() && AUrl.host() != QLatin1String("localhost"))
        return false;
    return IsInside(AUrl.toLocalFile());
}

QString TBookFileGuard::SystemOpenTarget(const QString& AURL) const
{
    const QString lower = AURL.toLower();
    if (lower.startsWith(QLatin1String("www.")))
        return SystemOpenTarget(QStringLiteral("http://") + AURL);
    const QUrl url(AURL, QUrl::StrictMode);
    if (!url.isValid())
        return QString();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.host().isEmpty() ? QString() : AURL;
    if (scheme == QLatin1String("mailto"))
        return AURL;
    if (scheme == QLatin1String("file") && (url.host().isEmpty() || url.host() == "localhost")) {
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (info.isFile() && IsInside(path))
            return QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded);
    }
    return QString();
}
