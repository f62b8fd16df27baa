// Where a web book's navigations may go, decided without a window: what the browser shows, what
// a reader of the program opens instead, and what leaves the book. And the trail back: the last
// page of the book the main frame showed before it went to a web page.
#pragma once

#include "readers/BookFileGuard.h"

#include <QUrl>

class THtml5Navigation
{
public:
    enum class TKind
    {
        Show,    // the browser loads it
        Outside, // a local file outside the publication: refused, the user is told
        OpenPdf, // a PDF of the publication: the program's PDF reader opens it
        HandOver // a file of the publication the browser would not show: offered to the system
    };
    // AUrl: the address a frame is about to load. Only local files are judged here; other
    // schemes go on to the link rules.
    static TKind Decide(const TBookFileGuard& AGuard, const QUrl& AUrl);
    // Whether the browser shows a file of this name itself (pages, pictures, plain text, media)
    // rather than handing it to a download nobody takes.
    static bool EngineShows(const QString& APath);
};

class THtml5BookTrail
{
public:
    explicit THtml5BookTrail(const TBookFileGuard& AGuard = TBookFileGuard()) : FGuard(AGuard) {}

    // The main frame now shows AUrl.
    void MainFrameAt(const QUrl& AUrl);
    // The main frame shows something that is not the book's, after a page of the book.
    bool OutsideBook() const { return FOutside && LastBookPage().isValid(); }
    // The book's page the main frame showed last; invalid before the first.
    QUrl LastBookPage() const { return FLastBookPage; }

private:
    TBookFileGuard FGuard;
    QUrl FLastBookPage;
    bool FOutside = false;
};
