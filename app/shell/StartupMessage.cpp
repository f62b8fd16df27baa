/*
 * Shows a start-up error either as one line on stderr, flushed at once, or as a blocking critical
 * message box titled with the program's name.
 */
#include "app/shell/StartupMessage.h"

#include "store/AppConfig.h"

#include <QMessageBox>

#include <cstdio>

void TStartupMessage::Show(const QString& AText)
{
    if (TAppConfig::MessagesToStderr()) {
        std::fprintf(stderr, "message: %s\n", AText.toUtf8().constData());
        std::fflush(stderr);
        return;
    }
    QMessageBox box(QMessageBox::Critical, TAppConfig::AppName(), AText, QMessageBox::Ok);
    box.exec();
}
