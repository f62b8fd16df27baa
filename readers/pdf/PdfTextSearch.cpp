/*
 * Finds a needle in a page's text, ignoring case, and reports each hit in the page's own character
 * numbering with a one-line context. When the page holds the line-end hyphen marker, Find searches
 * a copy without each marker and the line breaks after it, with a map from the copy's indices back
 * to the page's.
 */
#include "PdfTextSearch.h"

#include <QVarLengthArray>

#include <algorithm>

namespace {
constexpr QChar LineEndHyphen(0xFFFE);
}

QString TPdfTextSearch::ForDisplay(const QString& AText)
{
    QString out = AText;
    // Each character is replaced by exactly one, so the length and every index stay as they were.
    for (QChar& c : out) {
        if (c == LineEndHyphen)
            c = QLatin1Char('-');
        else if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return out;
}

QString TPdfTextSearch::Context(const QString& APageText, int APosition, int ALength)
{
    // Example: a hit at 3 of length 5 in a 100-character page gives start 0 (clamped) and end 18.
    const int start = std::max(0, APosition - ContextChars);
    const int end = std::min<int>(APageText.size(), APosition + ALength + ContextChars);
    if (end <= start)
        return QString();
    return ForDisplay(APageText.mid(start, end - start));
}

QList<TPdfTextHit> TPdfTextSearch::Find(const QString& APageText, const QString& ANeedle)
{
    QList<TPdfTextHit> hits;
    if (ANeedle.isEmpty() || APageText.isEmpty())
        return hits;
    const bool hasMarker = APageText.contains(LineEndHyphen);
    QString text;
    QList<int> map; // index in text -> index in APageText
    if (hasMarker) {
        text.reserve(APageText.size());
        map.reserve(APageText.size() + 1);
        // Example: "exam", marker, "\n", "ple" becomes "example" with map 0,1,2,3,6,7,8; a hit on
        // "example" then gets Position 0 and Length 9, spanning the marker and the break.
        for (int i = 0; i < APageText.size(); ++i) {
            if (APageText.at(i) == LineEndHyphen) {
                // The line break after the marker goes too, so the two halves meet.
                while (i + 1 < APageText.size() && (APageText.at(i + 1) == QLatin1Char('\r') ||
                                                    APageText.at(i + 1) == QLatin1Char('\n')))
                    ++i;
                continue;
            }
            text.append(APageText.at(i));
            map.append(i);
        }
        map.append(APageText.size());
    }
    const QString& hay = hasMarker ? text : APageText;
    qsizetype pos = hay.indexOf(ANeedle, 0, Qt::CaseInsensitive);
    while (pos >= 0) {
        TPdfTextHit hit;
        const qsizetype last = pos + ANeedle.size() - 1;
        hit.Position = hasMarker ? map.at(pos) : int(pos);
        const int lastOrig = hasMarker ? map.at(last) : int(last);
        hit.Length = lastOrig - hit.Position + 1;
        hit.Context = Context(APageText, hit.Position, hit.Length);
        hits.append(hit);
        // The search resumes past the whole match, so hits never overlap: "aa" in "aaa" gives one
        // hit.
        pos = hay.indexOf(ANeedle, pos + ANeedle.size(), Qt::CaseInsensitive);
    }
    return hits;
}
