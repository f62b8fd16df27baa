/*
 * Builds reference strings from a TCitationSource. ParseAuthors turns the free-text author field
 * into given and family names, using NameWords to drop academic degrees. Csn690, Apa and BibTex
 * each parse the authors, tidy title, publisher and year with QString::simplified, accept the URL
 * only through WebAddress and the ISBN only through Isbn, and join the parts that are left
 * non-empty. FromRecord copies a TBookMetaData and stamps the citation with today's date.
 */
#include "Citation.h"

#include "BookMetaData.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

// Degrees written before or after Czech and Slovak names; they are no part of a reference.
bool IsDegree(QString AWord)
{
    static const QStringList degrees = {
        "prof.", "doc.",  "ing.",    "arch.", "mgr.",    "mga.",      "bc.",    "bca.",  "phdr.",
        "rndr.", "mudr.", "mvdr.",   "judr.", "paeddr.", "thdr.",     "thlic.", "phmr.", "mddr.",
        "icdr.", "rsdr.", "dr.",     "ph.d.", "phd.",    "csc.",      "drsc.",  "th.d.", "dis.",
        "mba",   "ll.m.", "dr.h.c.", "dsc.",  "artd.",   "ing.arch.", "mpa",    "msc.",  "bsc."};
    // A word is a degree when its lower-case form matches an entry, either as written or with a
    // full stop added. "CSc" and "CSc." both match through "csc.", and "MBA" matches "mba"
    // directly.
    AWord = AWord.toLower();
    if (!AWord.endsWith(QLatin1Char('.')) && degrees.contains(AWord + QLatin1Char('.')))
        return true;
    return degrees.contains(AWord);
}

QString Simplified(const QString& AText)
{
    return AText.simplified();
}

// "doc. Ing. Jan Novák, CSc." -> "Jan Novák"; words only, in order.
QStringList NameWords(const QString& AText)
{
    QStringList words;
    for (const QString& word : Simplified(AText).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!IsDegree(word))
            words << word;
    return words;
}

TPersonName Direct(const QString& AText)
{
    // The last remaining word is the family name and the rest are the given names: "Jan Karel
    // Novák" gives Given "Jan Karel" and Family "Novák". A single word has no given name. Text
    // made only of degrees yields an empty name, which ParseAuthors drops.
    QStringList words = NameWords(AText);
    if (words.isEmpty())
        return {};
    const QString family = words.takeLast();
    return {words.join(QLatin1Char(' ')), family};
}

TPersonName Inverted(const QString& AFamily, const QString& AGiven)
{
    // Both halves lose their degrees. A family part of several words is kept whole, joined by
    // single spaces.
    return {NameWords(AGiven).join(QLatin1Char(' ')), NameWords(AFamily).join(QLatin1Char(' '))};
}

QString FamilyUpper(const TPersonName& AName)
{
    return AName.Family.toUpper();
}

// "Jan Karel" -> "J. K."; "Jean-Paul" -> "J.-P."
QString Initials(const QString& AGiven)
{
    // Only the first character of each hyphen piece is kept, upper-cased. Empty input gives an
    // empty string, which Apa's name builder treats as no given name.
    QStringList parts;
    for (const QString& word : AGiven.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QStringList pieces;
        for (const QString& piece : word.split(QLatin1Char('-'), Qt::SkipEmptyParts))
            pieces << piece.left(1).toUpper() + QLatin1Char('.');
        parts << pieces.join(QLatin1Char('-'));
    }
    return parts.join(QLatin1Char(' '));
}

// Ends a part of a reference with a full stop unless it already has closing punctuation.
QString Closed(const QString& AText)
{
    if (AText.isEmpty())
        return AText;
    const QChar last = AText.back();
    if (last == QLatin1Char('.') || last == QLatin1Char('?') || last == QLatin1Char('!'))
        return AText;
    return AText + QLatin1Char('.');
}

