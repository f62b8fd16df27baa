/*
 * Builds ZIP archives in memory for the package tests, with per-item switches that give entries a
 * forged CRC, a declared size, encryption or UTF-8 flags, Zip64 fields or Unix mode bits.
 * TTestZip::File makes a plain stored item. Build writes each entry's local header and data in
 * turn while gathering the matching central directory records, then adds the central directory, an
 * optional Zip64 end record with its locator, and the classic end record. Write saves the bytes to
 * a file.
 */
#include "TestZip.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

namespace {

// Writes the low 16 bits of AValue little-endian; higher bits are dropped.
void Put16(QByteArray& AOut, quint32 AValue)
{
    char b[2];
    qToLittleEndian<quint16>(quint16(AValue), b);
    AOut.append(b, 2);
}
void Put32(QByteArray& AOut, quint64 AValue)
{
    char b[4];
    qToLittleEndian<quint32>(quint32(AValue), b);
    AOut.append(b, 4);
}
void Put64(QByteArray& AOut, quint64 AValue)
{
    char b[8];
    qToLittleEndian<quint64>(AValue, b);
    AOut.append(b, 8);
}

// Window bits of -15 produce raw deflate data without a zlib header or trailer, as ZIP method 8
// requires. The buffer is sized with deflateBound, so a single Z_FINISH call fits, and is then
// trimmed to total_out.
QByteArray RawDeflate(const QByteArray& AData)
{
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out;
    out.resize(int(deflateBound(&zs, uLong(AData.size()))));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData.constData()));
    zs.avail_in = uInt(AData.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(int(zs.total_out));
    deflateEnd(&zs);
    return out;
}

} // namespace

TTestZipItem TTestZip::File(const QByteArray& AName, const QByteArray& AData)
{
    TTestZipItem item;
    item.Name = AName;
    item.Data = AData;
    return item;
}

QByteArray TTestZip::Build(const QList<TTestZipItem>& AItems, bool AZip64End)
{
    QByteArray out;
    QByteArray central;
    for (const TTestZipItem& item : AItems) {
        const QByteArray stored = item.Deflate ? RawDeflate(item.Data) : item.Data;
        // The CRC is taken over the uncompressed data unless item.Crc overrides it; the size check
        // likewise uses DeclaredSize when that is set, so headers can be made to disagree with the
        // data.
        const quint32 crc = item.Crc.value_or(quint32(crc32(
            0, reinterpret_cast<const Bytef*>(item.Data.constData()), uInt(item.Data.size()))));
        const quint64 size = item.DeclaredSize.value_or(quint64(item.Data.size()));
        // The local header's offset is taken before it is written, because the central record must
        // point at it.
        const quint64 offset = quint64(out.size());
        // Bit 0 marks encryption and bit 11 marks UTF-8 names; both are only flags, and the data
        // is never encrypted.
        quint32 flags = 0;
        if (item.Encrypted)
            flags |= 1;
        if (item.Utf8Flag)
            flags |= 1 << 11;
        const quint32 method = item.Deflate ? 8 : 0;
        // Version needed to extract: 45 (4.5) for Zip64 entries, 20 (2.0) otherwise.
        const quint32 needed = item.Zip64 ? 45 : 20;
        // The date traced: year field 44 plus 1980 gives 2024, month 1 in bits 5 to 8, day 1 in
        // bits 0 to 4.
        const quint32 dosTime = 0, dosDate = (44 << 9) | (1 << 5) | 1; // 2024-01-01

        QByteArray localExtra;
        // The local Zip64 extra field (ID 1) holds 16 bytes: the uncompressed size, then the
        // compressed size. The 32-bit header fields are then set to 0xFFFFFFFF so that readers
        // take the values from here.
        if (item.Zip64) {
            Put16(localExtra, 1);
            Put16(localExtra, 16);
            Put64(localExtra, size);
            Put64(localExtra, quint64(stored.size()));
        }
        Put32(out, 0x04034b50);
        Put16(out, needed);
        Put16(out, flags);
        Put16(out, method);
        Put16(out, dosTime);
        Put16(out, dosDate);
        Put32(out, crc);
        Put32(out, item.Zip64 ? 0xFFFFFFFFu : quint32(stored.size()));
        Put32(out, item.Zip64 ? 0xFFFFFFFFu : quint32(size));
        Put16(out, quint32(item.Name.size()));
        Put16(out, quint32(localExtra.size()));
        out += item.Name;
        out += localExtra;
        out += stored;

        QByteArray centralExtra;
        // The central Zip64 extra field adds the 8-byte local header offset, which gives 24 bytes.
        if (item.Zip64) {
            Put16(centralExtra, 1);
            Put16(centralExtra, 24);
            Put64(centralExtra, size);
            Put64(centralExtra, quint64(stored.size()));
            Put64(centralExtra, offset);
        }
        const quint32 opsys = item.UnixMode ? 3 : 0;
        Put32(central, 0x02014b50);
        // Version made by: 63 in the low byte, with the host system in the high byte, 3 when Unix
        // mode bits are present and 0 otherwise.
        Put16(central, (opsys << 8) | 63);
        Put16(central, needed);
        Put16(central, flags);
        Put16(central, method);
        Put16(central, dosTime);
        Put16(central, dosDate);
        Put32(central, crc);
        Put32(central, item.Zip64 ? 0xFFFFFFFFu : quint32(stored.size()));
        Put32(central, item.Zip64 ? 0xFFFFFFFFu : quint32(size));
        Put16(central, quint32(item.Name.size()));
        Put16(central, quint32(centralExtra.size()));
        Put16(central, 0); // comment
        Put16(central, 0); // disk
        Put16(central, 0); // internal attributes
        // External attributes carry the Unix mode in their high 16 bits.
        Put32(central, quint64(item.UnixMode) << 16);
        Put32(central, item.Zip64 ? 0xFFFFFFFFu : quint32(offset));
        central += item.Name;
        central += centralExtra;
    }
    const quint64 cdOffset = quint64(out.size());
    out += central;
    const quint64 n = quint64(AItems.size());
    // The Zip64 end record has a size of 44 and holds entry counts, directory size and directory
    // offset as 64-bit values. It is followed by the locator, which points at the record's own
    // offset and gives a disk count of 1.
    if (AZip64End) {
        const quint64 eocd64 = quint64(out.size());
        Put32(out, 0x06064b50);
        Put64(out, 44);
        Put16(out, (3 << 8) | 63);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, n);
        Put64(out, n);
        Put64(out, quint64(central.size()));
        Put64(out, cdOffset);
        Put32(out, 0x07064b50);
        Put32(out, 0);
        Put64(out, eocd64);
        Put32(out, 1);
    }
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    // With Zip64 ends, the classic fields are filled with 0xFFFF and 0xFFFFFFFF so that readers
    // use the Zip64 record instead.
    Put16(out, AZip64End ? 0xFFFF : quint32(n));
    Put16(out, AZip64End ? 0xFFFF : quint32(n));
    Put32(out, AZip64End ? 0xFFFFFFFFu : quint32(central.size()));
    Put32(out, AZip64End ? 0xFFFFFFFFu : quint32(cdOffset));
    Put16(out, 0);
    return out;
}

bool TTestZip::Write(const QString& APath, const QByteArray& ABytes)
{
    QFile f(APath);
    // Returns false when the file cannot be opened or when fewer bytes are written than given.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(ABytes) == ABytes.size();
}
