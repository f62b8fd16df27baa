// PDFs written by the tests: known text on known pages.
#pragma once

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QStringList>

class TPdfFixtures
{
public:
    // One page per entry; each entry's lines are drawn from the top of its page, 72 dpi, so
    // page coordinates are points.
    static void Write(const QString& AFileName, const QList<QStringList>& APages)
    {
        QPdfWriter writer(AFileName);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        p.setFont(font);
        for (int i = 0; i < APages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            int y = 80;
            for (const QString& line : APages[i]) {
                p.drawText(60, y, line);
                y += 30;
            }
        }
    }
    static QList<QStringList> Numbered(int ACount)
    {
        QList<QStringList> pages;
        for (int i = 1; i <= ACount; ++i)
            pages.append({QStringLiteral("Page %1 of the test book").arg(i),
                          QStringLiteral("Some more words on this page")});
        return pages;
    }
};
