// What the library grid asks of the local catalogue: the parameters of the library query for a
// view, search text and category, and the text of the count label.
#pragma once

#include <QString>

class TLibraryQuery
{
public:
    int Own = 0;    // 0 the whole library, 1 the reader's own publications
    QString Search; // LIKE pattern, or empty for no search
    int IdCat = -1; // -1 every category

    // The search text goes into the pattern as typed: "%" and "_" in it act as wildcards.
    static TLibraryQuery For(int AFilter, const QString& ASearch, int ACategoryId);

    // The count label for ARows publications found, translated.
    static QString BookCountText(int ARows);
};
