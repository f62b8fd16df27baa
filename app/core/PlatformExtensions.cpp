/*
 * Implements the non-virtual helpers of the platform interface: pure formatters for the time-zone
 * suffix, the version and the device identifier, an in-place image recolouring, and a process
 * count built on a subclass's GetRunningAplications.
 */
#include "app/core/PlatformExtensions.h"

#include <QDateTime>

QString TPlatformExtensions::GetTimeZone() const
{
    return FormatTimeZone(QDateTime::currentDateTime().offsetFromUtc());
}

QString TPlatformExtensions::FormatTimeZone(int AOffsetSeconds)
{
    // The zone's abbreviation ("GMT", "GMT+01", "GMT+05:30") without "GMT", then "00".
    QString text;
    // Seconds below a whole minute are dropped: offset 30 gives 0 minutes and so the result "00".
    const int minutes = qAbs(AOffsetSeconds) / 60;
    if (minutes != 0) {
        text = AOffsetSeconds < 0 ? QStringLiteral("-") : QStringLiteral("+");
        // For 3600 seconds, minutes is 60, which gives "+01" and then "+0100". For -18000 the
        // result is "-0500", and 0 gives "00".
        text += QStringLiteral("%1").arg(minutes / 60, 2, 10, QLatin1Char('0'));
        if (minutes % 60 != 0)
            text += QStringLiteral(":%1").arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    return text + QStringLiteral("00");
}

QString TPlatformExtensions::FormatVersion(int AMajor, int AMinor, int ABuild, bool AWithBuild)
{
    // For (1, 2, 345, true) the result is "1.2 (345)"; with false it is "1.2".
    QString text = QStringLiteral("%1.%2").arg(AMajor).arg(AMinor);
    if (AWithBuild)
        text += QStringLiteral(" (%1)").arg(ABuild);
    return text;
}

QString TPlatformExtensions::FormatDeviceUUID(quint32 ASerial)
{
    // Each half is padded to four lower-case hexadecimal digits and then upper-cased: 0x1234ABCD
    // gives "1234-ABCD".
    return QStringLiteral("%1-%2")
        .arg(ASerial >> 16, 4, 16, QLatin1Char('0'))
        .arg(ASerial & 0xFFFF, 4, 16, QLatin1Char('0'))
        .toUpper();
}

void TPlatformExtensions::TintBitmap(QImage& AImage, quint32 ATint) const
{
    if (AImage.isNull())
        return;
    const QImage::Format original = AImage.format();
    // Converting to ARGB32 lets each pixel be handled as one QRgb word with alpha in the top byte.
    QImage pixels = AImage.convertToFormat(QImage::Format_ARGB32);
    if (pixels.isNull())
        return;
    const QRgb tint = ATint & 0x00FFFFFF;
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            line[x] = (line[x] & 0xFF000000) | tint;
    }
    // The result is converted back, so the caller keeps the image's original format.
    AImage = original == QImage::Format_ARGB32 ? pixels : pixels.convertToFormat(original);
}

bool TPlatformExtensions::IsProcessRunningTwice(const QString& AExeName)
{
    QStringList names;
    GetRunningAplications(names);
    const QString wanted = AExeName.toLower();
    int count = 0;
    for (const QString& name : std::as_const(names)) {
        if (name.toLower() == wanted)
            ++count;
    }
    // The caller's own process is in the list, so a count of 1 means it runs alone.
    return count > 1;
}
