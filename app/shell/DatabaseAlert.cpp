/*
 * Turns a thrown TSqlError into a logged warning and at most one alert at a time, with a file-wide
 * flag holding back further alerts.
 */
#include "app/shell/DatabaseAlert.h"

#include "app/core/KvLang.h"
#include "app/shell/AlertForm.h"
#include "store/DmMain.h"
#include "store/SqlDb.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcDatabase, "ekv.database")
bool gShowing = false;
} // namespace

bool TDatabaseAlert::Guard(QWidget* AOwner, const std::function<void()>& AWork)
{
    try {
        AWork();
        return true;
    } catch (const TSqlError& e) {
        Show(AOwner, e.Message());
    }
    return false;
}

void TDatabaseAlert::Show(QWidget* AOwner, const QString& AError)
{
    qCWarning(lcDatabase, "database error: %s", qPrintable(AError));
    // AlertMessage is modal, so a failure met while it is open arrives with the flag set and is
    // only logged.
    if (gShowing)
        return;
    gShowing = true;
    AlertMessage(AOwner, TranslateText(QStringLiteral("Chyba")),
                 TdmMain::DatabaseErrorMessage(AError));
    gShowing = false;
}
