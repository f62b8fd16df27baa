/*
 * Hosts a TCalloutPanel in a frameless pop-up dialog, places it under an anchor within a window's
 * or a screen's bounds, and aims the arrow at the anchor. With compositing the window is
 * translucent; otherwise UpdateShape, run on each show and on each OutlineChanged, masks the
 * window to the panel's outline. ShowWithin computes the placement from the popover's current
 * size, before showing it.
 */
#include "app/shell/PopoverForm.h"

#include "app/shell/CalloutPanel.h"
#include "app/shell/PopoverPlacement.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#if EKV_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

TPopoverForm::TPopoverForm(QWidget* AParent)
    : QDialog(AParent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    if (ScreenComposited()) {
        // Only the panel and its arrow are painted; the corners around them stay see-through.
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // Otherwise UpdateShape cuts the window to the panel's outline.
}

bool TPopoverForm::ScreenComposited()
{
#if EKV_HAVE_XCB
    // Platforms other than X, and an X connection that cannot be reached, count as composited.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    const auto* X11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* Connection = X11 ? X11->connection() : nullptr;
    if (!Connection)
        return true;
    // A compositing manager owns the selection _NET_WM_CM_S<screen number>.
    int ScreenNumber = 0;
    // DISPLAY has the form host:display.screen; the screen number follows the dot after the last
    // colon and stays 0 without one, so ":0.1" gives 1.
    const QByteArray Display = qgetenv("DISPLAY");
    const int Colon = Display.lastIndexOf(':');
    const int Dot = Display.indexOf('.', Colon + 1);
    if (Colon >= 0 && Dot > Colon)
        ScreenNumber = Display.mid(Dot + 1).toInt();
    const QByteArray Name = "_NET_WM_CM_S" + QByteArray::number(ScreenNumber);
    // The atom is only looked up, not created, so a name no client has made comes back as
    // XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* Atom = xcb_intern_atom_reply(
        Connection, xcb_intern_atom(Connection, 1, quint16(Name.size()), Name.constData()),
        nullptr);
    if (!Atom)
        return true;
    if (Atom->atom == XCB_ATOM_NONE) {
        // Never made, so never owned.
        free(Atom);
        return false;
    }
    xcb_get_selection_owner_reply_t* Owner = xcb_get_selection_owner_reply(
        Connection, xcb_get_selection_owner(Connection, Atom->atom), nullptr);
    // Both replies come from xcb and are released with free; a failed owner request counts as not
    // composited.
    free(Atom);
    const bool Composited = Owner && Owner->owner != XCB_NONE;
    free(Owner);
    return Composited;
#else
    return true;
#endif
}

void TPopoverForm::UpdateShape()
{
    if (testAttribute(Qt::WA_TranslucentBackground))
        return;
    // Only a direct child panel counts; without one, or when a derived class dropped the Popup
    // flag, the mask is removed.
    auto* Panel = findChild<TCalloutPanel*>(QString(), Qt::FindDirectChildrenOnly);
    if (!Panel || !windowFlags().testFlag(Qt::Popup)) {
        clearMask();
        return;
    }
    // UniqueConnection keeps repeated shows from connecting the slot more than once.
    connect(Panel, &TCalloutPanel::OutlineChanged, this, &TPopoverForm::UpdateShape,
            Qt::UniqueConnection);
    // Opaque, and the edge's softened pixels meet white.
    QPalette Palette = palette();
    Palette.setColor(QPalette::Window, Qt::white);
    setPalette(Palette);
    setAutoFillBackground(true);
    // The outline is in the panel's coordinates, so it is shifted by the panel's position into
    // window coordinates.
    const QPolygon Outline = Panel->Outline().toFillPolygon().toPolygon().translated(Panel->pos());
    setMask(QRegion(Outline, Qt::WindingFill));
}

void TPopoverForm::showEvent(QShowEvent* AEvent)
{
    UpdateShape();
    QDialog::showEvent(AEvent);
}

void TPopoverForm::ShowFromControlInForm(QWidget* AAnchor, TCalloutPanel* APanel, QWidget* AForm)
{
    if (!AAnchor || !APanel)
        return;
    QWidget* Form = AForm ? AForm->window() : AAnchor->window();
    ShowWithin(AAnchor, APanel, Form->frameGeometry(), PopoverWindowMargin);
}

void TPopoverForm::ShowFromControl(QWidget* AAnchor, TCalloutPanel* APanel)
{
    if (!AAnchor || !APanel)
        return;
    QScreen* Screen = AAnchor->screen();
    // Without a screen the bounds fall back to a rectangle of the popover's own size at the
    // origin.
    const QRect Bounds = Screen ? Screen->availableGeometry() : QRect(QPoint(), size());
    ShowWithin(AAnchor, APanel, Bounds, PopoverScreenMargin);
}

void TPopoverForm::ShowWithin(QWidget* AAnchor, TCalloutPanel* APanel, const QRect& ABounds,
                              int AMargin)
{
    const QRect Anchor(AAnchor->mapToGlobal(QPoint(0, 0)), AAnchor->size());
    const TPopoverPlacement Placement =
        PlacePopover(Anchor, size(), ABounds, AMargin, APanel->CalloutWidth(), APanel->Radius());
    // The panel fills the popover in every popover; allow for one that is placed inside.
    const int PanelX = APanel->mapTo(this, QPoint(0, 0)).x();
    APanel->SetCalloutOffset(
        CalloutOffsetFor(Placement.ArrowCenterX - PanelX - APanel->CalloutWidth() / 2,
                         APanel->width(), APanel->CalloutWidth()));
    move(Placement.TopLeft);
    show();
}

void TPopoverForm::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        hide();
        AEvent->accept();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

QVBoxLayout* TPopoverForm::AddCalloutPanel(TCalloutPanel*& APanel)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    APanel = new TCalloutPanel(this);
    APanel->setObjectName(QStringLiteral("CalloutPanel1"));
    APanel->SetCalloutWidth(23);
    APanel->SetCalloutLength(11);
    outer->addWidget(APanel);
    auto* lay = new QVBoxLayout(APanel);
    lay->setContentsMargins(8, 4, 8, 8);
    return lay;
}
