#include "PdfDocumentText.h"

#include <QMutexLocker>
#include <QPdfDocument>
#include <QPdfSelection>

QString TPdfDocumentText::PageText(int APage)
{
    {
        QMutexLocker lock(&FLock);
        auto it = FTexts.constFind(APage);
        if (it != FTexts.constEnd())
            return *it;
    }
    if (APage < 1 || APage > FDoc->pageCount())
        return QString();
    const QString text = FDoc->getAllText(APage - 1).text();
    QMutexLocker lock(&FLock);
    FTexts.insert(APage, text);
    return text;
}

bool TPdfDocumentText::HasPageText(int APage) const
{
    QMutexLocker lock(&FLock);
    return FTexts.contains(APage);
}

void TPdfDocumentText::PutPageText(int APage, const QString& AText)
{
    QMutexLocker lock(&FLock);
    if (!FTexts.contains(APage))
        FTexts.insert(APage, AText);
}

QList<TPdfLinkArea> TPdfDocumentText::PageLinks(int APage)
{
    {
        QMutexLocker lock(&FLock);
        auto it = FLinks.constFind(APage);
        if (it != FLinks.constEnd())
            return *it;
    }
    QList<TPdfLinkArea> areas;
    const QString text = PageText(APage);
    for (const TPdfWebLink& link : TPdfWebLinks::Find(text)) {
        const QPdfSelection sel = FDoc->getSelectionAtIndex(APage - 1, link.Start, link.Length);
        areas.append(TPdfLinkArea{link.Url, sel.bounds()});
    }
    QMutexLocker lock(&FLock);
    FLinks.insert(APage, areas);
    return areas;
}

int TPdfDocumentText::LinkAt(int APage, QPointF APoint, QUrl* AUrl) const
{
    QMutexLocker lock(&FLock);
    auto it = FLinks.constFind(APage);
    if (it == FLinks.constEnd())
        return -1;
    for (int i = 0; i < it->size(); ++i) {
        for (const QPolygonF& poly : it->at(i).Bounds) {
            if (poly.boundingRect().contains(APoint)) {
                if (AUrl)
                    *AUrl = it->at(i).Url;
                return i;
            }
        }
    }
    return -1;
}

int TPdfDocumentText::CharacterIndexAtPos(int APage, QPointF APoint, double ATolerance)
{
    if (APage < 1 || APage > FDoc->pageCount())
        return -1;
    {
        // A page without text (a scan) has no characters to find; skip the engine call.
        QMutexLocker lock(&FLock);
        auto it = FTexts.constFind(APage);
        if (it != FTexts.constEnd() && it->isEmpty())
            return -1;
    }
    // The engine has no character-at-point query; a selection from the point to a point off
    // the page ends at the character under the point.
    const QPdfSelection sel = FDoc->getSelection(APage - 1, APoint, QPointF(-10000, -10000));
    if (sel.startIndex() != -1 || sel.endIndex() < 0)
        return -1;
    const int index = sel.endIndex();
    // The engine looks 16 points around the point; keep to the requested tolerance.
    const QRectF box = FDoc->getSelectionAtIndex(APage - 1, index, 1).boundingRectangle();
    if (box.isEmpty())
        return -1;
    if (!box.adjusted(-ATolerance, -ATolerance, ATolerance, ATolerance).contains(APoint))
        return -1;
    return index;
}

QList<QPolygonF> TPdfDocumentText::RangeBounds(int APage, int AFrom, int ACount)
{
    if (APage < 1 || APage > FDoc->pageCount() || AFrom < 0 || ACount <= 0)
        return {};
    // A length beyond the text makes the engine slow; cut it at the page's end.
    const int length = PageText(APage).size();
    ACount = std::min(ACount, length - AFrom);
    if (ACount <= 0)
        return {};
    return FDoc->getSelectionAtIndex(APage - 1, AFrom, ACount).bounds();
}

QString TPdfDocumentText::Text(int APage, int AFrom, int ACount)
{
    if (AFrom < 0 || ACount <= 0)
        return QString();
    return PageText(APage).mid(AFrom, ACount);
}
