/*
 * Builds the scripts that draw a web book's highlights and notes inside the reader's frames, plus
 * the C++ helpers that prepare their data and read their results back. BookFiles orders the
 * publication's HTML files, and ByFile groups the found annotations into JSON keyed by file path.
 * FrameScript is injected into each frame and, for pages inside the book folder, installs
 * window.ekvAnnot. UpdateScript, CaptureScript and FlashScript then walk every reachable frame and
 * call that object's set, capture or flash. ParseCapture checks a captured selection against the
 * book folder before NewAnnotation turns it into a record, and ParseOpenReport reads the console
 * message a click on a mark sends.
 */
#include "readers/Html5Annotations.h"

#include "readers/BookFileGuard.h"
#include "readers/OpenBookScript.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QVariant>

#include <algorithm>

namespace {
// The tag that follows the token in the console message the frame script writes when a mark is
// clicked (token + 'open\t' + id). ParseOpenReport matches this same text, so the two must change
// together.
const QLatin1String kOpen("open\t");

// The document's text: the data of its text nodes under the body (the root when there is none)
// in document order, a line break before each block, nothing of scripts, styles and templates.
// TEXT(root) gives {text, nodes, starts, index}; OFFSET(t, node, offset) a boundary point's
// place in the text (-1 when it lies nowhere in it); POINT(t, at) the boundary point at a place.
const char* const kTextFunctions = R"JS(
  var skipTags = {SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, TEMPLATE: 1, HEAD: 1, TITLE: 1};
  var blockTags = /^(ADDRESS|ARTICLE|ASIDE|BLOCKQUOTE|BR|CAPTION|DD|DIV|DL|DT|FIELDSET|FIGCAPTION|FIGURE|FOOTER|FORM|H[1-6]|HEADER|HR|LI|MAIN|NAV|OL|P|PRE|SECTION|TABLE|TD|TH|TR|UL)$/;
  function textOf(skip) {
    var out = {text: '', nodes: [], starts: [], index: new Map()};
    var root = document.body || document.documentElement;
    if (!root) return out;
    var parts = [], length = 0;
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
      acceptNode: function (n) {
        if (n.nodeType === 3) return NodeFilter.FILTER_ACCEPT;
        return n === skip || skipTags[String(n.tagName).toUpperCase()] ?
            NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT;
      }});
    for (var n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.nodeType === 1) {
        if (blockTags.test(String(n.tagName).toUpperCase())) {
          parts.push('\n');
          length += 1;
        }
        continue;
      }
      out.index.set(n, out.nodes.length);
      out.nodes.push(n);
      out.starts.push(length);
      parts.push(n.data);
      length += n.data.length;
    }
    out.text = parts.join('');
    return out;
  }
  function offsetOf(t, node, offset) {
    if (node.nodeType === 3 && t.index.has(node))
      return t.starts[t.index.get(node)] + Math.min(offset, node.data.length);
    var point = document.createRange();
    try { point.setStart(node, offset); } catch (e) { return -1; }
    var lo = 0, hi = t.nodes.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (point.comparePoint(t.nodes[mid], 0) >= 0) hi = mid; else lo = mid + 1;
    }
    return lo < t.nodes.length ? t.starts[lo] : t.text.length;
  }
  function pointAt(t, at) {
    var lo = 0, hi = t.nodes.length - 1;
    if (hi < 0) return null;
    while (lo < hi) {
      var mid = (lo + hi + 1) >> 1;
      if (t.starts[mid] <= at) lo = mid; else hi = mid - 1;
    }
    var n = t.nodes[lo], o = at - t.starts[lo];
    if (o < 0) return [n, 0];
    if (o > n.data.length)
      return lo + 1 < t.nodes.length ? [t.nodes[lo + 1], 0] : [n, n.data.length];
    return [n, o];
  }
)JS";

