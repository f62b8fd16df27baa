#include "readers/Html5ReadingTheme.h"

#include "readers/OpenBookScript.h"

namespace {
struct TColours
{
    const char* Paper;
    const char* Ink;
    const char* Link;
    const char* Visited;
    const char* Scheme;
};

TColours ColoursOf(TPageTheme ATheme)
{
    if (ATheme == TPageTheme::Night)
        return {"#111111", "#dddddd", "#8ab4f8", "#c58af9", "dark"};
    return {"#f4ead5", "#3b2f20", "#1f5c99", "#6b3d8f", "light"};
}
} // namespace

QColor THtml5ReadingTheme::Paper(TPageTheme ATheme)
{
    return ATheme == TPageTheme::Day ? QColor(Qt::white) : QColor(ColoursOf(ATheme).Paper);
}

QColor THtml5ReadingTheme::Ink(TPageTheme ATheme)
{
    return ATheme == TPageTheme::Day ? QColor(Qt::black) : QColor(ColoursOf(ATheme).Ink);
}

QString THtml5ReadingTheme::Css(TPageTheme ATheme)
{
    if (ATheme == TPageTheme::Day)
        return QString();
    const TColours c = ColoursOf(ATheme);
    // A cascade layer declared before any of the book's: among declarations marked important,
    // the first layer wins whatever the specificity, over the book's layers and unlayered rules
    // alike. Only colours are set: pictures keep their pixels, the layout is the book's.
    // SVG keeps its own colours, which are drawings; marked text keeps its marker's.
    return QStringLiteral("@layer ekv-reading-theme {\n"
                          ":root { color-scheme: %5 !important; background-color: %1 !important;"
                          " color: %2 !important; -webkit-text-fill-color: %2 !important; }\n"
                          ":not(html, svg, svg *, mark, mark *) { color: %2 !important;"
                          " -webkit-text-fill-color: %2 !important;"
                          " background-color: transparent !important; }\n"
                          // Marked text keeps its marker, in dark ink on it.
                          ":is(mark, mark *) { color: #111111 !important;"
                          " -webkit-text-fill-color: #111111 !important; }\n"
                          ":is(a:link, a:link *):not(svg, svg *) { color: %3 !important;"
                          " -webkit-text-fill-color: %3 !important; }\n"
                          ":is(a:visited, a:visited *):not(svg, svg *) { color: %4 !important;"
                          " -webkit-text-fill-color: %4 !important; }\n"
                          "}\n")
        .arg(QLatin1String(c.Paper), QLatin1String(c.Ink), QLatin1String(c.Link),
             QLatin1String(c.Visited), QLatin1String(c.Scheme));
}

QString THtml5ReadingTheme::FrameScript(TPageTheme ATheme)
{
    const QString sheets = QStringLiteral("{day: %1, sepia: %2, night: %3}")
                               .arg(TOpenBookScript::JsString(Css(TPageTheme::Day)),
                                    TOpenBookScript::JsString(Css(TPageTheme::Sepia)),
                                    TOpenBookScript::JsString(Css(TPageTheme::Night)));
    return QStringLiteral(
               "(function () {\n"
               "  if (window.ekvReadingTheme) return;\n"
               "  var sheets = %1;\n"
               "  var theme = %2;\n"
               "  var style = null;\n"
               "  var watching = false;\n"
               // The style element is the first child of the root: its layer is declared before
               // any the book declares, and the book's head and body stay as the book made them.
               "  function fresh() {\n"
               "    if (style && style.parentNode) style.parentNode.removeChild(style);\n"
               "    style = document.createElement('style');\n"
               "  }\n"
               // Rules the book adds to the sheet stay; the theme's layer must be there.
               "  function intact(sheet) {\n"
               "    if (sheet.disabled) return false;\n"
               "    for (var i = 0; i < sheet.cssRules.length; i++)\n"
               "      if (sheet.cssRules[i].name === 'ekv-reading-theme') return true;\n"
               "    return false;\n"
               "  }\n"
               "  function keep() {\n"
               "    var css = sheets[theme] || '';\n"
               "    var root = document.documentElement;\n"
               "    if (!css) {\n"
               "      if (style && style.parentNode) style.parentNode.removeChild(style);\n"
               "      return;\n"
               "    }\n"
               "    watch();\n"
               "    if (!root) return;\n"
               "    if (!style) fresh();\n"
               // A sheet switched off or emptied through the style sheet's own interface shows
               // nowhere in the document: a new element replaces it.
               "    if (style.sheet && !intact(style.sheet)) fresh();\n"
               "    if (style.textContent !== css) style.textContent = css;\n"
               "    while (style.attributes.length) "
               "style.removeAttribute(style.attributes[0].name);\n"
               "    if (root.firstChild !== style) root.insertBefore(style, root.firstChild);\n"
               "  }\n"
               // Watched from the first theme on: a day page runs nothing of it.
               "  function watch() {\n"
               "    if (watching) return;\n"
               "    watching = true;\n"
               "    new MutationObserver(keep).observe(document, {childList: true, subtree: true,\n"
               "        attributes: true, characterData: true});\n"
               "    setInterval(keep, 1000);\n"
               "  }\n"
               "  window.ekvReadingTheme = function (name) {\n"
               "    theme = name;\n"
               "    keep();\n"
               "    for (var i = 0; i < window.frames.length; i++) {\n"
               "      try { window.frames[i].ekvReadingTheme(name); } catch (e) {}\n"
               "    }\n"
               "  };\n"
               "  keep();\n"
               "})();\n")
        .arg(sheets, TOpenBookScript::JsString(TPageThemes::Name(ATheme)));
}

QString THtml5ReadingTheme::ChangeScript(TPageTheme ATheme)
{
    return QStringLiteral("if (window.ekvReadingTheme) window.ekvReadingTheme(%1);")
        .arg(TOpenBookScript::JsString(TPageThemes::Name(ATheme)));
}
