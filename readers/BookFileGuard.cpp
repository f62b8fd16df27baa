/*
 * Checks a web book's paths and URLs against the publication folder given at construction. The
 * folder is kept twice, cleaned and with links resolved, and IsInside tests a path against both.
 * StartFile, AllowsRequest and SystemOpenTarget build on IsInside for the first page, for page
 * requests and for links handed to the system. The static IsDocument and IsHandOverTarget judge a
 * file by its MIME type by name and by content, against the lists of active and document types.
 */
#include "readers/BookFileGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

namespace {
bool Under(const QString& APath, const QString& ADir)
{
    // An empty folder contains nothing; so while the folder does not exist, an existing path never
    // passes the canonical test.
    if (ADir.isEmpty())
        return false;
    // The appended "/" keeps siblings out. With "/books/12", "/books/123/a.html" fails and
    // "/books/12/a.html" passes.
    return APath == ADir ||
           APath.startsWith(ADir.endsWith(QLatin1Char('/')) ? ADir : ADir + QLatin1Char('/'));
}

// Types that run code when opened (or hand a program to the system to run).
bool IsActive(const QMimeType& AType)
{
    static const QStringList active = {
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-ms-shortcut"),
    };
    // inherits also matches types the MIME database declares as subclasses of these.
    for (const QString& name : active)
        if (AType.inherits(name))
            return true;
    return false;
}

bool IsDocumentType(const QMimeType& AType)
{
    // An active type is refused even when it also matches a document entry below.
    if (!AType.isValid() || IsActive(AType))
        return false;
    const QString name = AType.name();
    static const QStringList media = {QStringLiteral("image/"), QStringLiteral("audio/"),
                                      QStringLiteral("video/")};
    static const QStringList exact = {
        QStringLiteral("application/pdf"),
        QStringLiteral("text/plain"),
        QStringLiteral("text/csv"),
        QStringLiteral("text/tab-separated-values"),
        QStringLiteral("text/markdown"),
        QStringLiteral("application/rtf"),
        QStringLiteral("text/rtf"),
        QStringLiteral("application/msword"),
        QStringLiteral("application/vnd.ms-excel"),
        QStringLiteral("application/vnd.ms-powerpoint"),
    };
    // The office suites' open formats; their macro-enabled variants are named otherwise.
    static const QStringList office = {
        QStringLiteral("application/vnd.openxmlformats-officedocument."),
        QStringLiteral("application/vnd.oasis.opendocument."),
    };
    // A prefix admits a whole family, such as "image/png" or any OpenDocument type; the rest must
    // match exactly.
    for (const QString& prefix : media + office)
        if (name.startsWith(prefix))
            return true;
    return exact.contains(name);
}
} // namespace

TBookFileGuard::TBookFileGuard(const QString& ABookDir)
{
    if (ABookDir.isEmpty())
        return;
    // Both stored forms are absolute and cleaned, so the string tests in Under compare like with
    // like.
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
    // A path that does not exist has no links to resolve, so the lexical test decides.
    if (!info.exists())
        return true;
    // A link inside the folder may point anywhere.
    return Under(info.canonicalFilePath(), FCanonicalBookDir);
}

QString TBookFileGuard::StartFile(const QString& ARelative) const
{
    // An absolute path would ignore the folder, and a NUL character could cut the name short in
    // system calls.
    if (ARelative.isEmpty() || FBookDir.isEmpty() || QDir::isAbsolutePath(ARelative) ||
        ARelative.contains(QChar(0)))
        return QString();
    // cleanPath folds "..": with "/books/12", "../13/a.html" becomes "/books/13/a.html", which
    // IsInside rejects.
    const QString path = QDir::cleanPath(FBookDir + QLatin1Char('/') + ARelative);
    const QFileInfo info(path);
    // Lower-cased, so "Index.HTML" counts.
    const QString suffix = info.suffix().toLower();
    if (suffix != QLatin1String("html") && suffix != QLatin1String("htm") &&
        suffix != QLatin1String("xhtml"))
        return QString();
    return info.isFile() && IsInside(path) ? path : QString();
}

bool TBookFileGuard::AllowsRequest(const QUrl& AUrl) const
{
    // compare returns 0 on a match, so every request that is not for a file is allowed here.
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
    // StrictMode rejects malformed input instead of repairing it.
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

bool TBookFileGuard::IsDocument(const QString& APath)
{
    const QFileInfo info(APath);
    if (!info.isFile())
        return false;
    // The system's handler may be chosen by the name or by the content: both must be a
    // document's. Content that only says "zip" or "OLE" (office files) or nothing known is
    // judged by the name.
    QMimeDatabase db;
    const QMimeType byName = db.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    const QMimeType byContent = db.mimeTypeForFile(info, QMimeDatabase::MatchContent);
    // A name of a non-document type, or active content, fails whatever the other says.
    if (!IsDocumentType(byName) || IsActive(byContent))
        return false;
    // Example: a .docx file's name type inherits the zip type its content shows, so it passes.
    return IsDocumentType(byContent) || byContent.isDefault() || byName.inherits(byContent.name());
}

bool TBookFileGuard::IsHandOverTarget(const QString& ATarget)
{
    const QUrl url(ATarget);
    // Non-file targets pass, since SystemOpenTarget lets only web and mail addresses through.
    if (!url.isLocalFile())
        return true;
    return IsDocument(url.toLocalFile());
}
