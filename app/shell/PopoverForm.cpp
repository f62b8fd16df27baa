#include "app/shell/PopoverForm.h"

#include "app/shell/CalloutPanel.h"
#include "app/shell/PopoverPlacement.h"

#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

TPopoverForm::TPopoverForm(QWidget* AParent)
    : QDialog(AParent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    // Only the panel and its arrow are painted; the corners around them stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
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
