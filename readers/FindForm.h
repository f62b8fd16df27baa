// The search popover of the PDF reader: finds every occurrence of a text in the document page
// by page and lists the hits under their pages. The search runs on the UI thread and lets the
// event loop run between pages (and between hits on a long page), so it can be stopped and the
// window stays usable.
#pragma once

#include "app/shell/PopoverForm.h"
#include "pdf/Found.h"

#include <QList>
#include <QPointer>

#include <memory>
#include <vector>

class QLineEdit;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;
class TCalloutPanel;
class TPdfDocumentText;
class TPdfTextPrefetch;

class TfrmFind : public TPopoverForm
{
    Q_OBJECT
public:
    explicit TfrmFind(QWidget* AParent);
    ~TfrmFind() override;

    // The open document's text and page count; nullptr and 0 while none is open.
    // AFileName, when given, lets a second process read pages while a long search runs.
    void SetPdf(TPdfDocumentText* APdf, int APageCount, const QString& AFileName = {});
    TPdfDocumentText* Pdf() const { return FPdf; }
    // The publication shown: when its text is in the full-text index, the pages are taken from
    // there rather than read from the document again.
    void SetStoredText(int ABookId, int AVersion);
    void FindText(const QString& AText);
    void ClearFound();
    // Asks a running search to end at its next pause.
    void StopSearch() { FStop = true; }
    bool IsSearching() const { return !FStop; }
    const std::vector<std::unique_ptr<TFound>>& FoundList() const { return FFoundList; }

    TCalloutPanel* CalloutPanel1;
    QLineEdit* edtText;
    QAction* EditButton1;
    QAction* EditButton2;
    QTreeWidget* tvFound;

signals:
    void SearchFinished();

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    // A search that stopped at a pause: ASelf may be gone by then.
    static void Abandoned(const QPointer<TfrmFind>& ASelf, quint64 AId);
    void SearchEditButton1Click();
    void ClearEditButton1Click();
    void edtTextTyping();
    void tvFoundChange();

    TPdfDocumentText* FPdf = nullptr;
    int FPageCount = 0;
    TPdfTextPrefetch* FPrefetch = nullptr;
    quint64 FDocumentId = 0; // changes with every SetPdf
    bool FStop = true;
    quint64 FSearchId = 0;
    std::vector<std::unique_ptr<TFound>> FFoundList;
};
