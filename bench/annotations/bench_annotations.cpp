// Placing highlights again after an update, on a corpus made from a real manual: the new version
// moves text to other pages (pages of another length, a paragraph added in front), rewrites 5 %
// of the sentences and deletes 2 %. Prints how many highlights on unchanged text were found at
// their place, how many were placed on other text (must be none), and the time per highlight.
//   bench_annotations PAGES.txt [COUNT]   (pages separated by form feeds, as pdftotext writes)
#include "store/TextAnchor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstdio>

namespace {

struct TSentence
{
    QString Text;
    enum
    {
        Kept,
        Rewritten,
        Deleted
    } Fate = Kept;
    QString NewText;
};

QList<QString> Paginate(const QString& AText, int APageChars)
{
    QList<QString> pages;
    int at = 0;
    while (at < AText.size()) {
        int end = std::min<int>(int(AText.size()), at + APageChars);
        // Pages end at a line break where there is one near.
        const int lineEnd = int(AText.lastIndexOf(QLatin1Char('\n'), end));
        if (end < AText.size() && lineEnd > at + APageChars / 2)
            end = lineEnd + 1;
        pages << AText.mid(at, end - at);
        at = end;
    }
    return pages;
}

QString Folded(const QString& AText)
{
    // What a reader sees as the same text (as the anchor compares).
    QString out;
    for (const QChar c : AText)
        if (!c.isSpace() && c != QLatin1Char('-') && c != QChar(0x00AD))
            out += c.toCaseFolded();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const int count = argc > 2 ? std::atoi(argv[2]) : 2000;
    const QList<QString> oldPages =
        QString::fromUtf8(file.readAll()).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QRandomGenerator random(20261216);

    // Sentences of the old text, each with its fate.
    QString oldText = oldPages.join(QLatin1Char('\n'));
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!?])\\s+"));
    QList<TSentence> sentences;
    for (const QString& s : oldText.split(sentenceEnd, Qt::SkipEmptyParts)) {
        TSentence t{s};
        const int roll = int(random.bounded(100));
        const QStringList words = s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (roll < 2) {
            t.Fate = TSentence::Deleted;
        } else if (roll < 7 && words.size() >= 3) {
            // A word in the middle is replaced.
            QStringList w = words;
            w[w.size() / 2] = QStringLiteral("přepsáno");
            t.Fate = TSentence::Rewritten;
            t.NewText = w.join(QLatin1Char(' '));
        }
        if (t.Fate == TSentence::Kept)
            t.NewText = s;
        sentences << t;
    }
    // The old text as the sentences give it (their separators made single spaces), and where each
    // sentence starts in the old and in the new text.
    QString oldJoined, newJoined = QStringLiteral("Předmluva k novému vydání. ");
    QList<int> oldAt, newAt;
    for (const TSentence& s : sentences) {
        oldAt << int(oldJoined.size());
        oldJoined += s.Text + QLatin1Char(' ');
        newAt << (s.Fate == TSentence::Deleted ? -1 : int(newJoined.size()));
        if (s.Fate != TSentence::Deleted)
            newJoined += s.NewText + QLatin1Char(' ');
    }
    const QList<QString> oldParts = Paginate(oldJoined, 3000);
    const QList<QString> newParts = Paginate(newJoined, 2300);
    auto locate = [](const QList<QString>& AParts, int AAt) {
        int part = 0;
        while (part < AParts.size() - 1 && AAt >= AParts[part].size()) {
            AAt -= int(AParts[part].size());
            ++part;
        }
        return std::pair{part, AAt};
    };

    QElapsedTimer prepare;
    prepare.start();
    const TTextAnchor::TText newText(newParts);
    const double prepareMs = prepare.nsecsElapsed() / 1e6;

    // Highlights of 3 to 12 words within one sentence of one old page.
    int unchanged = 0, foundRight = 0, foundUnchangedElsewhere = 0, wrongText = 0, changedFound = 0,
        changedTotal = 0, made = 0;
    qint64 nanos = 0;
    QElapsedTimer clock;
    for (int attempt = 0; made < count && attempt < count * 20; ++attempt) {
        const int si = int(random.bounded(sentences.size()));
        const TSentence& s = sentences[si];
        QList<int> starts{0};
        for (int i = 0; i < s.Text.size(); ++i)
            if (s.Text[i] == QLatin1Char(' '))
                starts << i + 1;
        if (starts.size() < 4)
            continue;
        const int words = 3 + int(random.bounded(10));
        const int first = int(random.bounded(std::max<int>(1, int(starts.size()) - words)));
        const int last = std::min<int>(int(starts.size()) - 1, first + words);
        const int from = starts[first];
        const int to = last >= starts.size() - 1 ? int(s.Text.size()) : starts[last] - 1;
        const auto [part, offset] = locate(oldParts, oldAt[si] + from);
        if (offset + (to - from) > oldParts[part].size())
            continue; // over a page break
        ++made;
        const TTextQuote quote = TTextAnchor::QuoteOf(oldParts, part, offset, offset + to - from);
        clock.restart();
        const std::optional<TTextPlace> place = newText.Find(quote, part);
        nanos += clock.nsecsElapsed();
        const bool kept = s.Fate == TSentence::Kept;
        unchanged += kept ? 1 : 0;
        changedTotal += kept ? 0 : 1;
        if (!place)
            continue;
        // The text at the place found.
        QString there;
        for (int p = place->StartPart; p <= place->EndPart; ++p)
            there += newParts[p].mid(
                p == place->StartPart ? place->Start : 0,
                p == place->EndPart
                    ? (p == place->StartPart ? place->End - place->Start : place->End)
                    : -1);
        if (Folded(there) != Folded(quote.Exact))
            ++wrongText;
        if (kept) {
            const auto [newPart, newOffset] = locate(newParts, newAt[si] + from);
            if (place->StartPart == newPart && place->Start == newOffset)
                ++foundRight;
            else
                ++foundUnchangedElsewhere;
        } else {
            ++changedFound;
        }
    }
    std::printf("pages: %lld old, %lld new; sentences %lld\n", qlonglong(oldParts.size()),
                qlonglong(newParts.size()), qlonglong(sentences.size()));
    std::printf("highlights: %d, on unchanged text %d, on rewritten or deleted text %d\n", made,
                unchanged, changedTotal);
    std::printf("unchanged found at their place: %d = %.2f %% (target >= 98 %%); found elsewhere: "
                "%d\n",
                foundRight, unchanged ? 100.0 * foundRight / unchanged : 0.0,
                foundUnchangedElsewhere);
    std::printf("placed on other text: %d (target 0)\n", wrongText);
    std::printf("rewritten or deleted, still found (their words are unchanged there): %d of %d\n",
                changedFound, changedTotal);
    std::printf("new version's text prepared once: %.1f ms; then per highlight: %.3f ms\n",
                prepareMs, made ? nanos / 1e6 / made : 0.0);
    return 0;
}
