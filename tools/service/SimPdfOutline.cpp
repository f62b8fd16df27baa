/*
 * Writes a PDF outline from a flat list of leveled entries and adds it to an existing file as an
 * incremental update. Objects turns the list into a tree by level and writes a dictionary for the
 * root and for each entry, linked by /Parent, /First, /Last, /Prev and /Next. Append reads the
 * trailer and the classic cross-reference table, finds the catalog and the pages through the page
 * tree, numbers the outline objects from the old /Size, and appends them. The update also holds a
 * rewritten catalog, a new cross-reference section and a trailer whose /Prev points to the old
 * table.
 */
#include "SimPdfOutline.h"

#include <QRegularExpression>

#include <functional>

QByteArray TSimPdfOutline::TextString(const QString& AText)
{
    // Each QChar is a UTF-16 code unit, so characters beyond the BMP come out as their surrogate
    // pairs; 'Ab' gives <FEFF00410062>.
    QByteArray utf16 = "\xFE\xFF";
    for (const QChar c : AText) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xFF);
    }
    return '<' + utf16.toHex().toUpper() + '>';
}

QList<QByteArray> TSimPdfOutline::Objects(const QList<TEntry>& AEntries, int AFirst,
                                          const QList<int>& APageObjects)
{
    const int count = int(AEntries.size());
    // Each entry's parent: the last entry before it of a lower level (-1: the root).
    QList<int> parent(count, -1);
    // Levels may jump: levels 0 and 2 make the second entry a child of the first. An entry with
    // nothing of a lower level before it hangs from the root.
    for (int e = 0; e < count; ++e)
        for (int b = e - 1; b >= 0; --b)
            if (AEntries[b].Level < AEntries[e].Level) {
                parent[e] = b;
                break;
            }
    // The root takes AFirst and entry e takes AFirst + 1 + e, so with AFirst 40 the third entry is
    // object 43.
    auto number = [&](int AEntry) { return AEntry < 0 ? AFirst : AFirst + 1 + AEntry; };
    auto ref = [](int ANum) { return QByteArray::number(ANum) + " 0 R"; };
    auto children = [&](int AParent) {
        QList<int> list;
        for (int e = 0; e < count; ++e)
            if (parent[e] == AParent)
                list << e;
        return list;
    };
    // Every entry is open: the count is of all the entries below.
    const std::function<int(int)> below = [&](int AParent) {
        int n = 0;
        for (int c : children(AParent))
            n += 1 + below(c);
        return n;
    };
    // Entries without children get no /First, /Last or /Count.
    auto links = [&](int AParent) {
        const QList<int> list = children(AParent);
        if (list.isEmpty())
            return QByteArray();
        return " /First " + ref(number(list.first())) + " /Last " + ref(number(list.last())) +
               " /Count " + QByteArray::number(below(AParent));
    };

    QList<QByteArray> bodies;
    bodies << "<< /Type /Outlines" + links(-1) + " >>";
    for (int e = 0; e < count; ++e) {
        const QList<int> siblings = children(parent[e]);
        const int at = int(siblings.indexOf(e));
        QByteArray item =
            "<< /Title " + TextString(AEntries[e].Title) + " /Parent " + ref(number(parent[e]));
        if (at > 0)
            item += " /Prev " + ref(number(siblings[at - 1]));
        if (at + 1 < siblings.size())
            item += " /Next " + ref(number(siblings[at + 1]));
        item += links(e);
        const int page = AEntries[e].Page;
        // A page outside 1..page count leaves the entry without /Dest rather than failing; the
        // null left, top and zoom keep the viewer's current values.
        if (page >= 1 && page <= APageObjects.size())
            item += " /Dest [" + ref(APageObjects[page - 1]) + " /XYZ null null null]";
        bodies << item + " >>";
    }
    return bodies;
}

