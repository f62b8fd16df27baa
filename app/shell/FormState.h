// Saves and restores a window's geometry in the INI file, in the section named after the
// window's objectName. Position is the outer frame's; size is the client area's, which is what a
// window can be given back before it is shown (its frame is not known yet), so the size stays
// the same from run to run.
#pragma once

class QWidget;

class TFormState
{
public:
    static void SaveForm(QWidget* AForm);
    // Call before the window is first shown.
    static void ReadForm(QWidget* AForm);
};
