#include "readers/ReaderFactory.h"

#include "readers/CustomReaderForm.h"
#include "readers/HTML5NewReaderWinForm.h"
#include "readers/PDFReaderForm.h"

#include <QHash>

namespace {
QHash<int, TReaderFactory::TCreator>& Creators()
{
    static QHash<int, TReaderFactory::TCreator> creators;
    return creators;
}
} // namespace

TReaderFactory::TKind TReaderFactory::KindOf(int AFormat)
{
    if (AFormat >= 4 && AFormat <= 6)
        return TKind::Pdf;
    if (AFormat >= 10 && AFormat <= 12)
        return TKind::Html5;
    return TKind::None;
}

void TReaderFactory::Register(TKind AKind, TCreator ACreator)
{
    Creators().insert(int(AKind), std::move(ACreator));
}

TCustomReaderForm* TReaderFactory::CreateReaderFor(int AFormat, QWidget* AMainWindow)
{
    const TKind kind = KindOf(AFormat);
    if (kind == TKind::None)
        return nullptr;
    const TCreator creator = Creators().value(int(kind));
    return creator ? creator(AMainWindow) : nullptr;
}

void TReaderFactory::RegisterReaders()
{
    Register(TKind::Pdf, [](QWidget* AMainWindow) -> TCustomReaderForm* {
        auto* reader = new TPDFReaderForm;
        // Owned, not parented: a child window would stay above the main window.
        if (AMainWindow)
            QObject::connect(AMainWindow, &QObject::destroyed, reader, [reader] { delete reader; });
        return reader;
    });
    Register(TKind::Html5, &CreateHTML5Reader);
}
