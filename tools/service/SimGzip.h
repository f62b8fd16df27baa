// Compression of answers the way a web server in front of the service does it: gzip at a level
// that costs little time per megabyte, for text and JSON the client says it accepts it for.
#pragma once

#include <QByteArray>

class TSimGzip
{
public:
    // Bodies below this size go out as they are.
    static constexpr qsizetype MinSize = 1024;

    // True for content types worth compressing (text, JSON, script, XML).
    static bool Compressible(const QByteArray& AContentType);
    // True when an Accept-Encoding value lists gzip with a non-zero weight.
    static bool Accepts(const QByteArray& AAcceptEncoding);
    // The gzip member for AData; empty on a zlib failure.
    static QByteArray Compress(const QByteArray& AData);
};
