// References to a publication in the forms students are asked for: the Czech norm for
// bibliographic references (ČSN ISO 690), APA (7th edition) and a BibTeX entry. Members the
// catalogue record leaves empty are left out with their punctuation.
#pragma once

#include <QDate>
#include <QList>
#include <QString>

class TBookMetaData;

struct TPersonName
{
    QString Given;  // "Jan Karel"
    QString Family; // "Novák"
    bool operator==(const TPersonName& AOther) const = default;
};

struct TCitationSource
{
    QString Author; // as the catalogue has it: "Příjmení, Jméno; …" or "Jméno Příjmení, …"
    QString Title;
    QString Publisher;
    QString Year;
    QString Isbn;
    QString Url;  // the publication's address, left out unless http(s)
    int Page = 0; // the page read, 0 for the whole publication
    QDate Cited;  // the day the online publication was read

    static TCitationSource FromRecord(const TBookMetaData& ARecord);
};

namespace TCitation {
// Both forms of the record's author list, academic degrees left out.
QList<TPersonName> ParseAuthors(const QString& AAuthors);

QString Csn690(const TCitationSource& ASource);
// The reference-list entry; with a page, followed on a new line by the in-text citation.
QString Apa(const TCitationSource& ASource);
QString BibTex(const TCitationSource& ASource);
} // namespace TCitation
