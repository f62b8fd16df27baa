// The text side of an open document: page texts (extracted once, then kept), the web links in
// them with their areas, characters under a point and the areas of character ranges. Page
// numbers are 1-based, character indices 0-based. Safe to use from the render worker and the
// UI thread at once; the document must outlive this object.
#pragma once

#include "PdfWebLinks.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPolygonF>
#include <QString>

class QPdfDocument;

struct TPdfLinkArea
{
    QUrl Url;
    QList<QPolygonF> Bounds; // in points
};

class TPdfDocumentText
{
public:
    explicit TPdfDocumentText(QPdfDocument* ADoc) : FDoc(ADoc) {}

    QString PageText(int APage);
    bool HasPageText(int APage) const;
    // A page's text read elsewhere (see TPdfTextPrefetch); kept unless the page has its text.
    void PutPageText(int APage, const QString& AText);
    // Extracts the links of a page (and its text) when not done yet.
    QList<TPdfLinkArea> PageLinks(int APage);
    // Index of the link at APoint (points) among the page's links, -1 when none or when the
    // links of that page have not been extracted yet (the UI never waits for them).
    int LinkAt(int APage, QPointF APoint, QUrl* AUrl = nullptr) const;
    // The character whose box lies within ATolerance points of APoint, or -1.
    int CharacterIndexAtPos(int APage, QPointF APoint, double ATolerance);
    QList<QPolygonF> RangeBounds(int APage, int AFrom, int ACount);
    QString Text(int APage, int AFrom, int ACount);

private:
    QPdfDocument* FDoc;
    mutable QMutex FLock;
    QHash<int, QString> FTexts;
    QHash<int, QList<TPdfLinkArea>> FLinks;
};
