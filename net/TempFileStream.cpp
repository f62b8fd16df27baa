/*
 * Stages a download in a temporary file and then places it. The constructor creates and opens the
 * file. SaveToFile copies it through QSaveFile and leaves the stream open at its end. MoveToFile
 * renames the file, falling back to SaveToFile when the rename fails. FMoved, set by a move, keeps
 * the destructor from truncating a file that is now AFN.
 */
#include "net/TempFileStream.h"

#include <QDir>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace {
constexpr qint64 CopyBlock = 1 << 20;
}

// QTemporaryFile replaces "XXXXXX" with a unique part when the file is opened.
TTempFileStream::TTempFileStream(const QString& ADir)
    : QTemporaryFile((ADir.isEmpty() ? QDir::tempPath() : ADir) + QLatin1Char('/') +
                     QLatin1String(NamePrefix) + QStringLiteral("XXXXXX") +
                     QLatin1String(NameSuffix))
{
    setAutoRemove(true);
    open(); // ReadWrite, created empty with a unique name
}

TTempFileStream::~TTempFileStream()
{
    // Give the space back even if removing the name fails.
    if (isOpen() && !FMoved)
        resize(0);
    close();
}

bool TTempFileStream::SaveToFile(const QString& AFN, QString* AError)
{
    auto fail = [&](const QString& AText) {
        if (AError)
            *AError = AText;
        // Failure leaves the position at the end, just as success does, so writing can go on
        // either way.
        seek(size());
        return false;
    };
    if (!isOpen())
        return fail(errorString());
    // Flushing makes buffered writes part of the copy.
    if (!flush() || !seek(0))
        return fail(errorString());

    QSaveFile out(AFN);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    // Private like the temporary file it copies: covers and publications are the reader's own.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray buf;
    buf.resize(CopyBlock);
    for (;;) {
        const qint64 n = read(buf.data(), buf.size());
        if (n < 0)
            return fail(errorString());
        if (n == 0)
            break;
        if (out.write(buf.constData(), n) != n) {
            const QString e = out.errorString();
            // Discards the partial output, so an existing AFN stays as it was.
            out.cancelWriting();
            return fail(e);
        }
    }
    if (!out.commit())
        return fail(out.errorString());
    seek(size());
    return true;
}

bool TTempFileStream::MoveToFile(const QString& AFN, QString* AError)
{
    if (!isOpen() || !flush()) {
        if (AError)
            *AError = errorString();
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(fileName().toStdU16String()),
                            std::filesystem::path(AFN.toStdU16String()), ec);
    // If the rename fails, the copy leaves this temporary file in place, to be removed as usual.
    if (ec)
        return SaveToFile(AFN, AError);
    FMoved = true;
    // The renamed file is AFN now; auto-removal would delete it.
    setAutoRemove(false);
    close();
    return true;
}
