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
    // The sheet's own element (the root's first child) gets a box of one hidden pixel: the box
    // goes when the sheet stops applying, which the frame script watches.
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
                          ":root > style:first-child { display: block !important;"
                          " position: absolute !important; left: 0 !important; top: 0 !important;"
                          " width: 1px !important; height: 1px !important; margin: 0 !important;"
                          " padding: 0 !important; border: 0 !important;"
                          " overflow: hidden !important; font-size: 0 !important;"
                          " visibility: hidden !important; pointer-events: none !important; }\n"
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
               // The sheet's element has a box while the sheet applies: a sheet switched off or
               // emptied through its own interface, which changes nothing in the document,
               // changes the box. Observers of this world are out of the book's reach (a timer
               // is not: the book can clear every timer of the page).
               "  var sentry = new ResizeObserver(function () { keep(); });\n"
               // Colours of elements' own style attributes marked important outrank every
               // sheet: while a theme is on they lose the mark; day gives it back.
               "  var colours = ['color', '-webkit-text-fill-color', 'background-color'];\n"
               "  var demoted = new Map();\n"
               "  function demote(el) {\n"
               "    if (!el.style || !el.getAttribute || el.closest('svg')) return;\n"
               "    var before = el.getAttribute('style');\n"
               "    var record = demoted.get(el);\n"
               "    if (before === null || (record && before === record.ours)) return;\n"
               "    var names = colours.filter(function (name) {\n"
               "      return el.style.getPropertyPriority(name) === 'important';\n"
               "    });\n"
               "    if (!names.length) return;\n"
               "    if (!record) {\n"
               "      record = {element: el, original: before, values: {}};\n"
               "      demoted.set(el, record);\n"
               // Changed by the book since: its text as it was is gone, its values are kept.
               "    } else {\n"
               "      record.original = null;\n"
               "    }\n"
               "    names.forEach(function (name) {\n"
               "      record.values[name] = el.style.getPropertyValue(name);\n"
               "      el.style.setProperty(name, record.values[name], '');\n"
               "    });\n"
               "    record.ours = el.getAttribute('style');\n"
               "  }\n"
               "  function demoteAll(node) {\n"
               "    if (node.nodeType !== 1) return;\n"
               "    demote(node);\n"
               "    Array.prototype.forEach.call(node.querySelectorAll('[style]'), demote);\n"
               "  }\n"
               "  function restore() {\n"
               "    demoted.forEach(function (record) {\n"
               "      var el = record.element;\n"
               "      if (record.original !== null && el.getAttribute('style') === record.ours)\n"
               "        return el.setAttribute('style', record.original);\n"
               "      Object.keys(record.values).forEach(function (name) {\n"
               "        if (el.style.getPropertyValue(name) === record.values[name] &&\n"
               "            el.style.getPropertyPriority(name) === '')\n"
               "          el.style.setProperty(name, record.values[name], 'important');\n"
               "      });\n"
               "    });\n"
               "    demoted = new Map();\n"
               "  }\n"
               "  function fresh() {\n"
               "    if (style && style.parentNode) style.parentNode.removeChild(style);\n"
               "    style = document.createElement('style');\n"
               "    sentry.disconnect();\n"
               "    sentry.observe(style);\n"
               "  }\n"
               // Rules the book adds to the sheet stay; the theme's layer must be there.
               "  function intact(sheet) {\n"
               "    if (sheet.disabled || sheet.media.length) return false;\n"
               "    for (var i = 0; i < sheet.cssRules.length; i++)\n"
               "      if (sheet.cssRules[i].name === 'ekv-reading-theme') return true;\n"
               "    return false;\n"
               "  }\n"
               "  var shown = false;\n"
               "  function keep() {\n"
               "    var css = sheets[theme] || '';\n"
               "    var root = document.documentElement;\n"
               "    if (!css) {\n"
               "      if (style && style.parentNode) style.parentNode.removeChild(style);\n"
               "      if (shown) restore();\n"
               "      shown = false;\n"
               "      return;\n"
               "    }\n"
               "    watch();\n"
               "    if (!root) return;\n"
               "    if (!shown) {\n"
               "      shown = true;\n"
               "      demoteAll(root);\n"
               "    }\n"
               "    if (!style) fresh();\n"
               // The style element is the first child of the root: its layer is declared before
               // any the book declares, and the book's head and body stay as the book made them.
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
               "    new MutationObserver(function (changes) {\n"
               "      if (shown)\n"
               "        changes.forEach(function (change) {\n"
               "          if (change.type === 'attributes' && change.attributeName === 'style')\n"
               "            demote(change.target);\n"
               "          else if (change.type === 'childList')\n"
               "            Array.prototype.forEach.call(change.addedNodes, demoteAll);\n"
               "        });\n"
               "      keep();\n"
               "    }).observe(document, {childList: true, subtree: true, attributes: true,\n"
               "        characterData: true});\n"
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
