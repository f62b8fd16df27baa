/*
 * Centres the pop-up under its anchor's bottom edge, clamps it inside its window, then shows,
 * raises and activates it.
 */
#include "ReaderPopover.h"

#include <algorithm>

TReaderPopover::TReaderPopover(QWidget* AParent)
    : QWidget(AParent, Qt::Popup | Qt::FramelessWindowHint)
{
}

void TReaderPopover::ShowFromControlInForm(QWidget* AAnchor, QWidget* ACalloutPanel,
                                           QWidget* AWindow)
{
    Q_UNUSED(ACalloutPanel);
    const QPoint s = AAnchor->mapToGlobal(QPoint(AAnchor->width() / 2, AAnchor->height()));
    int left = s.x() - width() / 2;
    const QRect win = AWindow->frameGeometry();
    // A pop-up wider than the window less both margins is pinned to the left margin by std::max.
    if (left - 15 < win.left())
        left = win.left() + 15;
    else if (left + width() + 15 > win.right())
        left = std::max(win.left() + 15, win.right() - 15 - width());
    move(left, s.y());
    show();
    raise();
    activateWindow();
}