bool TSimPdfOutline::Append(QByteArray& APdf, const QList<TEntry>& AEntries)
{
    // The trailer and where the cross-reference table starts.
    const QString tail = QString::fromLatin1(APdf.right(4096));
    // Only the last 4096 bytes are searched, so the trailer and startxref must lie within them;
    // the last 'trailer' keyword is the one taken.
    const qsizetype trailerAt = tail.lastIndexOf(QLatin1String("trailer"));
    static const QRegularExpression startRe(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"));
    const QRegularExpressionMatch start = startRe.match(tail);
    if (trailerAt < 0 || !start.hasMatch() || start.capturedStart() < trailerAt)
        return false;
    const QString trailer = tail.mid(trailerAt, start.capturedStart() - trailerAt);
    auto field = [&](const QString& AName, const QString& AValue) {
        const QRegularExpressionMatch m =
            QRegularExpression("/" + AName + "\\s*(" + AValue + ")").match(trailer);
        return m.hasMatch() ? m.captured(1) : QString();
    };
    auto refNumber = [](const QString& ARef) { return ARef.section(' ', 0, 0).toInt(); };
    const int size = field("Size", "\\d+").toInt();
    const int root = refNumber(field("Root", "\\d+ 0 R"));
    const QString info = field("Info", "\\d+ 0 R");
    const QString id = field("ID", "\\[[^\\]]*\\]");
    const qint64 xref = start.captured(1).toLongLong();
    if (size <= 0 || root <= 0 || root >= size)
        return false;

    // A classic table: "xref", "0 <count>", then a row of 20 bytes per object.
    static const QRegularExpression xrefRe(QStringLiteral("^xref\\s+0\\s+(\\d+)\\s*?\\n"));
    // Only a single section starting at object 0 is accepted, and it must count at least /Size
    // objects; 40 bytes hold its header line.
    const QRegularExpressionMatch table = xrefRe.match(QString::fromLatin1(APdf.mid(xref, 40)));
    if (!table.hasMatch() || table.captured(1).toInt() < size)
        return false;
    // Rows begin right after the header line: row n starts 20 × n bytes later, and its first 10
    // digits are the object's offset.
    const qint64 rows = xref + table.capturedEnd();
    auto body = [&](int ANum) -> QByteArray {
        if (ANum <= 0 || ANum >= size)
            return {};
        const qint64 at = APdf.mid(rows + 20 * qint64(ANum), 10).toLongLong();
        const QByteArray head = QByteArray::number(ANum) + " 0 obj";
        // An offset that doesn't land on 'n 0 obj' gives an empty body, which every caller below
        // treats as failure.
        if (!APdf.mid(at, head.size()).startsWith(head))
            return {};
        const qint64 end = APdf.indexOf("endobj", at);
        return end < 0 ? QByteArray()
                       : APdf.mid(at + head.size(), end - at - head.size()).trimmed();
    };
    static const QRegularExpression refRe(QStringLiteral("(\\d+)\\s+0\\s+R"));
    auto refIn = [](const QByteArray& ABody, const char* AKey) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("/%1\\s+(\\d+)\\s+0\\s+R").arg(QLatin1String(AKey)))
                .match(QString::fromLatin1(ABody));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };

    const QByteArray catalog = body(root);
    // The catalog must be a dictionary without an outline yet.
    if (!catalog.endsWith(">>") || catalog.contains("/Outlines"))
        return false;
    // The pages in order, through the page tree.
    QList<int> pages;
    // Goes depth-first through /Kids in order, so pages come out in reading order. Any node
    // without /Type /Pages counts as a page, and more than 32 levels or an unreadable node aborts
    // the whole walk.
    const std::function<bool(int, int)> collect = [&](int ANum, int ADepth) {
        const QString node = QString::fromLatin1(body(ANum));
        if (ADepth > 32 || node.isEmpty())
            return false;
        if (!node.contains(QRegularExpression(QStringLiteral("/Type\\s*/Pages\\b")))) {
            pages << ANum;
            return true;
        }
        // Only the first /Kids array is read, up to its first ']'.
        const qsizetype kidsAt = node.indexOf(QLatin1String("/Kids"));
        const qsizetype open = node.indexOf(QLatin1Char('['), kidsAt);
        const qsizetype close = node.indexOf(QLatin1Char(']'), open);
        if (kidsAt < 0 || open < 0 || close < 0)
            return false;
        auto it = refRe.globalMatch(node.mid(open, close - open));
        while (it.hasNext())
            if (!collect(it.next().captured(1).toInt(), ADepth + 1))
                return false;
        return true;
    };
    // refIn gives 0 when /Pages is missing, and body(0) is empty, so collect fails.
    if (!collect(refIn(catalog, "Pages"), 0) || pages.isEmpty())
        return false;

    // The outline root gets the old /Size as its number, which the catalog's new /Outlines refers
    // to.
    const QList<QByteArray> outline = Objects(AEntries, size, pages);
    QByteArray update;
    const qint64 base = APdf.size();
    // base is the old end, so a leading newline shifts every offset by one, which row() accounts
    // for.
    if (!APdf.endsWith('\n'))
        update += '\n';
    auto row = [&](qint64 AOffset) {
        // Each row is 20 bytes: a 10-digit offset, a space, generation 00000, a space, 'n', a
        // space and a newline.
        return QByteArray::number(base + AOffset).rightJustified(10, '0') + " 00000 n \n";
    };
    QByteArray outlineRows;
    for (int i = 0; i < outline.size(); ++i) {
        outlineRows += row(update.size());
        update += QByteArray::number(size + i) + " 0 obj\n" + outline[i] + "\nendobj\n";
    }
    const QByteArray catalogRow = row(update.size());
    // chopped(2) removes the catalog's closing '>>', so the same dictionary is written again under
    // its number with /Outlines added, and the newer object takes precedence.
    update += QByteArray::number(root) + " 0 obj\n" + catalog.chopped(2) + "/Outlines " +
              QByteArray::number(size) + " 0 R\n>>\nendobj\n";
    const qint64 newXref = base + update.size();
    // Two subsections: the catalog's single row, then the outline rows starting at the old /Size.
    update += "xref\n" + QByteArray::number(root) + " 1\n" + catalogRow + QByteArray::number(size) +
              ' ' + QByteArray::number(outline.size()) + '\n' + outlineRows;
    update += "trailer\n<< /Size " + QByteArray::number(size + outline.size()) + " /Root " +
              QByteArray::number(root) + " 0 R";
    if (!info.isEmpty())
        update += " /Info " + info.toLatin1();
    if (!id.isEmpty())
        update += " /ID " + id.toLatin1();
    // /Prev chains to the original table, so readers still find every unchanged object there.
    update += " /Prev " + QByteArray::number(xref) + " >>\nstartxref\n" +
              QByteArray::number(newXref) + "\n%%EOF\n";
    APdf += update;
    return true;
}