QString WebAddress(const QString& AUrl)
{
    const QUrl url(AUrl.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

QString Isbn(const QString& AIsbn)
{
    // A leading "ISBN" in any case, and then a colon, are stripped: "isbn: 80-7203-123-4" gives
    // "80-7203-123-4".
    QString isbn = Simplified(AIsbn);
    if (isbn.startsWith(QLatin1String("ISBN"), Qt::CaseInsensitive))
        isbn = isbn.mid(4).trimmed();
    if (isbn.startsWith(QLatin1Char(':')))
        isbn = isbn.mid(1).trimmed();
    // The catalogue's stand-in for "none" is all zeros.
    static const QRegularExpression someDigit(QStringLiteral("[1-9]"));
    return isbn.contains(someDigit) ? isbn : QString();
}

QString BibValue(const QString& AText)
{
    QString out;
    // Works one character at a time, so the backslashes it inserts are never escaped again: "R&D
    // 50%" becomes "R\&D 50\%".
    for (const QChar c : AText) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\textbackslash{}");
            break;
        case '{':
            out += QLatin1String("\\{");
            break;
        case '}':
            out += QLatin1String("\\}");
            break;
        case '&':
            out += QLatin1String("\\&");
            break;
        case '%':
            out += QLatin1String("\\%");
            break;
        case '$':
            out += QLatin1String("\\$");
            break;
        case '#':
            out += QLatin1String("\\#");
            break;
        case '_':
            out += QLatin1String("\\_");
            break;
        case '~':
            out += QLatin1String("\\textasciitilde{}");
            break;
        case '^':
            out += QLatin1String("\\textasciicircum{}");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A key of letters and digits only: "Dvořáková" and 2019 -> "dvorakova2019".
QString BibKey(const QList<TPersonName>& AAuthors, const QString& ATitle, const QString& AYear)
{
    // With no authors, the first word of the title stands in. NFD splits letters from their
    // accents, and the ASCII test keeps only the bare letter. So with no author, the title "Česká
    // historie" and the year "c2001" give "ceska2001", because only the year's digits are
    // appended.
    QString base =
        AAuthors.isEmpty() ? ATitle.section(QLatin1Char(' '), 0, 0) : AAuthors.first().Family;
    base = base.normalized(QString::NormalizationForm_D);
    QString key;
    for (const QChar c : base)
        if (c.unicode() < 128 && c.isLetterOrNumber())
            key += c.toLower();
    if (key.isEmpty())
        key = QStringLiteral("publikace");
    for (const QChar c : AYear)
        if (c.isDigit())
            key += c;
    return key;
}

QString Year(const TCitationSource& ASource)
{
    return Simplified(ASource.Year);
}

} // namespace

TCitationSource TCitationSource::FromRecord(const TBookMetaData& ARecord)
{
    // Only these six fields come from the record. Cited is the current local date and Page stays 0
    // for the caller to set.
    TCitationSource source;
    source.Author = ARecord.Author();
    source.Title = ARecord.Name();
    source.Publisher = ARecord.Publisher();
    source.Year = ARecord.Year();
    source.Isbn = ARecord.Isbn();
    source.Url = ARecord.Link();
    source.Cited = QDate::currentDate();
    return source;
}

QList<TPersonName> TCitation::ParseAuthors(const QString& AAuthors)
{
    QList<TPersonName> names;
    const QString text = Simplified(AAuthors);
    if (text.isEmpty())
        return names;
    auto add = [&](const TPersonName& AName) {
        if (!AName.Family.isEmpty())
            names << AName;
    };
    // "Příjmení, Jméno; Příjmení, Jméno": a semicolon separates people, a comma the family
    // name from the given names; a part without a comma is a name in its natural order.
    if (text.contains(QLatin1Char(';'))) {
        // Parts made only of degrees are dropped first, so "Novák, Jan, CSc." keeps two parts. Of
        // two or more kept parts, only the first two are used, as family name and then given
        // names. "Novák, Jan; Svoboda, Petr" gives Jan Novák and Petr Svoboda.
        for (const QString& person : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList parts = person.split(QLatin1Char(','), Qt::SkipEmptyParts);
            QStringList kept;
            for (const QString& part : parts)
                if (!NameWords(part).isEmpty())
                    kept << part;
            if (kept.size() >= 2)
                add(Inverted(kept[0], kept[1]));
            else if (kept.size() == 1)
                add(Direct(kept[0]));
        }
        return names;
    }
    // "Jméno Příjmení, Jméno Příjmení a Jméno Příjmení" (also "and", "&"); a degree after a
    // comma belongs to the name before it.
    static const QRegularExpression separators(
        QStringLiteral(",|\\s+a\\s+|\\s+and\\s+|\\s+&\\s+|\\s+und\\s+"));
    QStringList parts;
    // Parts that are only degrees are removed here, so "Jan Novák, CSc., Petr Svoboda" leaves two
    // parts.
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts))
        if (!NameWords(part).isEmpty())
            parts << part.trimmed();
    // One inverted name, "Novák, Jan Karel": two parts, the first a single word, no conjunction.
    static const QRegularExpression conjunction(QStringLiteral("\\s+(a|and|&|und)\\s+"));
    // The conjunction test keeps "Novák a Jan Svoboda" out of this case. It has two parts and a
    // one-word first part, but it names two people, so it falls through to the natural-order
    // reading.
    if (parts.size() == 2 && NameWords(parts[0]).size() == 1 &&
        !conjunction.match(text).hasMatch()) {
        add(Inverted(parts[0], parts[1]));
        return names;
    }
    // Inverted names without semicolons: "Novák, Jan, Svoboda, Petr".
    bool allSingle = parts.size() % 2 == 0;
    for (const QString& part : parts)
        allSingle = allSingle && NameWords(part).size() == 1;
    if (allSingle && parts.size() >= 2) {
        for (int i = 0; i + 1 < parts.size(); i += 2)
            add(Inverted(parts[i], parts[i + 1]));
        return names;
    }
    for (const QString& part : parts)
        add(Direct(part));
    return names;
}

