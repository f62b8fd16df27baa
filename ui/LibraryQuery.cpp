/*
 * Builds the parameters of the library grid's catalogue query from its view, search text and
 * category, and words the count of publications found as translated label text.
 */
#include "ui/LibraryQuery.h"

#include "app/core/KvLang.h"

TLibraryQuery TLibraryQuery::For(int AFilter, const QString& ASearch, int ACategoryId)
{
    TLibraryQuery q;
    q.Own = AFilter;
    // An empty search stays a null string, which the query reads as no search; otherwise the text
    // is wrapped for a contains match, e.g. "war" becomes "%war%".
    q.Search = ASearch.isEmpty() ? QString() : QLatin1Char('%') + ASearch + QLatin1Char('%');
    q.IdCat = ACategoryId;
    return q;
}

QString TLibraryQuery::BookCountText(int ARows)
{
    QString text;
    if (ARows <= 0)
        return TranslateText(QStringLiteral("Nebyla nalezena žádná publikace"));
    // Counts 1 to 4 take one plural wording and 5 or more another, e.g. 3 keeps "publikace" while
    // 12 gets "publikací".
    if (ARows < 5)
        text = TranslateText(QStringLiteral("Celkem je k dispozici %d publikace"));
    else
        text = TranslateText(QStringLiteral("Celkem je k dispozici %d publikací"));
    return text.replace(QStringLiteral("%d"), QString::number(ARows));
}
