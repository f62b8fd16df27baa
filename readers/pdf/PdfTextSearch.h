// Case-insensitive search in the text of one page, with the short context shown for each hit.
// Positions and lengths are character indices of the page text as the engine numbers them.
#pragma once

#include <QList>
#include <QString>

struct TPdfTextHit
{
    int Position = -1;
    int Length = 0;
    QString Context;
};

class TPdfTextSearch
{
public:
    static constexpr int ContextChars = 10;

    // Every non-overlapping occurrence of ANeedle, ignoring case. The engine marks a hyphen at a
    // line end with U+FFFE; it and the line break after it are skipped, so a word split there
    // is still found.
    static QList<TPdfTextHit> Find(const QString& APageText, const QString& ANeedle);
    // The page text from ContextChars before the hit to ContextChars after its end, cut at the
    // page's ends, made fit for one line of a list.
    static QString Context(const QString& APageText, int APosition, int ALength);
    // Line breaks and tabs become spaces, the line-end hyphen marker a hyphen.
    static QString ForDisplay(const QString& AText);
};
