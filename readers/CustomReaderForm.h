// The base of every reader window. One window shows one downloaded publication: the base loads
// its record, builds the path of its main file, restores the window's geometry and the page the
// reader last left it at, and when the window goes saves both again and leaves the main window's
// registry of open readers.
//
// Use: create, call ShowBook exactly once (before the window is shown), then register the window
// with the main window. The window deletes itself when it is closed. State is saved once, by
// FinishReader: at an accepted close, or at destruction. C++ does not dispatch virtual calls to a
// subclass from the base destructor, so a subclass whose page matters calls FinishReader() first
// thing in its own destructor; a subclass that overrides closeEvent calls the base's last.
#pragma once

#include "store/BookMetaData.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

// A place in a publication to show with words marked there: a hit of the library's text search.
struct TReaderTarget
{
    int Page = 0;      // PDF: the page, from 1
    int Position = -1; // PDF: the hit's first character in the page's text
    int Length = 0;    // and its length
    QString File;      // web book: the file, relative to the publication's folder
    QStringList Words; // the words as the text has them, most telling first
};

class TCustomReaderForm : public QWidget
{
    Q_OBJECT
    // The main window's registry finds readers by this property.
    Q_PROPERTY(int BookID READ BookID)

public:
    explicit TCustomReaderForm(QWidget* AOwner = nullptr);
    ~TCustomReaderForm() override;

    int BookID() const { return FBookID; }
    TBookMetaData& BookMetaData() { return FBookMetaData; }
    const TBookMetaData& BookMetaData() const { return FBookMetaData; }
    QString BookFN() const { return FBookFN; }
    QString BookExt() const { return FBookExt; }
    int PageNumAfterOpen() const { return FPageNumAfterOpen; }

    int PageNumber() const { return GetPageNumber(); }

    virtual int GetPageNumber() const;
    virtual void SetPageNumber(int AValue);
    // Prepares the window for publication ABookID. Subclasses set FBookExt, call this, then open
    // the file their own way and show the window.
    virtual void ShowBook(int ABookID);
    // Called before ShowBook, the publication opens at ATarget; afterwards the reader moves
    // there. A reader that cannot show a target opens as usual.
    virtual void ShowTarget(const TReaderTarget& ATarget);
    // What the last target marked, as the reader found it (empty until then), and how often.
    QString TargetText() const { return FTargetText; }
    int TargetMatches() const { return FTargetMatches; }

    // "readerForm" + the decimal id: the window's name and its INI section.
    static QString SectionName(int ABookID);
    // <books folder>/<id>/<id><ext>
    static QString BookFileName(const QString& ABooksPath, int ABookID, const QString& AExt);

signals:
    // A target has been shown (TargetText, TargetMatches).
    void TargetShown();

protected:
    void NoteTargetShown(const QString& AText, int AMatches);
    // Leaves the registry, saves the geometry and the page; runs once.
    void FinishReader();
    void closeEvent(QCloseEvent* AEvent) override;

    int FBookID = 0;
    TBookMetaData FBookMetaData;
    QString FBookFN;
    QString FBookExt;
    int FPageNumAfterOpen = 1;
    // A target given before the publication could show it.
    std::optional<TReaderTarget> FTarget;

private:
    QString FTargetText;
    int FTargetMatches = 0;
    bool FShownBook = false;
    bool FFinished = false;
};
