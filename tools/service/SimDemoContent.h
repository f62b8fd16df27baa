// Demo files of the simulated service, drawn and written by our own code: cover pictures, PDF
// books with real, searchable text, and HTML5 packages zipped from the sources under demo/.
// Each writer replaces APath atomically, so a half-written file is never served.
#pragma once

#include "SimPdfOutline.h"

#include <QColor>
#include <QMap>
#include <QString>

class TSimDemoContent
{
public:
    static bool WriteCover(const QString& APath, const QString& ATitle, const QString& AAuthor,
                           const QColor& AColor);
    // APages pages of text, a chapter on each; AImagePages of them also carry a picture (for a
    // large file). AOutline: with an outline of parts and their chapters (Outline()).
    // ARevised: the book's next edition, to try what an update does to a reader's highlights: a
    // foreword page after the title page moves every later chapter one page on, every
    // RewordedEvery-th paragraph is reworded and every OmittedEvery-th left out; the rest is
    // drawn where the first edition has it on its page.
    static bool WritePdf(const QString& APath, const QString& ATitle, const QString& AAuthor,
                         int APages, int AImagePages = 0, bool AOutline = false,
                         bool ARevised = false);
    static constexpr int RewordedEvery = 20;
    static constexpr int OmittedEvery = 50;
    static constexpr const char* ForewordTitle = "Předmluva k druhému vydání";
    // The outline of a book of APages pages: a part for every ChaptersPerPart pages, the chapter
    // of each page under its part.
    static constexpr int ChaptersPerPart = 5;
    static QList<TSimPdfOutline::TEntry> Outline(int APages, bool ARevised = false);
    // The web book of demo/webbook with its place-holders ({{TITLE}}, ...) filled in and a PDF
    // attachment at docs/priloha.pdf. ARevised: its next edition, with a foreword paragraph in
    // the chapter and one of the chapter's sentences reworded.
    static bool WriteHtml5Package(const QString& APath, const QMap<QString, QString>& AFields,
                                  QString* AError = nullptr, bool ARevised = false);
    // A line on this page of every PDF book with that many pages, and a paragraph of the web
    // book's notes.html: words no title or tag has, which only the search of the publications'
    // text finds.
    static constexpr int TextSearchPage = 5;
    static constexpr const char* TextSearchLine =
        "Odbočka: Fourierova transformace rozkládá signál na jednotlivé frekvence.";
    static constexpr const char* TextSearchHtmlWord = "Schrödingerova";
    // The words every generated PDF page is made of; tests search for them.
    static QStringList Vocabulary();
};
