/*
 * Builds the script pieces of the frame bridge and parses the console lines it prints. A
 * per-reader token from NewToken is embedded as a JS string in FrameScript, which every local
 * frame runs once to record its last requested address and to report popups on the console.
 * PostScript carries the same token, a request address and a script to every reachable local
 * frame. ParsePopupReport reads back the popup lines the frame script prints.
 */
#include "readers/Html5FrameBridge.h"

#include "readers/OpenBookScript.h"

#include <QRandomGenerator>

namespace {
const QLatin1String kPopup("popup\t");
} // namespace

QString THtml5FrameBridge::NewToken()
{
    // Appends four 32-bit random numbers in hex without padding, so the length varies: a value of
    // 255 adds just "ff".
    QString token = QStringLiteral("ekv");
    for (int i = 0; i < 4; ++i)
        token += QString::number(QRandomGenerator::system()->generate(), 16);
    return token;
}

QString THtml5FrameBridge::FrameScript(const QString& AToken)
{
    // The non-writable window property named by the token keeps the script from installing twice
    // in one frame. A message runs its script only when its url matches the frame's last request,
    // and last is cleared first so the script runs once. The indirect eval runs it in global
    // scope.
    return QStringLiteral(
               "(function () {\n"
               // Before any script of the page has run, its address can be trusted: a page from
               // elsewhere never sees the token, so it cannot fake a report or a host script.
               "  if (location.protocol !== 'file:') return;\n"
               "  var token = %1;\n"
               "  if (window[token]) return;\n"
               "  Object.defineProperty(window, token, {value: true});\n"
               "  var last = '';\n"
               "  function abs(u) {\n"
               "    try { return new URL(String(u), document.baseURI).href; }\n"
               "    catch (e) { return String(u); }\n"
               "  }\n"
               "  function name() { return window.top === window ? '' : String(window.name); }\n"
               "  function popup(u) { console.info(token + 'popup\\t' + name() + '\\t' + abs(u)); "
               "}\n"
               "  document.addEventListener('click', function (e) {\n"
               "    var a = e.target && e.target.closest ? e.target.closest('a[href],area[href]') "
               ": null;\n"
               "    if (!a) return;\n"
               "    last = abs(a.href);\n"
               "    var t = String(a.target || '').toLowerCase();\n"
               "    if (t && t !== '_self' && t !== '_parent' && t !== '_top') popup(a.href);\n"
               "  }, true);\n"
               "  document.addEventListener('submit', function (e) {\n"
               "    if (e.target && e.target.action) last = abs(e.target.action);\n"
               "  }, true);\n"
               "  if (window.navigation && window.navigation.addEventListener)\n"
               "    window.navigation.addEventListener('navigate', function (e) {\n"
               "      if (e.destination && e.destination.url) last = abs(e.destination.url);\n"
               "    });\n"
               "  var open = window.open;\n"
               "  window.open = function (u) {\n"
               "    if (u !== undefined && u !== null && String(u) !== '') {\n"
               "      last = abs(u);\n"
               "      popup(u);\n"
               "    }\n"
               "    return open.apply(window, arguments);\n"
               "  };\n"
               "  window.addEventListener('message', function (e) {\n"
               "    var d = e.data;\n"
               "    if (!d || d.token !== token || typeof d.script !== 'string') return;\n"
               "    if (abs(d.url) !== last) return;\n"
               "    last = '';\n"
               "    (0, eval)(d.script);\n"
               "  });\n"
               "})();\n")
        .arg(TOpenBookScript::JsString(AToken));
}

QString THtml5FrameBridge::PostScript(const QString& AToken, const QString& ARequestUrl,
                                      const QString& AScript)
{
    // Walks the frame tree depth first. Reading the location of a frame from another origin
    // throws, so such a frame gets no message, but its child frames are still tried.
    return QStringLiteral("(function (m) {\n"
                          "  function post(w) {\n"
                          // Only frames the book's page can reach: the token stays out of
                          // pages from elsewhere.
                          "    try { if (w.location.protocol === 'file:') w.postMessage(m, '*'); "
                          "} catch (e) {}\n"
                          "    for (var i = 0; i < w.frames.length; i++) post(w.frames[i]);\n"
                          "  }\n"
                          "  post(window);\n"
                          "})({token: %1, url: %2, script: %3});\n")
        .arg(TOpenBookScript::JsString(AToken), TOpenBookScript::JsString(ARequestUrl),
             TOpenBookScript::JsString(AScript));
}

bool THtml5FrameBridge::ParsePopupReport(const QString& AToken, const QString& AMessage,
                                         QString& AFrameName, QString& AUrl)
{
    // An empty token would match every line, so it is rejected outright.
    if (AToken.isEmpty() || !AMessage.startsWith(AToken + kPopup))
        return false;
    const QString rest = AMessage.mid(AToken.size() + kPopup.size());
    const int tab = rest.lastIndexOf(QLatin1Char('\t'));
    if (tab < 0)
        return false;
    AFrameName = rest.left(tab);
    AUrl = rest.mid(tab + 1);
    return true;
}
