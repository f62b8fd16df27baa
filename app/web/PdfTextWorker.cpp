// ekorvina-pdftext FILE FIRST LAST: writes the text of pages LAST down to FIRST of a PDF to its
// standard output, one frame per page (see TPdfTextPrefetch::Frame), so that a reader can search
// with a second engine while its own reads the other end of the book. Ends when done, when the
// file is no readable PDF, or when nobody reads its output any more.
// ekorvina-pdftext --outline FILE: writes the document's outline (TPdfOutline::Output), which the
// engine takes seconds to read in a large book, under the lock every drawing of the reader's
// process waits for.
#include "pdf/PdfOutline.h"
#include "pdf/PdfTextPrefetch.h"

#include <QCoreApplication>
#include <QFile>
#include <QPdfBookmarkModel>
#include <QPdfDocument>
#include <QPdfSelection>

#include <cstdio>

namespace {

// The document of AFileName, read through AFile (which must outlive it); false when it is no
// readable PDF.
bool Load(const QString& AFileName, QFile& AFile, QPdfDocument& ADoc)
{
    AFile.setFileName(AFileName);
    if (!AFile.open(QIODevice::ReadOnly))
        return false;
    ADoc.load(&AFile);
    return ADoc.status() == QPdfDocument::Status::Ready;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QFile file;
    QPdfDocument doc;
    if (args.size() == 3 && args[1] == QLatin1String("--outline")) {
        if (!Load(args[2], file, doc))
            return 1;
        QPdfBookmarkModel outline;
        outline.setDocument(&doc);
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return 1;
        out.write(TPdfOutline::Output(outline, int(QPdfBookmarkModel::Role::Page)));
        return 0;
    }
    if (args.size() != 4)
        return 2;
    bool firstOk = false, lastOk = false;
    const int first = args[2].toInt(&firstOk);
    const int last = args[3].toInt(&lastOk);
    if (!firstOk || !lastOk)
        return 2;
    if (!Load(args[1], file, doc))
        return 1;
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    for (int page = std::min(last, doc.pageCount()); page >= std::max(first, 1); --page) {
        const QByteArray frame = TPdfTextPrefetch::Frame(page, doc.getAllText(page - 1).text());
        if (out.write(frame) != frame.size())
            return 0; // the reader has gone
    }
    return 0;
}
