// libFuzzer entry for the scanned-page reader: any file, any page, any size gives a picture of
// exactly that size or none, within the reader's bounds on work and memory.
#include "readers/pdf/PdfScanPages.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdlib>

namespace {
QString PdfFile()
{
    static QTemporaryDir dir(QStringLiteral("/dev/shm/ekv-fuzz-XXXXXX"));
    return dir.filePath(QStringLiteral("in.pdf"));
}

// The engine's page count is what the reader checks its own against; a file's pages are about
// as many as its page dictionaries, which is what the seeds hold.
int PageDictionaries(const QByteArray& AData)
{
    int count = 0;
    for (qsizetype at = AData.indexOf("/Page"); at >= 0; at = AData.indexOf("/Page", at + 5))
        if (at + 5 >= AData.size() || AData[at + 5] != 's')
            ++count;
    return count;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* AArgc, char*** AArgv)
{
    static QCoreApplication app(*AArgc, *AArgv);
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(AData), qsizetype(ASize));
    QFile file(PdfFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(data);
    file.close();
    const int pages = PageDictionaries(data);
    TPdfScanPages scans(PdfFile(), pages);
    for (int page = 0; page <= std::min(pages, 4) + 1; ++page) {
        for (const QSize size : {QSize(31, 47), QSize(130, 190)}) {
            const QImage picture =
                scans.PagePicture(page, size, page % 2 ? QSizeF() : QSizeF(400, 600));
            if (!picture.isNull() && picture.size() != size)
                std::abort();
        }
    }
    return 0;
}
