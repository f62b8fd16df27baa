// The reading themes of web books: a stylesheet of the reader's own in every frame that sets the
// paper and the text's colours over whatever the book's styles say, and leaves pictures (img,
// video, canvas, svg, background pictures) as they are. It runs in a script world of its own,
// which the book's scripts cannot see; the book's own world and behaviour are not touched but
// for the one style element (the document's first sheet), put back and switched on again when a
// script of the book removes, moves, changes, empties or disables it, and for colours marked
// important in elements' own style attributes (which outrank any sheet): they lose the mark while
// a theme is on and get it back, the attribute as it was, with day. Rules the book adds to the
// sheet stay. A day page gets no element and runs nothing of it.
#pragma once

#include "pdf/PageTheme.h"

#include <QColor>
#include <QString>

class THtml5ReadingTheme
{
public:
    // The script world of the theme: neither the page's world nor the reader's other scripts'.
    static constexpr quint32 World = 3;

    // The stylesheet: empty for day (the book as it is).
    static QString Css(TPageTheme ATheme);
    static QColor Paper(TPageTheme ATheme);
    static QColor Ink(TPageTheme ATheme);

    // Run at the creation of every frame's document, in World: applies ATheme and keeps it.
    static QString FrameScript(TPageTheme ATheme);
    // Run in the main frame, in World: switches the page and every frame of it that the book's
    // page can reach to ATheme. Frames of other origins take it at their next load.
    static QString ChangeScript(TPageTheme ATheme);
};
