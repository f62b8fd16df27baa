// A borderless pop-up panel shown under a control of its window; it hides when it loses the
// focus. Stands in for the application's popover base until that is wired in.
#pragma once

#include <QWidget>

class TReaderPopover : public QWidget
{
    Q_OBJECT
public:
    explicit TReaderPopover(QWidget* AParent);
    // Below AAnchor, kept 15 units inside AWindow horizontally.
    void ShowFromControlInForm(QWidget* AAnchor, QWidget* ACalloutPanel, QWidget* AWindow);
};
