// Base of the borderless pop-up panels (category picker, page number, text search): a
// translucent pop-up window whose content is a TCalloutPanel, shown under a control with the
// panel's arrow pointing at it. Being a pop-up, it hides itself when the user clicks elsewhere or
// the application loses activation, and on Escape; its owner shows it again, it is never
// destroyed on closing. A derived dialog that is no pop-up sets its own window flags.
#pragma once

#include <QDialog>

class QVBoxLayout;
class TCalloutPanel;

class TPopoverForm : public QDialog
{
    Q_OBJECT

public:
    explicit TPopoverForm(QWidget* AParent = nullptr);

    // Opens under AAnchor, kept 15 units inside AForm's outer left and right edges.
    void ShowFromControlInForm(QWidget* AAnchor, TCalloutPanel* APanel, QWidget* AForm);
    // Opens under AAnchor, kept 10 units inside the screen the anchor is on.
    void ShowFromControl(QWidget* AAnchor, TCalloutPanel* APanel);

    // Whether the screen's windows are composited, so that see-through parts of a window show
    // what lies under it. A plain X session without a compositing manager is not.
    static bool ScreenComposited();

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    // Fills the form with APanel (its callout 23 wide, 11 long) and returns the panel's own
    // layout, for the content.
    QVBoxLayout* AddCalloutPanel(TCalloutPanel*& APanel);

private:
    // Without compositing the window is cut to the panel's outline and painted opaque, since
    // its see-through parts would show black.
    void UpdateShape();
    void ShowWithin(QWidget* AAnchor, TCalloutPanel* APanel, const QRect& ABounds, int AMargin);
};
