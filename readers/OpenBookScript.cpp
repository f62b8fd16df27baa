/*
 * Builds the JavaScript that passes the book record and the user's data to a page's openBook.
 * JsString quotes each value, Arguments puts them in order, and Call joins them into one call.
 * FrameScript wraps that call in a script that acts only on pages under the book's folder and
 * retries until openBook exists.
 */
#include "readers/OpenBookScript.h"

#include "store/BookMetaData.h"

const QString TOpenBookScript::Platform = QStringLiteral("windows");
const QString TOpenBookScript::ServiceName = QStringLiteral("Orvendo");

QString TOpenBookScript::JsString(const QString& AText)
{
    QString out;
    out.reserve(AText.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : AText) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029 ||
                c.unicode() == 0x7f)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QStringList TOpenBookScript::Arguments(const TBookMetaData& ABook, const TInputs& AInputs)
{
    auto userDefault = [&](const char* AKey, const QString& ADefault) {
        return AInputs.UserDefault ? AInputs.UserDefault(QLatin1String(AKey), ADefault) : ADefault;
    };
    // Only the exact value "1" counts as signed in; the id and the e-mail are read only then, and
    // an id that does not parse as an integer falls back to 0.
    const bool logged = userDefault("userLogged", QStringLiteral("0")) == QLatin1String("1");
    int userId = 0;
    if (logged) {
        bool ok = false;
        userId = userDefault("userId", QStringLiteral("0")).toInt(&ok);
        if (!ok)
            userId = 0;
    }
    QStringList args;
    args << JsString(AInputs.PackageKey) << JsString(AInputs.ChapterType) << JsString(Platform)
         << JsString(userDefault("userToken", QString())) << JsString(ABook.Name())
         << JsString(ABook.Author()) << JsString(ABook.Publisher()) << JsString(ABook.Year())
         << JsString(ABook.Link());
    // The ISBN fills four consecutive slots: nine arguments before, these four and five after make
    // up the 18.
    for (int i = 0; i < 4; ++i)
        args << JsString(ABook.Isbn());
    // The user id is the only bare number; the build goes out as a string, for example "w123" for
    // build 123, and the e-mail is empty when not signed in.
    args << QString::number(userId)
         << JsString(QLatin1Char('w') + QString::number(AInputs.AppBuild))
         << JsString(logged ? userDefault("userEmail", QString()) : QString())
         << JsString(ServiceName) << JsString(AInputs.LanguageCode);
    return args;
}

QString TOpenBookScript::Call(const QStringList& AArguments)
{
    return QStringLiteral("openBook(") + AArguments.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString TOpenBookScript::FrameScript(const QStringList& AArguments, const QString& ABookDirUrl)
{
    // Runs in a world of its own, where the page's globals, prototypes and location cannot
    // reach: only there can the frame's address be trusted. The user's data then goes into the
    // page's own world of the book's frames only, never of a web page the book embeds or links.
    const QString call = QStringLiteral("(function () {\n"
                                        "  var tries = 0;\n"
                                        "  function call() {\n"
                                        "    if (typeof window.openBook === 'function') {\n"
                                        "      try { %1; } catch (e) { console.error(e); }\n"
                                        "    } else if (++tries < 40) {\n"
                                        "      setTimeout(call, 50);\n"
                                        "    }\n"
                                        "  }\n"
                                        "  call();\n"
                                        "})();\n")
                             .arg(Call(AArguments));
    // The prefix test compares decoded forms of both addresses, so a folder with spaces or
    // non-ASCII letters matches whether or not the href is percent-encoded; a malformed escape
    // leaves that text as it is. The call is inserted as a script element, so it runs in the
    // page's own world where openBook is defined, and the element is removed right after it has
    // run.
    return QStringLiteral(
               "(function () {\n"
               "  function plain(u) { try { return decodeURI(u); } catch (e) { return u; } }\n"
               "  var dir = plain(%1);\n"
               "  var href = plain(String(location.href));\n"
               "  if (href.slice(0, dir.length) !== dir) return;\n"
               "  var script = document.createElement('script');\n"
               "  script.textContent = %2;\n"
               "  (document.head || document.documentElement).appendChild(script);\n"
               "  script.remove();\n"
               "})();\n")
        .arg(JsString(ABookDirUrl), JsString(call));
}
