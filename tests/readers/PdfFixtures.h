// PDFs written by the tests: known text on known pages.
#pragma once

#include "tools/service/SimPdfOutline.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

#include <zlib.h>

// Only static helpers. Each Write function builds one whole file in a single call, and the rest
// give known values and pictures to draw and compare against.
class TPdfFixtures
{
public:
    // One page per entry; each entry's lines are drawn from the top of its page, 72 dpi, so
    // page coordinates are points.
    static void Write(const QString& AFileName, const QList<QStringList>& APages)
    {
        QPdfWriter writer(AFileName);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        // Zero margins put the painter's origin at the page's top-left corner; otherwise every
        // drawn position would shift by the margin.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        p.setFont(font);
        for (int i = 0; i < APages.size(); ++i) {
            // The writer already has the first page open, so a new page is started only from the
            // second entry on.
            if (i > 0)
                writer.newPage();
            // y is a text baseline: line k of a page sits at 80 + 30k points, so the third line is
            // at 140.
            int y = 80;
            for (const QString& line : APages[i]) {
                p.drawText(60, y, line);
                y += 30;
            }
        }
    }
    // A textbook's pages: APages[i] as lines of text at the top, then a coloured picture (sky,
    // sun, hill and house) in the middle of the page, clear of its edges.
    static void WriteIllustrated(const QString& AFileName, const QList<QStringList>& APages)
    {
        QPdfWriter writer(AFileName);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        p.setFont(font);
        // Drawn once and placed on every page. The hill is an ellipse reaching past the picture's
        // sides and bottom, so only its upper arc shows. The house is the rectangle from (110,150)
        // to (180,200), under a roof peaking at (145,115).
        QImage picture(420, 260, QImage::Format_RGB32);
        {
            QPainter d(&picture);
            QLinearGradient sky(0, 0, 0, 260);
            sky.setColorAt(0, QColor(70, 130, 220));
            sky.setColorAt(1, QColor(190, 220, 250));
            d.fillRect(picture.rect(), sky);
            d.setPen(Qt::NoPen);
            d.setBrush(QColor(255, 210, 40));
            d.drawEllipse(QPoint(330, 60), 32, 32);
            d.setBrush(QColor(60, 150, 60));
            d.drawEllipse(QRect(-120, 170, 680, 260));
            d.setBrush(QColor(200, 60, 40));
            d.drawRect(110, 150, 70, 50);
            d.drawPolygon(QPolygon({QPoint(100, 150), QPoint(145, 115), QPoint(190, 150)}));
        }
        for (int i = 0; i < APages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            int y = 80;
            for (const QString& line : APages[i]) {
                p.drawText(60, y, line);
                y += 24;
            }
            // At x 88, a width of 420 leaves 88 points on the left and 87 on the right of the
            // 595-point A4 width, so the picture is centred and spans y 330 to 590. With 24-point
            // steps, the eleventh line's baseline is at 320, still above it.
            p.drawImage(QRect(88, 330, 420, 260), picture);
        }
    }
    // A poster: page 1 is LargeSide points square (the largest a page may be) with marks at
    // known places; page 2 is an ordinary A4 page. 72 dpi, so page coordinates are points.
    static constexpr int LargeSide = 14400;
    // Lines run from 600 up to 13800, 23 in each direction, with none on the page's edges.
    static constexpr int LargeLineEvery = 600; // black lines across, at multiples of it
    static constexpr int LargeLineWidth = 3;
    // The red mark lies from 7000 to 7150, between the lines at 6600 and 7200. The blue one runs
    // from 14050 to 14350, past the last line and 50 points inside both far edges.
    static QRect LargeRedMark() { return QRect(7000, 7000, 150, 150); }
    static QRect LargeBlueMark() { return QRect(14050, 14050, 300, 300); }
    // The text starts on the vertical line at 3000, with its baseline 50 points below the
    // horizontal line at 3000.
    static QPoint LargeTextAt() { return QPoint(3000, 3050); }
    static QString LargeText() { return QStringLiteral("Legenda mapy"); }
    static void WriteLarge(const QString& AFileName)
    {
        QPdfWriter writer(AFileName);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(LargeSide, LargeSide), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        p.setPen(QPen(Qt::black, LargeLineWidth));
        for (int at = LargeLineEvery; at < LargeSide; at += LargeLineEvery) {
            p.drawLine(at, 0, at, LargeSide);
            p.drawLine(0, at, LargeSide, at);
        }
        p.fillRect(LargeRedMark(), Qt::red);
        p.fillRect(LargeBlueMark(), Qt::blue);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(40);
        p.setFont(font);
        p.drawText(LargeTextAt(), LargeText());
        // QPdfWriter applies a new page size from the next page on, so it is set before newPage
        // for page 2 to be A4.
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.newPage();
        font.setPixelSize(14);
        p.setFont(font);
        p.drawText(60, 80, QStringLiteral("An ordinary page"));
    }
    // A scanned book: each page one JPEG of its picture drawn over the whole page, as scanning
    // tools write it. AContents replaces a page's content stream when given (index by page).
    // With AXrefStream the cross-reference is a compressed stream with row prediction and the
    // page dictionaries sit in a compressed object stream, as newer writers do.
    struct TScanOptions
    {
        bool XrefStream = false;
        QStringList Contents;   // a page's content stream, by page; empty: the picture only
        QStringList PageExtras; // more keys of a page's dictionary, by page
        // Inner nodes of the page tree, in order: how many pages each holds and the /Count it
        // gives. None: the pages hang from the root.
        QList<QPair<int, int>> Nodes;
        // With XrefStream: each page dictionary in an object stream of its own, followed by this
        // many spaces.
        int ObjStmPadding = 0;
    };
    static void WriteScan(const QString& AFileName, const QList<QImage>& APictures,
                          bool AXrefStream = false, const QStringList& AContents = {},
                          const QStringList& APageExtras = {})
    {
        // Forwards with no inner page-tree nodes and no padding.
        WriteScan(AFileName, APictures, TScanOptions{AXrefStream, AContents, APageExtras, {}, 0});
    }
    static void WriteScan(const QString& AFileName, const QList<QImage>& APictures,
                          const TScanOptions& AOptions)
    {
        // Numbering example: two pictures and one node give pages 3 and 6, contents 4 and 7,
        // images 5 and 8, the node 9, and objects = 10. Index 0 of each list is never written,
        // since object 0 is the head of the free list.
        const int n = APictures.size();
        const int k = AOptions.Nodes.size();
        // Objects: 1 catalogue, 2 page tree, then per page: page, content, image; then the inner
        // nodes; then the object streams and the cross-reference stream when asked for.
        const int firstNode = 3 + 3 * n;
        const int objects = firstNode + k;
        QList<QByteArray> bodies(objects);
        auto pageNum = [](int i) { return 3 + 3 * i; };
        // Every page hangs from the root, object 2, unless a node below claims it.
        QList<int> parents(n, 2);
        bodies[1] = "<< /Type /Catalog /Pages 2 0 R >>";
        QByteArray kids;
        if (k == 0) {
            for (int i = 0; i < n; ++i)
                kids += QByteArray::number(pageNum(i)) + " 0 R ";
        } else {
            int page = 0;
            // Nodes take the pages in order. With Nodes {(2,2),(1,1)}, the first node holds pages
            // 0 and 1 and the second holds page 2, while the root's /Kids lists only the two
            // nodes.
            for (int j = 0; j < k; ++j) {
                kids += QByteArray::number(firstNode + j) + " 0 R ";
                QByteArray nodeKids;
                for (int c = 0; c < AOptions.Nodes[j].first; ++c, ++page) {
                    nodeKids += QByteArray::number(pageNum(page)) + " 0 R ";
                    parents[page] = firstNode + j;
                }
                bodies[firstNode + j] = "<< /Type /Pages /Parent 2 0 R /Kids [" + nodeKids +
                                        "] /Count " + QByteArray::number(AOptions.Nodes[j].second) +
                                        " >>";
            }
        }
        // The root counts all n pages whatever the nodes say, and every page inherits its 400x600
        // MediaBox.
        bodies[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n) +
                    " /MediaBox [0 0 400 600] >>";
        QList<QByteArray> streams(objects);
        for (int i = 0; i < n; ++i) {
            QByteArray jpeg;
            QBuffer buf(&jpeg);
            buf.open(QIODevice::WriteOnly);
            // Saved as JPEG at quality 90 from an RGB32 copy, so the stored picture has the three
            // 8-bit channels the image dictionary declares.
            APictures[i].convertToFormat(QImage::Format_RGB32).save(&buf, "JPEG", 90);
            const QByteArray extra =
                i < AOptions.PageExtras.size() ? AOptions.PageExtras[i].toLatin1() : "";
            bodies[pageNum(i)] = "<< /Type /Page /Parent " + QByteArray::number(parents[i]) +
                                 " 0 R /Resources << /XObject << /Im0 " +
                                 QByteArray::number(pageNum(i) + 2) + " 0 R >> >> /Contents " +
                                 QByteArray::number(pageNum(i) + 1) + " 0 R " + extra + ">>";
            // The default content scales the unit-square image to 400 by 600, filling the
            // MediaBox. An empty entry in Contents also falls back to it.
            const QByteArray content =
                i < AOptions.Contents.size() && !AOptions.Contents[i].isEmpty()
                    ? AOptions.Contents[i].toLatin1()
                    : QByteArray("q\n400 0 0 600 0 0 cm\n/Im0 Do\nQ\n");
            streams[pageNum(i) + 1] = content;
            bodies[pageNum(i) + 1] = "<< /Length " + QByteArray::number(content.size()) + " >>";
            streams[pageNum(i) + 2] = jpeg;
            bodies[pageNum(i) + 2] =
                "<< /Type /XObject /Subtype /Image /Width " +
                QByteArray::number(APictures[i].width()) + " /Height " +
                QByteArray::number(APictures[i].height()) +
                " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                QByteArray::number(jpeg.size()) + " >>";
        }
        // The object streams: one for all page dictionaries, or one per page when padded.
        QList<QList<int>> objStms;
        if (AOptions.XrefStream) {
            // With padding, each page dictionary gets a stream of its own, so the spaces follow
            // every one of them.
            if (AOptions.ObjStmPadding > 0) {
                for (int i = 0; i < n; ++i)
                    objStms.append(QList<int>{pageNum(i)});
            } else {
                objStms.append(QList<int>());
                for (int i = 0; i < n; ++i)
                    objStms[0].append(pageNum(i));
            }
        }
        // Object streams follow the ordinary objects, and the xref stream comes last. With two
        // padded pages and no nodes, objects is 9, the streams are 9 and 10, and the xref stream
        // is 11.
        const int xrefNum = objects + int(objStms.size());
        QByteArray out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
        // One slot per object number up to the xref stream; objects inside object streams keep
        // offset 0.
        QList<qint64> offsets(xrefNum + 1, 0);
        // Gives the object stream holding ANum and its index there. It is used both to skip the
        // object at top level and to write its type-2 row.
        auto inStream = [&](int ANum, int& AStm, int& AIndex) {
            for (int s = 0; s < objStms.size(); ++s)
                if ((AIndex = int(objStms[s].indexOf(ANum))) >= 0) {
                    AStm = objects + s;
                    return true;
                }
            return false;
        };
        // A null stream means a plain dictionary; the streams list holds null entries for every
        // object without data.
        auto writeObject = [&](int ANum, const QByteArray& ABody, const QByteArray& AStream) {
            offsets[ANum] = out.size();
            out += QByteArray::number(ANum) + " 0 obj\n" + ABody;
            if (!AStream.isNull())
                out += "\nstream\n" + AStream + "\nendstream";
            out += "\nendobj\n";
        };
        int stm = 0, index = 0;
        for (int num = 1; num < objects; ++num)
            if (!inStream(num, stm, index))
                writeObject(num, bodies[num], streams[num]);
        if (!AOptions.XrefStream) {
            const qint64 xref = out.size();
            // Each entry is exactly 20 bytes: a ten-digit offset, a five-digit generation, the
            // type and a two-character line end. Object 0 is the free-list head.
            out += "xref\n0 " + QByteArray::number(objects) + "\n0000000000 65535 f \n";
            for (int num = 1; num < objects; ++num)
                out += QByteArray::number(offsets[num]).rightJustified(10, '0') + " 00000 n \n";
            out += "trailer\n<< /Size " + QByteArray::number(objects) +
                   " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        } else {
            for (int s = 0; s < objStms.size(); ++s) {
                QByteArray header, objs;
                for (int num : objStms[s]) {
                    // The header pairs each object number with its offset inside objs. /First is
                    // the header's length, so those offsets count from just after it, and the
                    // padding spaces end up inside the compressed data.
                    header += QByteArray::number(num) + ' ' + QByteArray::number(objs.size()) + ' ';
                    objs += bodies[num] + '\n';
                }
                const QByteArray packed =
                    Deflate(header + objs + QByteArray(AOptions.ObjStmPadding, ' '));
                writeObject(objects + s,
                            "<< /Type /ObjStm /N " + QByteArray::number(objStms[s].size()) +
                                " /First " + QByteArray::number(header.size()) +
                                " /Filter /FlateDecode /Length " +
                                QByteArray::number(packed.size()) + " >>",
                            packed);
            }
            // Recorded before the rows are built because the xref stream lists itself: its own row
            // is a type-1 entry with this offset.
            offsets[xrefNum] = out.size();
            // Rows of type (1 byte), offset (4 bytes), index (2 bytes), each after a PNG "Up"
            // filter byte.
            QByteArray rows;
            // Predictor 12 is the PNG Up filter: each byte is stored as its difference from the
            // same byte of the row above, mod 256. prev starts at zero, so row 0 is stored as is.
            // An offset byte of 0x90 below one of 0x40 is stored as 0x50.
            QByteArray prev(7, '\0');
            for (int num = 0; num <= xrefNum; ++num) {
                QByteArray row(7, '\0');
                qint64 field1 = 0;
                int type = 0, field2 = 0;
                if (num == 0) {
                    // Row 0 is the free-list head: type 0 with generation 65535.
                    field2 = 0xFFFF;
                } else if (inStream(num, stm, index)) {
                    // A type-2 row holds the object stream's number and the index within it; a
                    // type-1 row holds the byte offset. With /W [1 4 2] each row is 7 bytes,
                    // big-endian.
                    type = 2;
                    field1 = stm;
                    field2 = index;
                } else {
                    type = 1;
                    field1 = offsets[num];
                }
                row[0] = char(type);
                for (int b = 0; b < 4; ++b)
                    row[1 + b] = char((field1 >> (8 * (3 - b))) & 0xFF);
                row[5] = char((field2 >> 8) & 0xFF);
                row[6] = char(field2 & 0xFF);
                rows += '\x02';
                for (int b = 0; b < 7; ++b)
                    rows += char((quint8(row[b]) - quint8(prev[b])) & 0xFF);
                prev = row;
            }
            const QByteArray packed2 = Deflate(rows);
            // /Size is one more than the highest object number, since object 0 counts.
            out += QByteArray::number(xrefNum) + " 0 obj\n<< /Type /XRef /Size " +
                   QByteArray::number(xrefNum + 1) +
                   " /W [1 4 2] /Root 1 0 R /Filter /FlateDecode /DecodeParms << /Predictor 12 "
                   "/Columns 7 >> /Length " +
                   QByteArray::number(packed2.size()) + " >>\nstream\n" + packed2 +
                   "\nendstream\nendobj\nstartxref\n" + QByteArray::number(offsets[xrefNum]) +
                   "\n%%EOF\n";
        }
        QFile f(AFileName);
        f.open(QIODevice::WriteOnly);
        f.write(out);
    }
    // A PDF of APages text pages with an outline.
    using TOutlineEntry = TSimPdfOutline::TEntry;
    // Example: three pages give page objects 4, 6 and 8, contents 5, 7 and 9, and the outline's
    // first object 10. bodies ends just before outline, so the appended outline objects take
    // numbers from outline on and point at the page numbers in pages.
    static void WriteOutlined(const QString& AFileName, int APages,
                              const QList<TOutlineEntry>& AEntries)
    {
        // 1 catalogue, 2 page tree, 3 font, then page and content per page, then the outline.
        const int firstPage = 4;
        const int outline = firstPage + 2 * APages;
        QList<QByteArray> bodies(outline);
        bodies[1] =
            "<< /Type /Catalog /Pages 2 0 R /Outlines " + QByteArray::number(outline) + " 0 R >>";
        QByteArray kids;
        QList<int> pages;
        for (int i = 0; i < APages; ++i) {
            pages << firstPage + 2 * i;
            kids += QByteArray::number(firstPage + 2 * i) + " 0 R ";
        }
        bodies[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(APages) +
                    " /MediaBox [0 0 595 842] >>";
        // Helvetica is one of the standard PDF fonts, so no font file is embedded.
        bodies[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        for (int i = 0; i < APages; ++i) {
            // PDF text space starts at the bottom left, so 72 700 puts Page N near the top of the
            // page, 24 points high.
            const QByteArray content =
                "BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
            bodies[firstPage + 2 * i] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 "
                                        "3 0 R >> >> /Contents " +
                                        QByteArray::number(firstPage + 2 * i + 1) + " 0 R >>";
            // The stream is part of the body text here, so every object is written the same way
            // below.
            bodies[firstPage + 2 * i + 1] = "<< /Length " + QByteArray::number(content.size()) +
                                            " >>\nstream\n" + content + "\nendstream";
        }
        bodies += TSimPdfOutline::Objects(AEntries, outline, pages);
        QByteArray out = "%PDF-1.4\n";
        QList<qint64> offsets(bodies.size(), 0);
        for (int num = 1; num < bodies.size(); ++num) {
            offsets[num] = out.size();
            out += QByteArray::number(num) + " 0 obj\n" + bodies[num] + "\nendobj\n";
        }
        const qint64 xref = out.size();
        out += "xref\n0 " + QByteArray::number(bodies.size()) + "\n0000000000 65535 f \n";
        for (int num = 1; num < bodies.size(); ++num)
            out += QByteArray::number(offsets[num]).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + QByteArray::number(bodies.size()) +
               " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        QFile f(AFileName);
        f.open(QIODevice::WriteOnly);
        f.write(out);
    }
    static QByteArray Deflate(const QByteArray& AData)
    {
        // compressBound is zlib's worst case for the input size. compress writes a zlib stream,
        // header and checksum included, as /FlateDecode reads it, and size is then cut to the
        // bytes written.
        uLongf size = compressBound(uLong(AData.size()));
        QByteArray out(int(size), '\0');
        compress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(AData.constData()), uLong(AData.size()));
        out.resize(int(size));
        return out;
    }
    // A picture that shows where it is stretched or turned: quadrants of four colours.
    static QImage Quadrants(int AWidth, int AHeight, QRgb AShade)
    {
        // Top left is AShade, top right blue, bottom left green and bottom right black. With odd
        // sizes the right and bottom parts take the extra pixel, so a width of 5 splits into 2 and
        // 3.
        QImage image(AWidth, AHeight, QImage::Format_RGB32);
        QPainter p(&image);
        p.fillRect(0, 0, AWidth / 2, AHeight / 2, QColor(AShade));
        p.fillRect(AWidth / 2, 0, AWidth - AWidth / 2, AHeight / 2, Qt::blue);
        p.fillRect(0, AHeight / 2, AWidth / 2, AHeight - AHeight / 2, Qt::green);
        p.fillRect(AWidth / 2, AHeight / 2, AWidth - AWidth / 2, AHeight - AHeight / 2, Qt::black);
        return image;
    }
    static QList<QStringList> Numbered(int ACount)
    {
        // ACount pages numbered from 1, two lines each, in the form Write takes.
        QList<QStringList> pages;
        for (int i = 1; i <= ACount; ++i)
            pages.append({QStringLiteral("Page %1 of the test book").arg(i),
                          QStringLiteral("Some more words on this page")});
        return pages;
    }
};
