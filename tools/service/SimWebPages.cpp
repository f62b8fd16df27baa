/*
 * Renders the simulated site's pages as UTF-8 HTML. Every page goes through Page, which wraps a
 * body in one shared head and style sheet and escapes the title; bodies are built with
 * QString::arg, and Esc escapes each caller's value before it goes in. Elements whose content
 * varies carry fixed ids (error, sent, state, pub-<id>), and the page text is Czech.
 */
#include "SimWebPages.h"

namespace {

// ABody is inserted as it is, so callers escape their own values; only ATitle is escaped here. The
// two-string arg fills %1 and %2 in one pass, so a "%2" inside the title is not expanded again.
QByteArray Page(const QString& ATitle, const QString& ABody)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"cs\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width\">"
               "<title>%1</title><style>"
               "body{font-family:'DejaVu Sans',sans-serif;margin:2em;color:#222;max-width:46em}"
               "h1{color:#3d6b22}label{display:block;margin:.6em 0 .2em}"
               "input{font-size:1em;padding:.3em;width:20em}"
               "button{margin-top:1em;padding:.4em 1.4em;background:#89ba67;color:#fff;"
               "border:0;font-size:1em}.error{color:#b00020}"
               "li{margin:.3em 0}</style></head>\n<body>%2</body></html>\n")
        .arg(ATitle.toHtmlEscaped(), ABody)
        .toUtf8();
}

QString Esc(const QString& AText)
{
    return AText.toHtmlEscaped();
}

} // namespace

QByteArray TSimWebPages::Home(const QString& ABaseUrl)
{
    // ABaseUrl fills every %1, so all links are absolute; the sign-on link passes the web library
    // page as its callback.
    return Page("Orvendo – knihovna",
                QStringLiteral("<h1>Orvendo – elektronická knihovna</h1><ul>"
                               "<li><a href=\"%1/library\">Webová knihovna</a></li>"
                               "<li><a href=\"%1/secure/?callback=%1/library\">Přihlášení "
                               "přes instituci</a></li>"
                               "<li><a href=\"%1/registration/\">Nová registrace</a></li>"
                               "<li><a href=\"%1/forgotten-password/\">Zapomenuté heslo</a></li>"
                               "</ul>")
                    .arg(Esc(ABaseUrl)));
}

QByteArray TSimWebPages::SignOn(const QString& ACallback, const QString& AEmail,
                                const QString& AError)
{
    // With no error the paragraph is left out entirely, so no element with id "error" appears on a
    // fresh form.
    const QString error =
        AError.isEmpty()
            ? QString()
            : QStringLiteral("<p class=\"error\" id=\"error\">%1</p>").arg(Esc(AError));
    // The callback rides in a hidden field so the posted form carries it back to /secure/; the
    // email field is filled with AEmail.
    return Page("Přihlášení přes instituci",
                QStringLiteral("<h1>Přihlášení přes instituci</h1>%1"
                               "<form id=\"login\" method=\"post\" action=\"/secure/\">"
                               "<input type=\"hidden\" name=\"callback\" value=\"%2\">"
                               "<label for=\"email\">E-mail</label>"
                               "<input id=\"email\" name=\"email\" type=\"email\" value=\"%3\">"
                               "<label for=\"password\">Heslo</label>"
                               "<input id=\"password\" name=\"password\" type=\"password\">"
                               "<br><button id=\"submit\" type=\"submit\">Přihlásit</button>"
                               "</form>")
                    .arg(error, Esc(ACallback), Esc(AEmail)));
}

QByteArray TSimWebPages::ForgottenPassword(const QString& ASentTo)
{
    // A non-empty address gives the confirmation page, whose wording is the same whether or not
    // the account exists; an empty one gives the request form, which posts back to the same path.
    if (!ASentTo.isEmpty())
        return Page("Zapomenuté heslo",
                    QStringLiteral("<h1>Zapomenuté heslo</h1><p id=\"sent\">Pokud účet %1 "
                                   "existuje, poslali jsme na něj odkaz pro nastavení nového "
                                   "hesla.</p>")
                        .arg(Esc(ASentTo)));
    return Page("Zapomenuté heslo",
                "<h1>Zapomenuté heslo</h1><form id=\"reset\" method=\"post\" "
                "action=\"/forgotten-password/\"><label for=\"email\">E-mail</label>"
                "<input id=\"email\" name=\"email\" type=\"email\"><br>"
                "<button type=\"submit\">Poslat odkaz</button></form>");
}

QByteArray TSimWebPages::Registration()
{
    return Page("Nová registrace",
                "<h1>Nová registrace</h1><p>Registrace nových čtenářů probíhá v knihovně "
                "instituce. Demo účty najdete v README.</p>");
}

QByteArray TSimWebPages::Library(const TSimCatalogue& ACatalogue, const QString& ABaseUrl,
                                 bool ASignedIn)
{
    QString items;
    // An empty result from At is skipped and unapproved publications are left out, so items keep
    // catalogue order but not catalogue positions.
    for (qsizetype i = 0; i < ACatalogue.Positions(); ++i) {
        const std::optional<TSimPublication> at = ACatalogue.At(i);
        if (!at)
            continue;
        const TSimPublication& p = *at;
        if (!p.Approved)
            continue;
        // arg(p.Id) fills %1 first, then the four-string arg fills %2 to %5 in one pass, so a "%3"
        // inside a name or author is not taken as a marker.
        items += QStringLiteral("<li id=\"pub-%1\"><img src=\"%2\" alt=\"\" height=\"48\"> "
                                "<b>%3</b> — %4%5</li>")
                     .arg(p.Id)
                     .arg(Esc(ABaseUrl + p.CoverUrlPath()), Esc(p.Name), Esc(p.Author),
                          p.IsFree ? QStringLiteral(" (zdarma)") : QString());
    }
    // Only the state line depends on ASignedIn; the list is the same whether signed in or not.
    return Page("Webová knihovna",
                QStringLiteral("<h1>Webová knihovna</h1><p id=\"state\">%1</p><ul>%2</ul>")
                    .arg(ASignedIn ? "Jste přihlášeni." : "Nejste přihlášeni.", items));
}

QByteArray TSimWebPages::NewVersion(int AVersion, int ASubversion, int ABuild)
{
    // For 3, 1 and 250 the heading reads "eKorvina 3.1 (250)"; chaining arg is harmless here
    // because numbers hold no "%".
    return Page("Nová verze",
                QStringLiteral("<h1>eKorvina %1.%2 (%3)</h1><p>Instalační balíček nové verze "
                               "aplikace.</p>")
                    .arg(AVersion)
                    .arg(ASubversion)
                    .arg(ABuild));
}

QByteArray TSimWebPages::Error(int AStatus, const QString& AText)
{
    // The status number is both the title and the heading; AText is escaped into the paragraph.
    return Page(QString::number(AStatus),
                QStringLiteral("<h1>%1</h1><p>%2</p>").arg(AStatus).arg(Esc(AText)));
}
