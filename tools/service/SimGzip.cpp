/*
 * Decides whether an answer may be gzipped and makes the gzip bytes, either in one call or across
 * many. Compressible and Accepts look only at the media type and at the gzip item of
 * Accept-Encoding. Compress deflates a whole body into one buffer, while TSimGzipStream keeps one
 * z_stream between Push calls, so pieces must be pushed in order and the last one with AFinish.
 */
#include "SimGzip.h"

#include <QList>

#include <zlib.h>

bool TSimGzip::Compressible(const QByteArray& AContentType)
{
    // Parameters after ';' are dropped, so 'Text/HTML; charset=utf-8' compares as 'text/html'.
    const QByteArray type = AContentType.split(';').first().trimmed().toLower();
    return type.startsWith("text/") || type == "application/json" ||
           type == "application/javascript" || type == "application/xml" ||
           type == "application/xhtml+xml" || type == "image/svg+xml";
}

bool TSimGzip::Accepts(const QByteArray& AAcceptEncoding)
{
    // Only the first item naming gzip decides; a wildcard '*' is not counted, so 'gzip;q=0, *'
    // gives false.
    for (const QByteArray& item : AAcceptEncoding.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        if (parts.first().trimmed().toLower() != "gzip")
            continue;
        for (int i = 1; i < parts.size(); ++i) {
            const QByteArray p = parts[i].trimmed().toLower();
            // The first q parameter settles it: 'gzip;q=0.5' gives true, while 'gzip;q=0' or an
            // unparsable weight gives false; with no q, gzip is accepted.
            if (p.startsWith("q=")) {
                bool ok = false;
                const double q = p.mid(2).toDouble(&ok);
                return ok && q > 0;
            }
        }
        return true;
    }
    return false;
}

QByteArray TSimGzip::Compress(const QByteArray& AData)
{
    z_stream strm{};
    // 31: a gzip header and trailer; level 6 is what web servers use by default.
    if (deflateInit2(&strm, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out;
    // The buffer is deflateBound plus 32 spare bytes, so one deflate call with Z_FINISH is
    // expected to end the stream; anything short of Z_STREAM_END gives an empty result.
    out.resize(qsizetype(deflateBound(&strm, uLong(AData.size()))) + 32);
    strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData.constData()));
    strm.avail_in = uInt(AData.size());
    strm.next_out = reinterpret_cast<Bytef*>(out.data());
    strm.avail_out = uInt(out.size());
    const int r = deflate(&strm, Z_FINISH);
    // total_out is read before deflateEnd frees the state, and it trims the buffer below.
    const qsizetype produced = qsizetype(strm.total_out);
    deflateEnd(&strm);
    if (r != Z_STREAM_END)
        return {};
    out.resize(produced);
    return out;
}

TSimGzipStream::TSimGzipStream() : FStrm(new z_stream{})
{
    // When setup fails, every Push returns false and the destructor skips deflateEnd.
    FValid = deflateInit2(FStrm, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

TSimGzipStream::~TSimGzipStream()
{
    if (FValid)
        deflateEnd(FStrm);
    delete FStrm;
}

bool TSimGzipStream::Push(const QByteArray& AData, bool AFinish, QByteArray* AOut)
{
    AOut->clear();
    if (!FValid)
        return false;
    FStrm->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData.constData()));
    FStrm->avail_in = uInt(AData.size());
    const int flush = AFinish ? Z_FINISH : Z_NO_FLUSH;
    char buf[16384];
    for (;;) {
        FStrm->next_out = reinterpret_cast<Bytef*>(buf);
        FStrm->avail_out = sizeof buf;
        const int r = deflate(FStrm, flush);
        if (r == Z_STREAM_ERROR)
            return false;
        AOut->append(buf, qsizetype(sizeof buf - FStrm->avail_out));
        // With Z_FINISH the loop keeps draining 16 KiB rounds until the gzip trailer is written.
        if (r == Z_STREAM_END)
            return true;
        // Without Z_FINISH all input is taken once output room is left over.
        if (FStrm->avail_out != 0 && FStrm->avail_in == 0 && !AFinish)
            return true;
        // Z_BUF_ERROR means no progress was possible; with the input used up and no finish asked
        // for, that is not a failure.
        if (r == Z_BUF_ERROR && FStrm->avail_in == 0 && !AFinish)
            return true;
    }
}
