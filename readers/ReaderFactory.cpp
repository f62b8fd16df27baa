#include "readers/ReaderFactory.h"

#include "readers/CustomReaderForm.h"
#include "readers/HTML5NewReaderWinForm.h"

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
    if (creator)
        return creator(AMainWindow);
    if (kind == TKind::Html5)
        return CreateHTML5Reader(AMainWindow);
    return nullptr;
}
