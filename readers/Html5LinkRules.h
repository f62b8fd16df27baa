// What a web book's URL asks of the host. The page asks by link markers: a popup to a web
// address or to a document marked "?openin", "?close-book=true", "?open-book-library=<id>",
// "?add_user_photo=<name>" and "mailto:". Decide looks for them in the lower-cased URL, first
// matching rule wins; the reader then carries the action out (after the browser has been told
// to cancel the request).
#pragma once

#include <QString>

struct THtml5LinkAction
{
    enum class TKind
    {
        None,            // not the host's: the browser goes on
        Swallow,         // the host's, but nothing to do (a library link without a positive id)
        AskOpenLink,     // ask, then hand Target to the system
        AskOpenDocument, // ask, then hand Target to the system
        CloseBook,
        OpenLibrary,  // close the reader and open the detail of BookId (when stored locally)
        AddUserPhoto, // pick a picture; Param goes back to the page with the copy's path
        OpenMail      // hand Target to the system without asking
    };
    TKind Kind = TKind::None;
    QString Target;
    int BookId = -1;
    QString Param;

    bool Handled() const { return Kind != TKind::None; }
};

class THtml5LinkRules
{
public:
    // AExternal: a popup from the main frame or an unnamed frame. AHasImageDialog: picture
    // requests can be served.
    static THtml5LinkAction Decide(const QString& AURL, bool AExternal, bool AHasImageDialog);
};
