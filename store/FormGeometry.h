// Saved geometry of a window (one INI section per window) and the decision whether it can be
// restored on the displays attached now. Widget-free: the window side is app/shell/FormState.
#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>

class TdmMain;

class TFormGeometry
{
public:
    // Window states as stored.
    enum
    {
        StateNormal = 0,
        StateMinimized = 1,
        StateMaximized = 2
    };

    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int State = -1; // below 0: never saved

    struct TPlacement
    {
        bool Restore = false; // false: leave the placement to the window system
        QRect Rect;
        int State = StateNormal;
    };

    // Restored only when the top-left and the bottom-right corner (Left + Width, Top + Height)
    // both lie inside the display that holds the top-left corner (or the nearest one); a corner
    // on the right or bottom edge is outside. A window that fits no single display is not
    // restored.
    static TPlacement Decide(const TFormGeometry& ASaved, const QList<QRect>& ADisplays);

    // The client rectangle a window gets so that it, with its frame AFrame, lies inside
    // AAvailable (a screen less its panels): shrunk to fit, then moved onto it. A window that
    // fits stays where it is.
    static QRect Fit(const QRect& AClient, const QMargins& AFrame, const QRect& AAvailable);

    // Reads a section; each position and size key defaults to ACurrent's.
    static TFormGeometry Read(TdmMain& ADm, const QString& ASection, const QRect& ACurrent);
    // Writes the position and size only for a normal window, and always the state, so that a
    // maximised or minimised window keeps its last normal geometry.
    static void Write(TdmMain& ADm, const QString& ASection, const QRect& AGeometry, int AState);
};
