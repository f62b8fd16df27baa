/*
 * Scans page text for web and mail addresses with one regular expression, trims trailing
 * punctuation, turns each into a full URL and keeps it only if Qt parses it in strict mode;
 * IsOpenable separately limits which URLs may be opened.
 */
#include "PdfWebLinks.h"

#include <QRegularExpression>

QList<TPdfWebLink> TPdfWebLinks::Find(const QString& APageText)
{
    static const QRegularExpression re(
        QStringLiteral(
            R"((?:\b(?:https?://|mailto:|www\.)[^\s<>"{}|\\^`\x{FFFE}]+)|)"
            R"((?:\b[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}))"),
        QRegularExpression::CaseInsensitiveOption);
    QList<TPdfWebLink> links;
    auto it = re.globalMatch(APageText);
    while (it.hasNext()) {
        const auto m = it.next();
        QString text = m.captured(0);
        // Sentence punctuation after an address is not part of it; a closing bracket only when
        // the address opened none.
        while (!text.isEmpty()) {
            const QChar last = text.back();
            if (QStringLiteral(".,;:!?'\"").contains(last) ||
                (last == QLatin1Char(')') && !text.contains(QLatin1Char('('))) ||
                (last == QLatin1Char(']') && !text.contains(QLatin1Char('['))))
                text.chop(1);
            else
                break;
        }
        if (text.isEmpty())
            continue;
        QString address = text;
        const QString lower = text.toLower();
        if (lower.startsWith(QLatin1String("www.")))
            address = QStringLiteral("http://") + text;
        else if (!lower.startsWith(QLatin1String("http")) &&
                 !lower.startsWith(QLatin1String("mailto:")))
            address = QStringLiteral("mailto:") + text;
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid())
            continue;
        // Start is where the match began; Length counts only the trimmed text.
        links.append(TPdfWebLink{int(m.capturedStart(0)), int(text.size()), url});
    }
    return links;
}

bool TPdfWebLinks::IsOpenable(const QUrl& AUrl)
{
    if (!AUrl.isValid())
        return false;
    const QString scheme = AUrl.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !AUrl.host().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return AUrl.path().contains(QLatin1Char('@'));
    return false;
}
