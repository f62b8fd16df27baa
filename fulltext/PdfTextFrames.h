// The output of the page-text program (ekorvina-pdftext): one frame per page, the page number
// and the text's length in bytes (both 32-bit, little-endian), then the text in UTF-16LE. Read by
// the PDF reader's search and by the full-text indexer, which must not load the PDF engine.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class TPdfTextFrames
{
public:
    static QByteArray Frame(int APage, const QString& AText);
    // Takes the whole frames from the front of ABuffer and hands them to AOnPage. Returns false,
    // leaving the buffer as it is, when a frame is impossible (a page outside 1..APageCount, a
    // length that is odd or over the limit): the output is then not to be trusted.
    static bool TakeFrames(QByteArray& ABuffer, int APageCount,
                           const std::function<void(int, const QString&)>& AOnPage);
};
