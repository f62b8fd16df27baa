/*
 * Saves a window's position, size and minimized or maximized state, and on restore lets
 * TFormGeometry::Decide check the saved rectangle against the current screens before applying it.
 */
#include "app/shell/FormState.h"

#include "store/DmMain.h"
#include "store/FormGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void TFormState::SaveForm(QWidget* AForm)
{
    // Does nothing without a window or before dmMain exists; ReadForm has the same rule.
    if (!AForm || !dmMain)
        return;
    int state = TFormGeometry::StateNormal;
    if (AForm->isMinimized())
        state = TFormGeometry::StateMinimized;
    else if (AForm->isMaximized())
        state = TFormGeometry::StateMaximized;
    TFormGeometry::Write(*dmMain, AForm->objectName(), QRect(AForm->pos(), AForm->size()), state);
}

void TFormState::ReadForm(QWidget* AForm)
{
    if (!AForm || !dmMain)
        return;
    // The window's current rectangle is handed to Read along with the name.
    const TFormGeometry saved =
        TFormGeometry::Read(*dmMain, AForm->objectName(), QRect(AForm->pos(), AForm->size()));
    QList<QRect> displays;
    for (const QScreen* screen : QGuiApplication::screens())
        displays.append(screen->geometry());
    const TFormGeometry::TPlacement placement = TFormGeometry::Decide(saved, displays);
    // When Decide declines, the window keeps the position and size it already has.
    if (!placement.Restore)
        return;
    AForm->move(placement.Rect.topLeft());
    AForm->resize(placement.Rect.size());
    if (placement.State == TFormGeometry::StateMaximized)
        AForm->setWindowState(Qt::WindowMaximized);
    else if (placement.State == TFormGeometry::StateMinimized)
        AForm->setWindowState(Qt::WindowMinimized);
}
