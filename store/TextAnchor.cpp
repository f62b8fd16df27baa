/*
 * Builds text-quote anchors over parts joined into one string with a line break between parts, and
 * finds them again. QuoteOf cuts the exact text plus up to ContextChars characters on each side
 * from the joined text, so its context may reach into neighbouring parts. Find folds the joined
 * text and the quote the same way, keeping for each folded character its source position. It
 * scores each occurrence by how much context agrees and how near its part is to the hint, then
 * maps the best one back through Origin and Locate. TText folds a version once for many quotes.
 */
#include "TextAnchor.h"

#include <QStringMatcher>

#include <algorithm>

namespace {

// The parts joined by line breaks, with where each begins.
struct TJoined
{
    QString Text;
    QList<int> Starts;

    explicit TJoined(const QList<QString>& AParts)
    {
        for (const QString& part : AParts) {
            if (!Starts.isEmpty())
                Text += QLatin1Char('\n');
            // Parts "ab" and "cd" give Text "ab\ncd" and Starts {0, 3}.
            Starts << int(Text.size());
            Text += part;
        }
    }
    // Part and offset of a position of Text (a separator counts as the end of its part).
    std::pair<int, int> Locate(int AAt) const
    {
        // With Starts {0, 3}, position 2 (the separator) gives part 0, offset 2, and position 3
        // gives part 1, offset 0. The max keeps the part at 0 for positions before the first
        // start.
        const auto it = std::upper_bound(Starts.begin(), Starts.end(), AAt);
        const int part = int(it - Starts.begin()) - 1;
        return {std::max(part, 0), AAt - Starts.value(std::max(part, 0))};
    }
};

// Text as compared, and for each of its characters the position it came from.
struct TFolded
{
    QString Text;
    // Several folded characters can share one origin, for example a ligature's letters.
    QList<int> Origin;
};

bool IsHyphen(QChar AChar)
{
    return AChar == QLatin1Char('-') || AChar == QChar(0x2010) || AChar == QChar(0x2011) ||
           AChar == QChar(0x00AD);
}

bool IsLineBreak(QChar AChar)
{
    return AChar == QLatin1Char('\n') || AChar == QLatin1Char('\r') || AChar == QChar(0x2028) ||
           AChar == QChar(0x2029);
}

const char* Ligature(QChar AChar)
{
    switch (AChar.unicode()) {
    case 0xFB00:
        return "ff";
    case 0xFB01:
        return "fi";
    case 0xFB02:
        return "fl";
    case 0xFB03:
        return "ffi";
    case 0xFB04:
        return "ffl";
    case 0xFB05:
    case 0xFB06:
        return "st";
    default:
        return nullptr;
    }
}

TFolded Fold(const QString& AText)
{
    TFolded out;
    out.Text.reserve(AText.size());
    out.Origin.reserve(AText.size());
    const auto put = [&out](QChar AChar, int AFrom) {
        out.Text += AChar;
        out.Origin << AFrom;
    };
    for (int i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (IsHyphen(c)) {
            // A hyphen does not count; one that ends a line takes the line break with it.
            int j = i + 1;
            bool lineEnd = false;
            while (j < AText.size() && AText[j].isSpace()) {
                lineEnd = lineEnd || IsLineBreak(AText[j]);
                ++j;
            }
            if (lineEnd)
                i = j - 1;
            continue;
        }
        if (c.isSpace()) {
            // A run of whitespace becomes one space, and leading whitespace is dropped.
            if (!out.Text.isEmpty() && out.Text.back() != QLatin1Char(' '))
                put(QLatin1Char(' '), i);
            continue;
        }
        if (const char* expansion = Ligature(c)) {
            // U+FB03 becomes "ffi", each letter carrying the ligature's position.
            for (const char* e = expansion; *e; ++e)
                put(QLatin1Char(*e), i);
            continue;
        }
        // A letter followed by combining accents is compared as its composed form.
        int marks = 0;
        while (i + 1 + marks < AText.size() &&
               AText[i + 1 + marks].category() == QChar::Mark_NonSpacing)
            ++marks;
        if (marks > 0) {
            // NFC may leave several characters when no single composed form exists; each is
            // case-folded and mapped to the base letter's position.
            const QString composed =
                AText.mid(i, 1 + marks).normalized(QString::NormalizationForm_C);
            for (const QChar k : composed)
                put(k.toCaseFolded(), i);
            i += marks;
            continue;
        }
        put(c.toCaseFolded(), i);
    }
    return out;
}

QString Trimmed(const QString& AText)
{
    return AText.trimmed();
}

int CommonSuffix(const QString& AOne, const QString& ATwo)
{
    int n = 0;
    // Counts equal characters from the ends, which scores the prefix's characters nearest the
    // match.
    while (n < AOne.size() && n < ATwo.size() &&
           AOne[AOne.size() - 1 - n] == ATwo[ATwo.size() - 1 - n])
        ++n;
    return n;
}

int CommonPrefix(const QString& AOne, const QString& ATwo)
{
    int n = 0;
    while (n < AOne.size() && n < ATwo.size() && AOne[n] == ATwo[n])
        ++n;
    return n;
}

// Shorter quotes occur by chance: a single match must also agree with some of its context.
constexpr int UniqueQuoteChars = 24;
constexpr int ShortQuoteContext = 8;

} // namespace