// The placeholders are %1 the token, %2 the book folder's URL, %3 the annotations by file, %4 the
// colour list and %5 the text functions pasted in as code. The script stops at once if it already
// ran in this window, if the page is not a file: page, or if the page lies outside the folder. The
// decoded rest of the address is the key into the data. place() keeps the stored offsets while
// they still hold the exact quote. Otherwise it tries each occurrence of the quote, scoring how
// many characters of the stored prefix and suffix match around it, and an equal best score leaves
// the mark undrawn.
const char* const kFrameScript = R"JS((function () {
  if (window.ekvAnnot) return;
  var token = %1, base = %2, data = %3, colours = %4;
  if (location.protocol !== 'file:') return;
  var href = String(location.href).split('#')[0].split('?')[0];
  if (href.indexOf(base) !== 0) return;
  var file;
  try { file = decodeURIComponent(href.slice(base.length)); } catch (e) { return; }
  %5
  var drawn = '', marksDrawn = 0;
  var host = null, layer = null, tipHost = null, tip = null, marks = [], queued = false, watching = false;
  var hostStyle = 'all: initial !important; display: block !important; position: absolute !important;' +
      ' left: 0 !important; top: 0 !important; width: 0 !important; height: 0 !important;' +
      ' margin: 0 !important; padding: 0 !important; border: 0 !important;' +
      ' overflow: visible !important; visibility: visible !important; opacity: 1 !important;' +
      ' transform: none !important; z-index: 2147483647 !important;' +
      ' pointer-events: none !important;';
  function list() { return data[file] || []; }
  function ensureHost() {
    var top = document.documentElement;
    if (!top) return false;
    if (!host) {
      host = document.createElement('div');
      var root = host.attachShadow({mode: 'closed'});
      var style = document.createElement('style');
      style.textContent = ':host { all: initial; }\n' +
          '.m { position: absolute; opacity: 0.6; }\n' +
          '.n { border-bottom: 2px solid rgba(0, 0, 0, 0.45); }\n' +
          '.f { position: absolute; outline: 3px solid #e8590c; border-radius: 2px;' +
          ' animation: flash 0.4s ease-in-out 4 alternate; opacity: 0; }\n' +
          '@keyframes flash { from { opacity: 0; } to { opacity: 1; } }\n';
      layer = document.createElement('div');
      root.appendChild(style);
      root.appendChild(layer);
      // The note under the pointer: on a layer of its own that does not blend.
      tipHost = document.createElement('div');
      var tipRoot = tipHost.attachShadow({mode: 'closed'});
      var tipStyle = document.createElement('style');
      tipStyle.textContent = ':host { all: initial; }\n' +
          '.t { position: absolute; width: max-content; max-width: 320px; padding: 4px 8px;' +
          ' background: #ffffe1; color: #000; font: 13px sans-serif; white-space: pre-wrap;' +
          ' border: 1px solid #888; box-shadow: 1px 1px 3px rgba(0,0,0,0.3); display: none; }\n';
      tip = document.createElement('div');
      tip.className = 't';
      tipRoot.appendChild(tipStyle);
      tipRoot.appendChild(tip);
    }
    // The layer blends with the page under it: text stays as dark (or, on dark paper, as light)
    // as it is.
    var wanted = hostStyle + ' mix-blend-mode: ' + (darkPaper() ? 'screen' : 'multiply') + ' !important;';
    if (host.getAttribute('style') !== wanted) host.setAttribute('style', wanted);
    if (host.parentNode !== top) top.appendChild(host);
    if (tipHost.getAttribute('style') !== hostStyle) tipHost.setAttribute('style', hostStyle);
    if (tipHost.parentNode !== top) top.appendChild(tipHost);
    return true;
  }
  function darkPaper() {
    var nodes = [document.body, document.documentElement];
    for (var i = 0; i < nodes.length; i++) {
      if (!nodes[i]) continue;
      var c = String(getComputedStyle(nodes[i]).backgroundColor).match(/[0-9.]+/g);
      if (!c || (c.length > 3 && Number(c[3]) === 0)) continue;
      return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2] < 128;
    }
    return false;
  }
  function place(t, a) {
    if (a.x && t.text.slice(a.s, a.e) === a.x) return [a.s, a.e];
    if (!a.x) return null;
    var best = -1, bestScore = -1, tie = false;
    for (var i = t.text.indexOf(a.x); i >= 0; i = t.text.indexOf(a.x, i + 1)) {
      var before = t.text.slice(Math.max(0, i - a.p.length), i), after = t.text.substr(i + a.x.length, a.f.length);
      var score = 0;
      while (score < before.length && before[before.length - 1 - score] === a.p[a.p.length - 1 - score]) score++;
      var k = 0;
      while (k < after.length && after[k] === a.f[k]) k++;
      score += k;
      if (score > bestScore) { best = i; bestScore = score; tie = false; }
      else if (score === bestScore) tie = true;
    }
    return best < 0 || tie ? null : [best, best + a.x.length];
  }
  function layout() {
    queued = false;
    marks = [];
    if (!list().length) {
      if (host && host.parentNode) host.parentNode.removeChild(host);
      if (tipHost && tipHost.parentNode) tipHost.parentNode.removeChild(tipHost);
      return;
    }
    if (!ensureHost()) return;
    watch();
    var origin = host.getBoundingClientRect();
    var t = textOf(host);
    // Everything measured first, then drawn at once: drawing between measurements would make
    // the engine lay the page out again for each highlight.
    list().forEach(function (a) {
      var at = place(t, a);
      if (!at) return;
      var from = pointAt(t, at[0]), to = pointAt(t, at[1]);
      if (!from || !to) return;
      var range = document.createRange();
      try { range.setStart(from[0], from[1]); range.setEnd(to[0], to[1]); } catch (e) { return; }
      var boxes = [];
      Array.prototype.forEach.call(range.getClientRects(), function (r) {
        if (r.width >= 1 && r.height >= 1)
          boxes.push({x: r.left - origin.left, y: r.top - origin.top, w: r.width, h: r.height});
      });
      if (boxes.length) marks.push({a: a, boxes: boxes});
    });
    // Drawn again only when something moved: replacing thousands of them is what costs.
    // One parse for all of them: numbers and the reader's own colours only.
    var html = [];
    marks.forEach(function (mark) {
      var cls = mark.a.n ? 'm n' : 'm', colour = colours[mark.a.c] || colours[0];
      mark.boxes.forEach(function (box) {
        html.push('<div class="' + cls + '" style="left:' + box.x + 'px;top:' + box.y +
            'px;width:' + box.w + 'px;height:' + box.h + 'px;background:' + colour + '"></div>');
      });
    });
    html = html.join('');
    if (html === drawn && layer.childElementCount === marksDrawn) return;
    drawn = html;
    layer.innerHTML = html;
    marksDrawn = layer.childElementCount;
  }
  function queue() {
    if (queued) return;
    queued = true;
    Promise.resolve().then(layout);
  }
  // Observers and listeners of this world: the book can neither remove nor cancel them.
  function watch() {
    if (watching) return;
    watching = true;
    new MutationObserver(queue).observe(document, {childList: true, subtree: true,
        characterData: true, attributes: true});
    new ResizeObserver(queue).observe(document.documentElement);
    if (document.body) new ResizeObserver(queue).observe(document.body);
    window.addEventListener('resize', queue, true);
    document.addEventListener('scroll', function (e) { if (e.target !== document) queue(); }, true);
    window.addEventListener('load', queue, true);
  }
  function markAt(x, y) {
    if (!host) return null;
    var origin = host.getBoundingClientRect();
    x -= origin.left;
    y -= origin.top;
    for (var i = marks.length - 1; i >= 0; i--)
      for (var j = 0; j < marks[i].boxes.length; j++) {
        var b = marks[i].boxes[j];
        if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return {mark: marks[i], x: x, y: y};
      }
    return null;
  }
  window.addEventListener('mousemove', function (e) {
    if (!tip) return;
    var hit = marks.length ? markAt(e.clientX, e.clientY) : null;
    if (!hit || !hit.mark.a.n) { tip.style.display = 'none'; return; }
    tip.textContent = hit.mark.a.n;
    tip.style.left = (hit.x + 12) + 'px';
    tip.style.top = (hit.y + 16) + 'px';
    tip.style.display = 'block';
  }, true);
  window.addEventListener('click', function (e) {
    if (!marks.length || e.button !== 0) return;
    var s = getSelection();
    if (s && !s.isCollapsed) return;
    var hit = markAt(e.clientX, e.clientY);
    if (hit) console.info(token + 'open\t' + hit.mark.a.i);
  }, true);
  window.ekvAnnot = {
    file: file,
    set: function (d) { data = d; queue(); },
    capture: function () {
      var s = getSelection();
      if (!s || !s.rangeCount || s.isCollapsed) return null;
      var r = s.getRangeAt(0), t = textOf(host);
      var a = offsetOf(t, r.startContainer, r.startOffset), b = offsetOf(t, r.endContainer, r.endOffset);
      if (a < 0 || b <= a || !t.text.slice(a, b).trim()) return null;
      return {file: file, start: a, end: b, text: t.text, focused: document.hasFocus()};
    },
    flash: function (id) {
      layout();
      var found = null;
      marks.forEach(function (m) { if (m.a.i === id) found = m; });
      if (!found) return false;
      var b = found.boxes[0];
      try { if (window.frameElement) window.frameElement.scrollIntoView({block: 'nearest'}); } catch (e) {}
      var origin = host.getBoundingClientRect();
      window.scrollBy(0, origin.top + b.y - window.innerHeight / 3);
      origin = host.getBoundingClientRect();
      found.boxes.forEach(function (box) {
        var f = document.createElement('div');
        f.className = 'f';
        f.style.cssText = 'left:' + (box.x - 2) + 'px;top:' + (box.y - 2) + 'px;width:' +
            (box.w + 4) + 'px;height:' + (box.h + 4) + 'px';
        f.addEventListener('animationend', function () { f.remove(); });
        layer.appendChild(f);
      });
      return true;
    }
  };
  if (list().length) {
    if (document.readyState === 'loading')
      document.addEventListener('DOMContentLoaded', queue, true);
    else
      queue();
    window.addEventListener('load', queue, true);
  }
})();
)JS";

