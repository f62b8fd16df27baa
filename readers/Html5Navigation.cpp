/*
 * Sorts the addresses a web book's frames are about to load and follows the main frame's last page
 * inside the publication. Decide lets every non-file address through and refuses local files the
 * guard rejects. The browser keeps folders, missing files and the types EngineShows accepts. A
 * file named as a PDF that passes the document check goes to the PDF reader, and any other file
 * goes to the system. MainFrameAt feeds THtml5BookTrail: each allowed local page is recorded, and
 * anything else sets the outside flag.
 */
#include "readers/Html5Navigation.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace {
bool IsLocalFile(const QUrl& AUrl)
{
    // Either test is enough: a URL whose scheme is "file" in any letter case counts as local even
    // when isLocalFile does not report it.
    return AUrl.isLocalFile() ||
           AUrl.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
}
} // namespace

bool THtml5Navigation::EngineShows(const QString& APath)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(APath, QMimeDatabase::MatchExtension);
    const QString name = type.name();
    // Text the browser offers as a download rather than showing it.
    static const QStringList downloadedText = {
        QStringLiteral("text/csv"),      QStringLiteral("text/tab-separated-values"),
        QStringLiteral("text/rtf"),      QStringLiteral("text/calendar"),
        QStringLiteral("text/vcard"),    QStringLiteral("text/x-vcard"),
        QStringLiteral("text/directory")};
    // The download list is checked before the text/ prefix rule below, so text/csv and the others
    // are refused although their names start with text/.
    if (downloadedText.contains(name))
        return false;
    static const QStringList shown = {
        QStringLiteral("application/xhtml+xml"), QStringLiteral("application/xml"),
        QStringLiteral("application/json"), QStringLiteral("application/javascript"),
        QStringLiteral("image/svg+xml")};
    if (shown.contains(name))
        return true;
    static const QStringList media = {QStringLiteral("text/"), QStringLiteral("image/"),
                                      QStringLiteral("audio/"), QStringLiteral("video/")};
    for (const QString& prefix : media)
        if (name.startsWith(prefix))
            return true;
    return false;
}

THtml5Navigation::TKind THtml5Navigation::Decide(const TBookFileGuard& AGuard, const QUrl& AUrl)
{
    if (!IsLocalFile(AUrl))
        return TKind::Show;
    if (!AGuard.AllowsRequest(AUrl))
        return TKind::Outside;
    const QString path = AUrl.toLocalFile();
    // A folder or a missing file gets the browser's own page.
    if (!QFileInfo(path).isFile() || EngineShows(path))
        return TKind::Show;
    const QMimeType byName = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // Something else under a PDF's name is refused as the system's hand-over refuses it.
    if (byName.inherits(QStringLiteral("application/pdf")) && TBookFileGuard::IsDocument(path))
        return TKind::OpenPdf;
    return TKind::HandOver;
}

void THtml5BookTrail::MainFrameAt(const QUrl& AUrl)
{
    if (AUrl.isEmpty())
        return;
    if (IsLocalFile(AUrl) && FGuard.AllowsRequest(AUrl)) {
        FLastBookPage = AUrl;
        FOutside = false;
    } else {
        FOutside = true;
    }
}
