#include "app/shell/StartupMessage.h"

#include "store/AppConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

void TStartupMessage::Show(const QString& AText)
{
    if (TAppConfig::MessagesToStderr()) {
        std::fprintf(stderr, "message: %s\n", AText.toUtf8().constData());
        std::fflush(stderr);
        return;
    }
    QMessageBox box(QMessageBox::Critical, TAppConfig::AppName(), AText, QMessageBox::Ok);
    box.exec();
}

QString TStartupMessage::FolderError(const QString& APath)
{
    const QString path = QDir::cleanPath(QDir(APath).absolutePath());
    if (QFileInfo(path).isDir())
        return QString();
    // Each missing folder from the top down, so that the reason is the one of the folder that
    // failed (a read-only parent, a full disk, a file in the way).
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    for (const QString& part : parts) {
        at += QLatin1Char('/') + part;
        if (QFileInfo(at).isDir())
            continue;
        if (::mkdir(QFile::encodeName(at).constData(), 0777) != 0 && errno != EEXIST)
            return at + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        if (!QFileInfo(at).isDir())
            return at + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOTDIR));
    }
    return QString();
}
