/*
 * Creates and tightens private files and folders using raw POSIX calls. Each path is cleaned and
 * encoded to native bytes, then examined with lstat, so a symbolic link is never followed. Every
 * permission change goes through one helper, and that helper only removes bits. MakeFolder and
 * MakeFile create with 0700 and 0600 and fall back to tightening what already exists. TightenTree
 * walks a tree physically with nftw and applies the same helper to each entry.
 */
#include "app/core/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Native(const QString& APath)
{
    return QFile::encodeName(QDir::cleanPath(APath));
}

// Links, entries that are already private and entries owned by someone else are left alone.
// Masking with 0700 keeps only the owner's bits and also drops set-id and sticky bits: 0644
// becomes 0600, and 04755 becomes 0700.
void TightenNative(const char* APath, const struct stat& AInfo)
{
    if (S_ISLNK(AInfo.st_mode) || (AInfo.st_mode & 077) == 0 || AInfo.st_uid != geteuid())
        return;
    // Sockets and other special files keep theirs: only what holds data is tightened.
    if (!S_ISDIR(AInfo.st_mode) && !S_ISREG(AInfo.st_mode))
        return;
    chmod(APath, AInfo.st_mode & 0700);
}

// FTW_SL reports a link, which FTW_PHYS reports instead of following, and FTW_NS means stat failed
// and AInfo holds nothing usable. Returning 0 keeps the walk going past any entry that could not
// be tightened.
int TightenVisit(const char* APath, const struct stat* AInfo, int AFlag, struct FTW*)
{
    if (AFlag != FTW_SL && AFlag != FTW_NS)
        TightenNative(APath, *AInfo);
    return 0;
}

} // namespace

void TPrivateFiles::RestrictNewFiles()
{
    umask(077);
}

bool TPrivateFiles::MakeFolder(const QString& APath)
{
    const QByteArray path = Native(APath);
    if (mkdir(path.constData(), 0700) != 0) {
        // ENOENT means a parent is missing. mkpath builds the parents under the umask, then the
        // folder itself is retried with 0700. EEXIST on the retry means something else made the
        // folder in between, and that counts as success.
        if (errno == ENOENT) {
            // Parents first; only the folder itself is made private here.
            if (!QDir().mkpath(QDir::cleanPath(APath + QStringLiteral("/.."))))
                return false;
            if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
                return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    struct stat info;
    // lstat makes a link standing in the folder's place fail here, instead of having its target
    // accepted and tightened.
    if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    TightenNative(path.constData(), info);
    return true;
}

bool TPrivateFiles::MakeFile(const QString& APath)
{
    const QByteArray path = Native(APath);
    struct stat info;
    if (lstat(path.constData(), &info) == 0) {
        // An existing file is only tightened: never opened for writing here (it may be
        // read-only on purpose).
        TightenNative(path.constData(), info);
        return S_ISREG(info.st_mode);
    }
    // O_EXCL fails instead of opening a file that appeared after the lstat, and that EEXIST is
    // reported as success.
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST;
    close(fd);
    return true;
}

void TPrivateFiles::Tighten(const QString& APath)
{
    const QByteArray path = Native(APath);
    struct stat info;
    if (lstat(path.constData(), &info) == 0)
        TightenNative(path.constData(), info);
}

void TPrivateFiles::TightenTree(const QString& APath)
{
    const QByteArray path = Native(APath);
    // 16 is the most directory descriptors nftw keeps open at once. FTW_PHYS stops the walk from
    // leaving the tree through a link.
    nftw(path.constData(), TightenVisit, 16, FTW_PHYS);
}

bool TPrivateFiles::IsOpenToOthers(const QString& APath)
{
    struct stat info;
    // A path that cannot be lstat'd reports false.
    return lstat(Native(APath).constData(), &info) == 0 && (info.st_mode & 077) != 0;
}
