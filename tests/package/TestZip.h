// Writes ZIP archives byte by byte, so that tests can make the malformed and hostile ones no
// archiver would (wrong CRCs, lying sizes, links, encrypted flags, raw name bytes, zip64).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct TTestZipItem
{
    QByteArray Name; // raw bytes as stored
    QByteArray Data;
    bool Deflate = true;
    bool Utf8Flag = false;
    bool Encrypted = false; // only the flag; the data stay plain
    quint32 UnixMode = 0100644;
    bool Zip64 = false; // sizes and offset in zip64 extra fields
    std::optional<quint32> Crc;
    std::optional<quint64> DeclaredSize;
};

class TTestZip
{
public:
    static TTestZipItem File(const QByteArray& AName, const QByteArray& AData);
    static QByteArray Build(const QList<TTestZipItem>& AItems, bool AZip64End = false);
    static bool Write(const QString& APath, const QByteArray& ABytes);
};
