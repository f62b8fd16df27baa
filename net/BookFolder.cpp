/*
 * Builds a publication's folder and PDF paths under the books folder and deletes that folder. It
 * also moves install backups back when their folder is missing, and lists and deletes the
 * leftovers of downloads and installs. Each std::filesystem call takes an error_code, so failures
 * return instead of throwing.
 */
#include "net/BookFolder.h"

#include "net/PackageInstaller.h"
#include "net/TempFileStream.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

QString TBookFolder::Path(const QString& ABooksPath, int ABookId)
{
    // cleanPath merges the doubled separator when ABooksPath ends with one: "/b/" and 12 give
    // "/b/12".
    return QDir::cleanPath(ABooksPath + QLatin1Char('/') + QString::number(ABookId));
}

QString TBookFolder::PdfFile(const QString& ABooksPath, int ABookId)
{
    const QString id = QString::number(ABookId);
    // For example, "/b/" and 12 give "/b/12/12.pdf".
    return Path(ABooksPath, ABookId) + QLatin1Char('/') + id + QStringLiteral(".pdf");
}

bool TBookFolder::Remove(const QString& ABooksPath, int ABookId, QString* AError)
{
    // Without this check an empty ABooksPath would give "/12", a folder at the filesystem root.
    if (ABookId <= 0 || ABooksPath.isEmpty()) {
        if (AError)
            *AError = QStringLiteral("no publication folder for id %1").arg(ABookId);
        return false;
    }
    // remove_all deletes a link itself, not what it points to, at every level.
    std::error_code ec;
    // A folder that does not exist leaves ec unset, so it counts as removed.
    fs::remove_all(fs::path(Path(ABooksPath, ABookId).toStdU16String()), ec);
    if (ec) {
        if (AError)
            *AError = QString::fromStdString(ec.message());
        return false;
    }
    return true;
}

void TBookFolder::RestoreInterrupted(const QString& ABooksPath)
{
    if (ABooksPath.isEmpty())
        return;
    const QString prefix = QLatin1String(TPackageInstaller::BackupPrefix);
    const QDir dir(ABooksPath);
    const QStringList found =
        dir.entryList({prefix + QLatin1Char('*')},
                      QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QString& name : found) {
        // ".previous-<folder>-<unique>"
        const QString folder = name.mid(prefix.size()).section(QLatin1Char('-'), 0, -2);
        bool isId = false;
        // A name that is not a positive number is skipped.
        if (folder.toInt(&isId) <= 0 || !isId)
            continue;
        std::error_code ec;
        const fs::path target = fs::path(dir.filePath(folder).toStdU16String());
        // symlink_status counts even a dangling link as present, so nothing at the target is
        // replaced. A failed rename leaves the backup where it is, and Leftovers will list it.
        if (!fs::exists(fs::symlink_status(target, ec)))
            fs::rename(fs::path(dir.filePath(name).toStdU16String()), target, ec);
    }
}

QStringList TBookFolder::Leftovers(const QString& ABooksPath)
{
    if (ABooksPath.isEmpty())
        return {};
    const QDir dir(ABooksPath);
    QStringList paths;
    // The filters match temporary download files, staging entries and backup entries, hidden ones
    // included.
    const QFileInfoList found = dir.entryInfoList(
        {QLatin1String(TTempFileStream::NamePrefix) + QLatin1Char('*') +
             QLatin1String(TTempFileStream::NameSuffix),
         QLatin1String(TPackageInstaller::StagingPrefix) + QLatin1Char('*'),
         QLatin1String(TPackageInstaller::BackupPrefix) + QLatin1Char('*')},
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : found)
        paths.append(info.absoluteFilePath());
    return paths;
}

void TBookFolder::RemovePaths(const QStringList& APaths)
{
    for (const QString& path : APaths) {
        std::error_code ec;
        // Each path's error is ignored, and the remaining paths are still removed.
        fs::remove_all(fs::path(path.toStdU16String()), ec);
    }
}