// Calls AF on the frame script of every frame of the book that the main frame can reach.
const char* const kEachFrame = R"JS(
  function each(w, f) {
    try { if (w.ekvAnnot) f(w.ekvAnnot); } catch (e) {}
    var n = 0;
    try { n = w.frames.length; } catch (e) {}
    for (var i = 0; i < n; i++) {
      try { each(w.frames[i], f); } catch (e) {}
    }
  }
)JS";

// Natural order for file names: runs of digits compare by value, every other character compares
// case-folded. For "ch2.html" against "ch10.html", "ch" is equal, then the digit runs "2" and "10"
// differ in length (1 < 2), so ch2 comes first.
bool NaturalLess(const QString& A, const QString& B)
{
    int i = 0;
    int j = 0;
    while (i < A.size() && j < B.size()) {
        if (A[i].isDigit() && B[j].isDigit()) {
            int ei = i;
            int ej = j;
            while (ei < A.size() && A[ei].isDigit())
                ++ei;
            while (ej < B.size() && B[ej].isDigit())
                ++ej;
            // Numbers by value: fewer digits (leading zeros aside) is smaller.
            QStringView x = QStringView(A).mid(i, ei - i);
            QStringView y = QStringView(B).mid(j, ej - j);
            // Leading zeros are dropped but one digit is kept, so "007" compares as "7" and "0"
            // stays "0".
            while (x.size() > 1 && x.front() == QLatin1Char('0'))
                x = x.mid(1);
            while (y.size() > 1 && y.front() == QLatin1Char('0'))
                y = y.mid(1);
            if (x.size() != y.size())
                return x.size() < y.size();
            if (const int c = x.compare(y); c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        // Comparing folded characters puts "Intro" and "intro" together; only the last line tells
        // them apart.
        const QChar a = A[i].toCaseFolded();
        const QChar b = B[j].toCaseFolded();
        if (a != b)
            return a < b;
        ++i;
        ++j;
    }
    // The loop stops when one side runs out, and the side with fewer characters left is smaller,
    // so "ch" sorts before "ch1".
    if ((A.size() - i) != (B.size() - j))
        return A.size() - i < B.size() - j;
    // The names compared equal after folding and zero trimming, for example "a01" and "a1". Plain
    // UTF-16 order then breaks the tie, so two different names never count as equal and the sort
    // result does not depend on input order.
    return A < B;
}

// Compact JSON text, pasted into the scripts as a JavaScript literal. Any value that is not an
// object is written through toArray, which gives "[]" for a non-array.
QString Json(const QJsonValue& AValue)
{
    if (AValue.isObject())
        return QString::fromUtf8(QJsonDocument(AValue.toObject()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(AValue.toArray()).toJson(QJsonDocument::Compact));
}

} // namespace

// Returns the HTML, HTM and XHTML files of every subfolder, as paths relative to ABookDir. These
// paths are the keys the frame script looks up and the order NewAnnotation gives each file.
QStringList THtml5Annotations::BookFiles(const QString& ABookDir)
{
    QStringList files;
    const QDir dir(ABookDir);
    QDirIterator it(ABookDir, {"*.html", "*.htm", "*.xhtml"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << dir.relativeFilePath(it.next());
    // The start page first; chapter 2 before chapter 10 (whatever the locale's collation).
    std::sort(files.begin(), files.end(), [](const QString& A, const QString& B) {
        // Only the top-level file counts as the start page: "sub/index.html" is sorted naturally
        // with the others.
        const bool startA = A == QLatin1String("index.html");
        const bool startB = B == QLatin1String("index.html");
        if (startA != startB)
            return startA;
        return NaturalLess(A, B);
    });
    return files;
}

// Annotations that were not placed, or that have no file, are left out, so a frame never sees
// them. The one-letter keys are the fields the frame script reads: i id, c colour, n note, s and e
// offsets, x exact quote, p prefix, f suffix.
QJsonObject THtml5Annotations::ByFile(const QList<TAnnotation>& AList)
{
    QJsonObject byFile;
    for (const TAnnotation& a : AList) {
        if (!a.Found || a.File.isEmpty())
            continue;
        // value() hands back a copy, so the grown array has to be inserted again below.
        QJsonArray list = byFile.value(a.File).toArray();
        // The frame works inside a single file's text. When the stored place spans parts, its end
        // is taken as start plus the quote's length: Start 120 with a 15-character quote gives e =
        // 135.
        const int end = a.Place.EndPart == a.Place.StartPart ? a.Place.End
                                                             : a.Place.Start + a.Quote.Exact.size();
        // The id is sent as a double. Integers stay exact up to 2^53, which the frame's id ===
        // comparison in flash relies on.
        list.append(QJsonObject{{"i", double(a.Id)},
                                {"c", a.Colour},
                                {"n", a.Note},
                                {"s", a.Place.Start},
                                {"e", end},
                                {"x", a.Quote.Exact},
                                {"p", a.Quote.Prefix},
                                {"f", a.Quote.Suffix}});
        byFile.insert(a.File, list);
    }
    return byFile;
}

// The colours go in index order as colour names. A mark whose index has no entry is drawn in
// colour 0.
QString THtml5Annotations::FrameScript(const QString& AToken, const QString& ABookDirUrl,
                                       const QJsonObject& AByFile)
{
    QJsonArray colours;
    for (int i = 0; i < Colours; ++i)
        colours.append(TAnnotationList::Colour(i).name());
    // The five values are substituted by a single multi-argument arg call, in one pass, so a '%'
    // inside the JSON or the text functions is not taken as another placeholder.
    return QString::fromUtf8(kFrameScript)
        .arg(TOpenBookScript::JsString(AToken), TOpenBookScript::JsString(ABookDirUrl),
             Json(AByFile), Json(colours), QString::fromUtf8(kTextFunctions));
}

// Hands new data to every reachable frame that has the frame script. Each of those frames redraws
// on its next microtask, and a frame whose file is no longer in the data removes its layers.
QString THtml5Annotations::UpdateScript(const QJsonObject& AByFile)
{
    return QStringLiteral("(function (d) {%1  each(window, function (a) { a.set(d); });\n})(%2);")
        .arg(QString::fromUtf8(kEachFrame), Json(AByFile));
}

// The result is a JSON string of the chosen capture, or an empty string when no frame holds a
// non-blank selection. For the empty string, ParseCapture sees an empty object and gives nothing.
QString THtml5Annotations::CaptureScript()
{
    // The walk visits each window before its child frames. The first capture is kept unless a
    // later one comes from a focused document.
    return QStringLiteral("(function () {%1"
                          "  var found = null;\n"
                          "  each(window, function (a) {\n"
                          "    var c = a.capture();\n"
                          // A frame's parent counts as focused too: the deepest wins.
                          "    if (c && (!found || c.focused)) found = c;\n"
                          "  });\n"
                          "  return found ? JSON.stringify(found) : '';\n"
                          "})();")
        .arg(QString::fromUtf8(kEachFrame));
}

// Returns true from the first frame that shows AFile and finds the mark; other frames with the
// same file are not tried after that. flash lays the marks out afresh, scrolls the mark to about a
// third of the way down the view, and outlines it for the length of the animation.
QString THtml5Annotations::FlashScript(const QString& AFile, qint64 AId)
{
    return QStringLiteral("(function (file, id) {%1"
                          "  var shown = false;\n"
                          "  each(window, function (a) {\n"
                          "    if (!shown && a.file === file) shown = a.flash(id);\n"
                          "  });\n"
                          "  return shown;\n"
                          "})(%2, %3);")
        .arg(QString::fromUtf8(kEachFrame), TOpenBookScript::JsString(AFile), QString::number(AId));
}

// The page's text built by the same textOf the frame script uses, block line breaks included, with
// no subtree skipped.
QString THtml5Annotations::TextScript()
{
    return QStringLiteral("(function () {%1  return textOf(null).text;\n})();")
        .arg(QString::fromUtf8(kTextFunctions));
}

// An invalid or empty message gives an empty object, which fails the file check below. A missing
// start or end reads as -1. Offsets count UTF-16 units both in the page's JavaScript string and in
// the QString, so End can be checked directly against Text's size.
std::optional<THtml5Annotations::TCapture>
THtml5Annotations::ParseCapture(const QVariant& AValue, const TBookFileGuard& AGuard)
{
    const QJsonObject o = QJsonDocument::fromJson(AValue.toString().toUtf8()).object();
    TCapture c;
    c.File = o.value("file").toString();
    c.Start = o.value("start").toInt(-1);
    c.End = o.value("end").toInt(-1);
    c.Text = o.value("text").toString();
    if (c.File.isEmpty() || QDir::isAbsolutePath(c.File) || c.Start < 0 || c.End <= c.Start ||
        c.End > c.Text.size())
        return std::nullopt;
    // The frame's path is joined to the book folder and cleaned, so "../" parts are resolved
    // before IsInside decides.
    const QString path = QDir::cleanPath(AGuard.BookDir() + QLatin1Char('/') + c.File);
    if (!AGuard.IsInside(path))
        return std::nullopt;
    // The stored file name is rebuilt relative to the folder, so "a/../b.html" is kept as
    // "b.html", matching the names BookFiles gives.
    c.File = QDir(AGuard.BookDir()).relativeFilePath(path);
    return c;
}

// Both ends of the place are in the same part, so ByFile sends End unchanged. The quote's prefix
// and suffix come from this file's text alone.
TAnnotation THtml5Annotations::NewAnnotation(int ABookId, int AVersion, const QStringList& AFiles,
                                             const TCapture& ACapture, int AColour,
                                             const QString& ANote)
{
    TAnnotation a;
    a.BookId = ABookId;
    a.Version = AVersion;
    a.File = ACapture.File;
    // The file's place among the book's files orders the list; its text alone gives the context.
    const int part = std::max(0, int(AFiles.indexOf(ACapture.File)));
    a.Quote = TTextAnchor::QuoteOf({ACapture.Text}, 0, ACapture.Start, ACapture.End);
    a.Place = {part, ACapture.Start, part, ACapture.End};
    // An out-of-range colour takes the nearest valid index: -1 becomes 0.
    a.Colour = std::clamp(AColour, 0, Colours - 1);
    a.Note = ANote;
    return a;
}

// An empty token is refused, so an unrelated console message that begins with "open\t" is not read
// as a click. With token "T", the message "Topen\t42" gives AId 42 and true. Trailing text after
// the number makes toLongLong fail, and AId is overwritten even then.
bool THtml5Annotations::ParseOpenReport(const QString& AToken, const QString& AMessage, qint64& AId)
{
    if (AToken.isEmpty() || !AMessage.startsWith(AToken + kOpen))
        return false;
    bool ok = false;
    AId = AMessage.mid(AToken.size() + kOpen.size()).toLongLong(&ok);
    return ok;
}
