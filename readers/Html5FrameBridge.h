// Tells the host which frame of a web book did what. The engine reports neither the frame that
// opened a popup nor the frame behind a request, and runs host scripts in the main frame only; a
// small script in every frame of the book's own (local) pages fills the gap; pages from elsewhere
// get none of it and their popups count as the main frame's:
// - before a popup it reports the opener frame's name (empty for the main frame) and the
//   address on the console, in a line that starts with the reader's token;
// - it remembers the last address the frame asked to navigate to or open, so that a script
//   meant for "the frame that made that request" is posted to every frame and run only by it.
#pragma once

#include <QString>

class THtml5FrameBridge
{
public:
    // A fresh random token for one reader.
    static QString NewToken();
    // Runs in every frame at document creation; does nothing in a page that is not a local file.
    static QString FrameScript(const QString& AToken);
    // Runs in the main frame: posts AScript to every frame of a local page it can reach; the
    // frame whose last request was ARequestUrl runs it.
    static QString PostScript(const QString& AToken, const QString& ARequestUrl,
                              const QString& AScript);
    // A console line of the frame script reporting a popup; false for any other line.
    static bool ParsePopupReport(const QString& AToken, const QString& AMessage,
                                 QString& AFrameName, QString& AUrl);
};
