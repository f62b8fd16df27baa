// The binary translation table: a list of source texts and per-language tables, as stored in
// the program and in an optional "Lang.lng" beside it. All integers are 32-bit little-endian;
// a text is its length in UTF-16 code units followed by those units (UTF-16LE, no terminator).
//
//   text    source texts, one per line, CR LF between lines
//   int32   language count N
//   N times: text language code, text table ("source=translation" lines, CR LF between lines)
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

struct TKvLangEntry
{
    QString Code;
    QString Table;
    bool operator==(const TKvLangEntry&) const = default;
};

class TKvLangFile
{
public:
    QString SourceTexts;
    QList<TKvLangEntry> Entries;

    // Reads a whole table. Returns nothing for truncated or malformed input (a count that runs
    // past the end, a negative count); bytes after the last entry are ignored. Never reads
    // outside ABytes and allocates no more than the input can hold.
    static std::optional<TKvLangFile> Parse(QByteArrayView ABytes);
    static std::optional<TKvLangFile> Parse(const std::uint8_t* AData, std::size_t ASize);

    QByteArray Serialize() const;

    bool operator==(const TKvLangFile&) const = default;
};
