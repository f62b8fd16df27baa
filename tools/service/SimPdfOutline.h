// A PDF's outline (its bookmarks), written by our own code: QPdfWriter has no way to make one.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class TSimPdfOutline
{
public:
    // An entry's title, its page (from 1) and its level (0: top; n: under the last entry before
    // it of level n - 1).
    struct TEntry
    {
        QString Title;
        int Page = 1;
        int Level = 0;
    };
    // The outline's object bodies, to be numbered from AFirst: its root first, then one per
    // entry. APageObjects holds the object number of each page, from the first.
    static QList<QByteArray> Objects(const QList<TEntry>& AEntries, int AFirst,
                                     const QList<int>& APageObjects);
    // Gives a PDF as QPdfWriter writes it (one classic cross-reference table) the outline, in an
    // update appended to the file: the original bytes stay as they are.
    static bool Append(QByteArray& APdf, const QList<TEntry>& AEntries);
    // A text string as PDF keeps any text: UTF-16BE after a byte order mark, in hex.
    static QByteArray TextString(const QString& AText);
};
