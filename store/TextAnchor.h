// Where a highlight or note lies in a publication's text, in a form that survives a new version:
// the quoted text with some context before and after (a text quote selector) and the page or
// file it was on as a hint. Finding it again compares the texts the way a reader sees them: line
// breaks, hyphenation at line ends, soft hyphens, ligatures and letter case do not count;
// letters with and without diacritics stay different.
#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct TTextQuote
{
    QString Exact;
    QString Prefix;
    QString Suffix;
    bool operator==(const TTextQuote&) const = default;
};

// A place in a version's text: from character Start of part StartPart to character End
// (exclusive) of part EndPart; parts are pages (PDF) or files (HTML), from 0.
struct TTextPlace
{
    int StartPart = 0;
    int Start = 0;
    int EndPart = 0;
    int End = 0;
    bool operator==(const TTextPlace&) const = default;
};

namespace TTextAnchor {
// Characters of context kept before and after a quote.
constexpr int ContextChars = 32;

// The quote of characters [AStart, AEnd) of part APart, with context taken across neighbouring
// parts.
TTextQuote QuoteOf(const QList<QString>& AParts, int APart, int AStart, int AEnd);

// The quote's place in AParts, or none when its text is not there, or is there more than once
// with nothing (context, nearness to AHintPart) to tell which.
std::optional<TTextPlace> Find(const QList<QString>& AParts, const TTextQuote& AQuote,
                               int AHintPart = -1);

// One version's text prepared once for many quotes.
class TText
{
public:
    explicit TText(const QList<QString>& AParts);
    ~TText();
    TText(const TText&) = delete;
    TText& operator=(const TText&) = delete;
    std::optional<TTextPlace> Find(const TTextQuote& AQuote, int AHintPart = -1) const;

private:
    struct TData;
    std::unique_ptr<TData> FData;
};
} // namespace TTextAnchor
