#include "net/NetAlerts.h"

namespace {
TNetAlerts::TYesNo& Handler()
{
    static TNetAlerts::TYesNo handler;
    return handler;
}
} // namespace

void TNetAlerts::SetAlertYesNo(TYesNo AHandler)
{
    Handler() = std::move(AHandler);
}

bool TNetAlerts::AlertYesNo(const QString& ACaption, const QString& AText)
{
    const TYesNo handler = Handler();
    return handler ? handler(ACaption, AText) : false;
}