TTextQuote TTextAnchor::QuoteOf(const QList<QString>& AParts, int APart, int AStart, int AEnd)
{
    TTextQuote quote;
    // An out-of-range part gives an empty quote.
    if (APart < 0 || APart >= AParts.size())
        return quote;
    const TJoined joined(AParts);
    const int base = joined.Starts[APart];
    // Offsets are clamped to the part: with a part of 10 characters, AStart 4 and AEnd 50 quote
    // [4, 10).
    const int start = base + std::clamp(AStart, 0, int(AParts[APart].size()));
    const int end = base + std::clamp(AEnd, AStart, int(AParts[APart].size()));
    quote.Exact = joined.Text.mid(start, end - start);
    // Context comes from the joined text: a quote at the start of part 1 gets a prefix ending in
    // "\n" and the end of part 0.
    const int before = std::max(0, start - ContextChars);
    quote.Prefix = joined.Text.mid(before, start - before);
    quote.Suffix = joined.Text.mid(end, ContextChars);
    return quote;
}

struct TTextAnchor::TText::TData
{
    TJoined Joined;
    TFolded Text;
    // Joined is declared before Text, so it is built first and Fold can read Joined.Text.
    explicit TData(const QList<QString>& AParts) : Joined(AParts), Text(Fold(Joined.Text)) {}
};

TTextAnchor::TText::TText(const QList<QString>& AParts) : FData(std::make_unique<TData>(AParts)) {}

TTextAnchor::TText::~TText() = default;

std::optional<TTextPlace> TTextAnchor::Find(const QList<QString>& AParts, const TTextQuote& AQuote,
                                            int AHintPart)
{
    // Folds the whole text for this one quote; keep a TText to find many.
    return TText(AParts).Find(AQuote, AHintPart);
}

std::optional<TTextPlace> TTextAnchor::TText::Find(const TTextQuote& AQuote, int AHintPart) const
{
    const QString exact = Trimmed(Fold(AQuote.Exact).Text);
    // A quote that folds to nothing, such as only spaces or hyphens, is never found.
    if (exact.isEmpty() || FData->Joined.Starts.isEmpty())
        return std::nullopt;
    // Spaces at either end of the context do not count.
    const QString prefix = Trimmed(Fold(AQuote.Prefix).Text);
    const QString suffix = Trimmed(Fold(AQuote.Suffix).Text);
    const TJoined& joined = FData->Joined;
    const TFolded& text = FData->Text;

    struct TCandidate
    {
        int At;
        int Score;
        int Distance;
    };
    QList<TCandidate> found;
    const QStringMatcher matcher(exact, Qt::CaseSensitive);
    // Searching again from at + 1 counts overlapping occurrences: "aa" in "aaa" is found at 0 and
    // at 1.
    for (int at = matcher.indexIn(text.Text); at >= 0; at = matcher.indexIn(text.Text, at + 1)) {
        int before = at;
        // Spaces next to the match are skipped, matching the trimmed prefix and suffix.
        while (before > 0 && text.Text[before - 1] == QLatin1Char(' '))
            --before;
        int after = at + int(exact.size());
        while (after < text.Text.size() && text.Text[after] == QLatin1Char(' '))
            ++after;
        const int score =
            CommonSuffix(prefix, text.Text.mid(std::max(0, before - int(prefix.size())),
                                               std::min(before, int(prefix.size())))) +
            CommonPrefix(suffix, text.Text.mid(after, suffix.size()));
        const int part = joined.Locate(text.Origin[at]).first;
        // Without a hint, every distance is 0 and only the score decides.
        found.push_back({at, score, AHintPart < 0 ? 0 : std::abs(part - AHintPart)});
    }
    if (found.isEmpty())
        return std::nullopt;
    std::sort(found.begin(), found.end(), [](const TCandidate& A, const TCandidate& B) {
        return A.Score != B.Score ? A.Score > B.Score : A.Distance < B.Distance;
    });
    const TCandidate& best = found.first();
    // The top two tie on score and distance, so the place is ambiguous.
    if (found.size() > 1 && found[1].Score == best.Score && found[1].Distance == best.Distance)
        return std::nullopt;
    if (exact.size() < UniqueQuoteChars &&
        best.Score < std::min<int>(ShortQuoteContext, int(prefix.size() + suffix.size())))
        return std::nullopt;

    const int first = text.Origin[best.At];
    // Through Origin, a match ending inside a ligature still covers the whole ligature.
    const int last = text.Origin[best.At + int(exact.size()) - 1] + 1;
    const auto [startPart, start] = joined.Locate(first);
    const auto [endPart, end] = joined.Locate(last - 1);
    return TTextPlace{startPart, start, endPart, end + 1};
}
