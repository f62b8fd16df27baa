// A modal message of the start-up, before any main window exists (the database failure).
// In a developers' build, with EKORVINA_MESSAGES_TO_STDERR=1 the text goes to stderr instead of
// a message box, so that a script or test driving the real program sees it without a person to
// close the box.
#pragma once

#include <QString>

class TStartupMessage
{
public:
    static void Show(const QString& AText);
};
