#include "app/shell/ScreenFit.h"

#include "store/FormGeometry.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

void TScreenFit::Install()
{
    if (qApp && !qApp->findChild<TScreenFit*>(QString(), Qt::FindDirectChildrenOnly))
        qApp->installEventFilter(new TScreenFit(qApp));
}

void TScreenFit::Fit(QWidget* AWindow)
{
    if (!AWindow || !AWindow->isWindow())
        return;
    const Qt::WindowType type = AWindow->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::Desktop)
        return;
    if (AWindow->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        return;
    const QRect client = AWindow->geometry();
    const bool placed = AWindow->testAttribute(Qt::WA_Moved);
    QScreen* screen = placed ? QGuiApplication::screenAt(client.center()) : nullptr;
    if (!screen)
        screen = AWindow->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // Known once the window has been shown with its frame; before that the window manager
    // adds it.
    const QMargins frame =
        AWindow->windowHandle() ? AWindow->windowHandle()->frameMargins() : QMargins();
    const QRect fitted = TFormGeometry::Fit(client, frame, available);
    if (fitted.size() != client.size()) {
        AWindow->setMinimumSize(AWindow->minimumSize().boundedTo(fitted.size()));
        AWindow->resize(fitted.size());
    }
    // A window's position is its frame's.
    const QPoint frameOffset(frame.left(), frame.top());
    if (placed) {
        if (fitted.topLeft() != client.topLeft())
            AWindow->move(fitted.topLeft() - frameOffset);
    } else if (fitted.width() * 9 >= available.width() * 8 ||
               fitted.height() * 9 >= available.height() * 8) {
        // The window system centres only a window well smaller than the screen; one that nearly
        // fills it would open at the screen's corner, under its panels.
        QRect centred(QPoint(), fitted.size());
        centred.moveCenter(available.center());
        AWindow->move(TFormGeometry::Fit(centred, frame, available).topLeft() - frameOffset);
    }
}

bool TScreenFit::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    // Sent before the window reaches the screen.
    if (AEvent->type() == QEvent::Show && AWatched->isWidgetType())
        if (auto* widget = static_cast<QWidget*>(AWatched); widget->isWindow())
            Fit(widget);
    return QObject::eventFilter(AWatched, AEvent);
}
