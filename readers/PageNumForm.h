// The page-number popover of the PDF reader: a spin box that moves the reader as it changes.
#pragma once

#include "app/shell/PopoverForm.h"

class TCalloutPanel;
class QLabel;
class QSpinBox;

class TfrmPageNum : public TPopoverForm
{
    Q_OBJECT
public:
    explicit TfrmPageNum(QWidget* AParent);

    void ApplyPage();
    TCalloutPanel* CalloutPanel1;
    QLabel* Label1;
    QSpinBox* SpinBox1;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
};
