// Compression of answers the way a web server in front of the service does it: gzip at a level
// that costs little time per megabyte, for text and JSON the client says it accepts it for.
#pragma once

#include <QByteArray>

struct z_stream_s;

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

// A gzip member written piece by piece, for answers made while they are sent.
class TSimGzipStream
{
public:
    TSimGzipStream();
    ~TSimGzipStream();
    TSimGzipStream(const TSimGzipStream&) = delete;
    TSimGzipStream& operator=(const TSimGzipStream&) = delete;

    bool IsValid() const { return FValid; }
    // The compressed bytes ready after AData; AFinish ends the member. Empty output is normal
    // until enough input has gathered; false on a zlib failure.
    bool Push(const QByteArray& AData, bool AFinish, QByteArray* AOut);

private:
    z_stream_s* FStrm;
    bool FValid = false;
};
