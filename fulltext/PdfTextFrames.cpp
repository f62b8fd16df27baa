#include "PdfTextFrames.h"

#include <QtEndian>

#include <cstring>

namespace {
// A page's text is kilobytes; anything near this is not a page's text.
constexpr qint32 MaxFrameBytes = 16 * 1024 * 1024;
} // namespace

QByteArray TPdfTextFrames::Frame(int APage, const QString& AText)
{
    QByteArray frame(8 + AText.size() * 2, Qt::Uninitialized);
    qToLittleEndian<qint32>(APage, frame.data());
    qToLittleEndian<qint32>(qint32(AText.size() * 2), frame.data() + 4);
    qToLittleEndian<quint16>(AText.utf16(), AText.size(), frame.data() + 8);
    return frame;
}

bool TPdfTextFrames::TakeFrames(QByteArray& ABuffer, int APageCount,
                                const std::function<void(int, const QString&)>& AOnPage)
{
    qsizetype at = 0;
    while (ABuffer.size() - at >= 8) {
        // Copied out rather than read in place: GCC 12 takes a read at an offset into the buffer
        // for one past the empty buffer's single byte and warns.
        qint32 header[2];
        std::memcpy(header, ABuffer.constData() + at, sizeof(header));
        const qint32 page = qFromLittleEndian(header[0]);
        const qint32 bytes = qFromLittleEndian(header[1]);
        if (page < 1 || page > APageCount || bytes < 0 || bytes % 2 || bytes > MaxFrameBytes) {
            ABuffer.remove(0, at);
            return false;
        }
        if (ABuffer.size() - at - 8 < bytes)
            break;
        QString text(bytes / 2, Qt::Uninitialized);
        qFromLittleEndian<quint16>(ABuffer.constData() + at + 8, bytes / 2, text.data());
        at += 8 + bytes;
        AOnPage(page, text);
    }
    ABuffer.remove(0, at);
    return true;
}
