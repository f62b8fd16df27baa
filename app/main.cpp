#include "store/AppConfig.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(TAppConfig::AppName());
    w.show();
    return app.exec();
}
