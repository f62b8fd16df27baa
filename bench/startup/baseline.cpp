// The baseline of the start-up benchmark: one plain main window, reporting its first paint
// the same way the program does.
#include <QApplication>
#include <QEvent>
#include <QMainWindow>

#include <cstdio>

class TPaintWatch : public QObject
{
protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (!FDone && AEvent->type() == QEvent::Paint) {
            FDone = true;
            QMetaObject::invokeMethod(
                this, [] { std::fprintf(stderr, "main window painted\n"); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    bool FDone = false;
};

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("baseline");
    window.resize(1024, 720);
    TPaintWatch watch;
    window.installEventFilter(&watch);
    window.show();
    return app.exec();
}
