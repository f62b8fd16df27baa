// The main window's search of the downloaded publications' text: a field, a toggle that leads
// back to the library, the state and the indexer's progress in words, and the results grouped by
// publication. Thin: TLibraryTextSearch decides, this shows; activating a row (click, Enter)
// asks the main window to open the reader at it.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QModelIndex;
class QTimer;
class QTreeView;
class TKvButton2;
class TLibraryTextSearch;

class TTextSearchPanel : public QWidget
{
    Q_OBJECT

public:
    TTextSearchPanel(TLibraryTextSearch* ASearch, QWidget* AParent);

    TLibraryTextSearch* Search() const { return FSearch; }
    // Icons are made for the screen's pixel ratio.
    void SetIcons(const QImage& ASearch, const QImage& ACancel);

    QLineEdit* edtTextSearch;
    TKvButton2* kvbTextSearchIcon;
    TKvButton2* kvbTextSearchCancel;
    TKvButton2* kvbTextSearchOff;
    QLabel* lblTextSearchState;
    QLabel* lblTextSearchProgress;
    QTreeView* tvTextSearch;

signals:
    // A row was activated.
    void Activated(const QModelIndex& AIndex);
    // The toggle or Escape: back to the library.
    void Leave();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void ShowState();
    void ShowProgress();
    // The hits in view and a screen below it get their snippets.
    void AskSnippets();

    TLibraryTextSearch* FSearch;
    QTimer* FAskSnippets;
};