QString TCitation::Csn690(const TCitationSource& ASource)
{
    // Family names are upper-cased. The first author is inverted and the others are in natural
    // order, joined by ", " with " a " before the last: "NOVÁK, Jan a Petr SVOBODA." Four or more
    // authors shrink to the first followed by "et al".
    const QList<TPersonName> authors = ParseAuthors(ASource.Author);
    QStringList sentences;
    if (!authors.isEmpty()) {
        auto inverted = [](const TPersonName& AName) {
            return AName.Given.isEmpty() ? FamilyUpper(AName)
                                         : FamilyUpper(AName) + QStringLiteral(", ") + AName.Given;
        };
        auto direct = [](const TPersonName& AName) {
            return AName.Given.isEmpty() ? FamilyUpper(AName)
                                         : AName.Given + QLatin1Char(' ') + FamilyUpper(AName);
        };
        QString names;
        if (authors.size() > 3) {
            names = inverted(authors.first()) + QStringLiteral(" et al");
        } else {
            names = inverted(authors.first());
            for (int i = 1; i < authors.size(); ++i)
                names += (i == authors.size() - 1 ? QStringLiteral(" a ") : QStringLiteral(", ")) +
                         direct(authors[i]);
        }
        sentences << Closed(names);
    }
    // A valid URL turns the title ending into " [online].", adds the citation date to the imprint,
    // and adds the final "Dostupné z:" sentence, which gets no closing full stop.
    const QString url = WebAddress(ASource.Url);
    const QString title = Simplified(ASource.Title);
    if (!title.isEmpty())
        sentences << (url.isEmpty() ? Closed(title) : title + QStringLiteral(" [online]."));
    const QString publisher = Simplified(ASource.Publisher);
    const QString year = Year(ASource);
    // Empty members are skipped together with their separators, so with only a year and a page the
    // imprint reads "2001, s. 45.".
    QString issue = publisher;
    if (!year.isEmpty())
        issue += (issue.isEmpty() ? QString() : QStringLiteral(", ")) + year;
    if (!url.isEmpty() && ASource.Cited.isValid())
        issue += (issue.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("[cit. ") +
                 ASource.Cited.toString(Qt::ISODate) + QLatin1Char(']');
    // The page read belongs to the imprint: "Academia, 2001, s. 45."
    if (ASource.Page > 0)
        issue += (issue.isEmpty() ? QString() : QStringLiteral(", ")) +
                 QStringLiteral("s. %1").arg(ASource.Page);
    if (!issue.isEmpty())
        sentences << Closed(issue);
    const QString isbn = Isbn(ASource.Isbn);
    if (!isbn.isEmpty())
        sentences << QStringLiteral("ISBN ") + Closed(isbn);
    if (!url.isEmpty())
        sentences << QStringLiteral("Dostupné z: ") + url;
    return sentences.join(QLatin1Char(' '));
}

QString TCitation::Apa(const TCitationSource& ASource)
{
    const QList<TPersonName> authors = ParseAuthors(ASource.Author);
    auto apaName = [](const TPersonName& AName) {
        const QString initials = Initials(AName.Given);
        return initials.isEmpty() ? AName.Family : AName.Family + QStringLiteral(", ") + initials;
    };
    QStringList parts;
    QString names;
    // Two to twenty authors are listed in full with ", & " before the last: "Novák, J., & Svoboda,
    // P.". Above twenty, the first nineteen are followed by ", . . . " and the last author.
    if (authors.size() == 1) {
        names = apaName(authors.first());
    } else if (authors.size() > 1 && authors.size() <= 20) {
        for (int i = 0; i < authors.size(); ++i)
            names += (i == 0                    ? QString()
                      : i == authors.size() - 1 ? QStringLiteral(", & ")
                                                : QStringLiteral(", ")) +
                     apaName(authors[i]);
    } else if (authors.size() > 20) {
        for (int i = 0; i < 19; ++i)
            names += (i == 0 ? QString() : QStringLiteral(", ")) + apaName(authors[i]);
        names += QStringLiteral(", . . . ") + apaName(authors.last());
    }
    const QString title = Simplified(ASource.Title);
    const QString year = Year(ASource);
    const QString date =
        QStringLiteral("(%1).").arg(year.isEmpty() ? QStringLiteral("n.d.") : year);
    // Without an author the title takes the author's place.
    if (!names.isEmpty()) {
        parts << Closed(names) << date;
        if (!title.isEmpty())
            parts << Closed(title);
    } else if (!title.isEmpty()) {
        parts << Closed(title) << date;
    } else {
        parts << date;
    }
    const QString publisher = Simplified(ASource.Publisher);
    if (!publisher.isEmpty())
        parts << Closed(publisher);
    const QString url = WebAddress(ASource.Url);
    if (!url.isEmpty())
        parts << url;
    QString reference = parts.join(QLatin1Char(' '));
    // The in-text citation names one family name, two joined by " & ", or the first with "et al."
    // for three or more, and uses the title when there is no author. One author Novák, year 2001
    // and page 45 give "(Novák, 2001, p. 45)".
    if (ASource.Page > 0) {
        QString who;
        if (authors.size() == 1)
            who = authors.first().Family;
        else if (authors.size() == 2)
            who = authors[0].Family + QStringLiteral(" & ") + authors[1].Family;
        else if (authors.size() > 2)
            who = authors.first().Family + QStringLiteral(" et al.");
        else
            who = title;
        QStringList inText;
        if (!who.isEmpty())
            inText << who;
        inText << (year.isEmpty() ? QStringLiteral("n.d.") : year)
               << QStringLiteral("p. %1").arg(ASource.Page);
        reference += QStringLiteral("\n(") + inText.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return reference;
}

QString TCitation::BibTex(const TCitationSource& ASource)
{
    // Names are written "Family, Given" and joined by " and ", and every text value passes through
    // BibValue.
    const QList<TPersonName> authors = ParseAuthors(ASource.Author);
    const QString title = Simplified(ASource.Title);
    const QString year = Year(ASource);
    QList<QPair<QString, QString>> fields;
    if (!authors.isEmpty()) {
        QStringList names;
        for (const TPersonName& name : authors)
            names << (name.Given.isEmpty()
                          ? BibValue(name.Family)
                          : BibValue(name.Family) + QStringLiteral(", ") + BibValue(name.Given));
        fields << qMakePair(QStringLiteral("author"), names.join(QStringLiteral(" and ")));
    }
    // Braces keep the title's capitals as they are.
    if (!title.isEmpty())
        fields << qMakePair(QStringLiteral("title"),
                            QLatin1Char('{') + BibValue(title) + QLatin1Char('}'));
    const QString publisher = Simplified(ASource.Publisher);
    if (!publisher.isEmpty())
        fields << qMakePair(QStringLiteral("publisher"), BibValue(publisher));
    if (!year.isEmpty())
        fields << qMakePair(QStringLiteral("year"), BibValue(year));
    const QString isbn = Isbn(ASource.Isbn);
    if (!isbn.isEmpty())
        fields << qMakePair(QStringLiteral("isbn"), BibValue(isbn));
    if (ASource.Page > 0)
        fields << qMakePair(QStringLiteral("pages"), QString::number(ASource.Page));
    const QString url = WebAddress(ASource.Url);
    if (!url.isEmpty()) {
        fields << qMakePair(QStringLiteral("url"), BibValue(url));
        // urldate is written only together with a url.
        if (ASource.Cited.isValid())
            fields << qMakePair(QStringLiteral("urldate"), ASource.Cited.toString(Qt::ISODate));
    }
    // The entry is "@book{key" followed by ",\n  name = {value}" for each field in the order
    // collected, then "\n}".
    QString entry = QStringLiteral("@book{") + BibKey(authors, title, year);
    for (const auto& field : fields)
        entry += QStringLiteral(",\n  ") + field.first + QStringLiteral(" = {") + field.second +
                 QLatin1Char('}');
    entry += QStringLiteral("\n}");
    return entry;
}
