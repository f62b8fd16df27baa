// Keeps every window the program opens inside the available area of its screen. A window sized
// for a large display, or restored from one, would otherwise open on a small or highly scaled
// screen with its edges and their controls out of reach.
#pragma once

#include <QObject>

class QWidget;

class TScreenFit : public QObject
{
    Q_OBJECT

public:
    // Fits each window of the application as it is shown, from now on.
    static void Install();
    // Fits AWindow (a top-level widget) to the screen it is on; popups place themselves.
    static void Fit(QWidget* AWindow);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    using QObject::QObject;
};
