/*
 * Maps format codes to reader kinds and keeps one creator per kind in a function-local table,
 * which is built on first use.
 */
#include "readers/ReaderFactory.h"

#include "app/shell/WebModule.h"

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
    if (!CanCreate(kind))
        return nullptr;
    // CanCreate has just made sure a creator is present.
    return Creators().value(int(kind))(AMainWindow);
}

bool TReaderFactory::CanCreate(TKind AKind)
{
    if (AKind == TKind::None)
        return false;
    // The readers come with the web module, loaded when the first one is asked for.
    if (!Creators().value(int(AKind)))
        TWebModule::Load();
    return bool(Creators().value(int(AKind)));
}
