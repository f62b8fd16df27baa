/*
 * Builds the splash window and keeps the one live instance in frmSplash. frmSplash is a QPointer,
 * so it becomes null if the window is destroyed elsewhere. ShowSplash replaces any earlier splash,
 * and Remove tears it down.
 */
#include "app/shell/SplashForm.h"

#include "app/shell/AppLogo.h"

#include <QApplication>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>

QPointer<TfrmSplash> frmSplash;

TfrmSplash::TfrmSplash(QWidget* AParent)
    : QWidget(AParent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      imgLogo(new QLabel(this))
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Form1"));
    setFixedSize(377, 196);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
    setPalette(palette);

    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setFixedSize(110, 110);
    imgLogo->setPixmap(TAppLogo::Pixmap(imgLogo->size(), devicePixelRatioF()));

    // Centres the window on the primary screen's free area: a 377×196 window is moved to that
    // area's centre minus (188, 97).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmSplash::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    // Keeps the 110×110 logo centred: at 377×196 it sits at (133, 43).
    imgLogo->move(width() / 2 - imgLogo->width() / 2, height() / 2 - imgLogo->height() / 2);
}

void TfrmSplash::ShowSplash()
{
    Remove();
    frmSplash = new TfrmSplash;
    frmSplash->show();
    // One pass of the event loop, so that it is painted before the main window is built.
    QCoreApplication::processEvents();
}

void TfrmSplash::Remove()
{
    if (frmSplash) {
        // The pointer is cleared before closing, so code that reacts to the close sees no splash.
        TfrmSplash* splash = frmSplash;
        frmSplash = nullptr;
        splash->close();
        delete splash;
    }
}
