#include "app/shell/StartupMessage.h"

#include "store/AppConfig.h"

#include <QMessageBox>

#include <cstdio>

void TStartupMessage::Show(const QString& AText)
{
    if (qEnvironmentVariable("EKORVINA_MESSAGES_TO_STDERR") == QLatin1String("1")) {
        std::fprintf(stderr, "message: %s\n", AText.toUtf8().constData());
        std::fflush(stderr);
        return;
    }
    QMessageBox box(QMessageBox::Critical, TAppConfig::AppName(), AText, QMessageBox::Ok);
    box.exec();
}
