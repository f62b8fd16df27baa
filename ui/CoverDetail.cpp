/*
 * Keeps one process-wide dialog factory in a function-local static; Create returns nullptr until
 * SetFactory has stored one.
 */
#include "ui/CoverDetail.h"

namespace {
TCoverDetail::TFactory& Factory()
{
    static TCoverDetail::TFactory factory;
    return factory;
}
} // namespace

void TCoverDetail::SetFactory(TFactory AFactory)
{
    Factory() = std::move(AFactory);
}

TCoverDetail* TCoverDetail::Create(TfrmCover* ABookCover)
{
    return Factory() ? Factory()(ABookCover) : nullptr;
}
