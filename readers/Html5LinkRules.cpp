/*
 * Maps a URL to the host's action by trying the markers in a fixed order on a lower-cased copy.
 * The first match returns, and a URL that matches none yields None.
 */
#include "readers/Html5LinkRules.h"

namespace {
const QLatin1String kOpenIn("?openin");
const QLatin1String kCloseBook("?close-book=true");
const QLatin1String kLibrary("?open-book-library=");
const QLatin1String kUserPhoto("?add_user_photo=");
} // namespace

THtml5LinkAction THtml5LinkRules::Decide(const QString& AURL, bool AExternal, bool AHasImageDialog)
{
    using TKind = THtml5LinkAction::TKind;
    const QString u = AURL.toLower();
    THtml5LinkAction action;

    if (AExternal &&
        (u.startsWith(QLatin1String("http://")) || u.startsWith(QLatin1String("https://")) ||
         u.startsWith(QLatin1String("www.")) || u.startsWith(QLatin1String("ftp.")))) {
        action.Kind = TKind::AskOpenLink;
        action.Target = AURL;
        return action;
    }
    if (AExternal && u.endsWith(kOpenIn)) {
        action.Kind = TKind::AskOpenDocument;
        action.Target = AURL;
        action.Target.remove(AURL.indexOf(kOpenIn, 0, Qt::CaseInsensitive), kOpenIn.size());
        return action;
    }
    if (u.endsWith(kCloseBook)) {
        action.Kind = TKind::CloseBook;
        return action;
    }
    if (u.contains(kLibrary)) {
        bool ok = false;
        // The id is whatever follows the last '=': "=12" opens book 12, while "=abc" or "=0" is
        // swallowed.
        const int id = u.mid(u.lastIndexOf(QLatin1Char('=')) + 1).toInt(&ok);
        action.BookId = ok ? id : -1;
        action.Kind = action.BookId > 0 ? TKind::OpenLibrary : TKind::Swallow;
        return action;
    }
    if (AHasImageDialog && u.contains(kUserPhoto)) {
        const int start = u.indexOf(kUserPhoto) + kUserPhoto.size();
        const int amp = u.indexOf(QLatin1Char('&'), start);
        action.Kind = TKind::AddUserPhoto;
        // Param comes from the lower-cased copy and stops at the first '&':
        // "?add_user_photo=Me&x=1" gives "me".
        action.Param = amp < 0 ? u.mid(start) : u.mid(start, amp - start);
        return action;
    }
    if (u.startsWith(QLatin1String("mailto:"))) {
        action.Kind = TKind::OpenMail;
        action.Target = AURL;
        return action;
    }
    return action;
}
