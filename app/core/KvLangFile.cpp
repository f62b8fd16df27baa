/*
 * Reads and writes the binary table layout described in the header. TReader walks a byte view with
 * a position and refuses any read that would pass the end; Parse uses it to read the source texts
 * and then the counted entries. WriteInt and WriteText emit the same little-endian layout for
 * Serialize.
 */
#include "app/core/KvLangFile.h"

namespace {

class TReader
{
public:
    explicit TReader(QByteArrayView ABytes) : FBytes(ABytes) {}

    bool ReadInt(qint32& AValue)
    {
        if (FBytes.size() - FPos < 4)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(FBytes.data() + FPos);
        // The value is assembled from bytes low to high, so it does not depend on the host's byte
        // order: bytes 01 02 00 00 give 513.
        const quint32 v =
            quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
        AValue = static_cast<qint32>(v);
        FPos += 4;
        return true;
    }

    bool ReadText(QString& AText)
    {
        qint32 count = 0;
        if (!ReadInt(count) || count < 0)
            return false;
        // Halving what remains instead of doubling count avoids an overflow. With 5 bytes left, a
        // count of 3 is rejected because 5/2 = 2.
        if ((FBytes.size() - FPos) / 2 < count)
            return false;
        AText.resize(count);
        const auto* p = reinterpret_cast<const unsigned char*>(FBytes.data() + FPos);
        QChar* out = AText.data();
        for (qint32 i = 0; i < count; ++i)
            out[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
        FPos += qsizetype(count) * 2;
        return true;
    }

    qsizetype Remaining() const { return FBytes.size() - FPos; }

private:
    QByteArrayView FBytes;
    qsizetype FPos = 0;
};

void WriteInt(QByteArray& AOut, qint32 AValue)
{
    const auto v = static_cast<quint32>(AValue);
    AOut.append(char(v & 0xFF));
    AOut.append(char((v >> 8) & 0xFF));
    AOut.append(char((v >> 16) & 0xFF));
    AOut.append(char((v >> 24) & 0xFF));
}

void WriteText(QByteArray& AOut, const QString& AText)
{
    WriteInt(AOut, qint32(AText.size()));
    for (QChar c : AText) {
        const char16_t u = c.unicode();
        AOut.append(char(u & 0xFF));
        AOut.append(char(u >> 8));
    }
}

} // namespace

// Parse returns an empty optional as soon as any length or count fails, so no partial table is
// returned.
std::optional<TKvLangFile> TKvLangFile::Parse(QByteArrayView ABytes)
{
    TReader reader(ABytes);
    TKvLangFile file;
    if (!reader.ReadText(file.SourceTexts))
        return std::nullopt;
    qint32 count = 0;
    if (!reader.ReadInt(count) || count < 0)
        return std::nullopt;
    // Each entry needs at least two length fields: reject counts the input cannot hold before
    // reserving anything.
    if (reader.Remaining() / 8 < count)
        return std::nullopt;
    // After the previous check, the count is at most one eighth of the remaining bytes: 20 bytes
    // left allow at most 2 entries.
    file.Entries.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        TKvLangEntry entry;
        if (!reader.ReadText(entry.Code) || !reader.ReadText(entry.Table))
            return std::nullopt;
        file.Entries.append(std::move(entry));
    }
    return file;
}

std::optional<TKvLangFile> TKvLangFile::Parse(const std::uint8_t* AData, std::size_t ASize)
{
    // A null pointer and a size too large for qsizetype are rejected before a QByteArrayView is
    // built from them.
    if (AData == nullptr || ASize > std::size_t(std::numeric_limits<qsizetype>::max()))
        return std::nullopt;
    return Parse(QByteArrayView(reinterpret_cast<const char*>(AData), qsizetype(ASize)));
}

QByteArray TKvLangFile::Serialize() const
{
    QByteArray out;
    WriteText(out, SourceTexts);
    // Written in the order Parse reads it, so parsing the output gives a file that compares equal.
    WriteInt(out, qint32(Entries.size()));
    for (const TKvLangEntry& entry : Entries) {
        WriteText(out, entry.Code);
        WriteText(out, entry.Table);
    }
    return out;
}
