// The web book reader window: the book's start page in an embedded browser whose pages may read
// only their own publication folder. Every frame that finishes loading gets openBook(...) with
// the record and the user's data; every request and popup passes the book's link markers
// (HandleURL) first.
#pragma once

#include "readers/HTML5NewCustomReaderForm.h"
#include "readers/Html5Navigation.h"
#include "readers/pdf/PageTheme.h"
#include "store/Annotations.h"

#include <QList>
#include <QPair>
#include <QUrl>

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineView;
class THtml5ReaderPage;
class TAnnotationPanel;
class THtml5BookText;
class THtml5RequestInterceptor;

class TTHTML5NewReaderWinForm : public THTML5NewCustomReaderForm
{
    Q_OBJECT

public:
    explicit TTHTML5NewReaderWinForm(QWidget* AOwner = nullptr);
    ~TTHTML5NewReaderWinForm() override;

    void ShowBook(int ABookID) override;
    // The file that holds the hit (when it is an HTML file inside the publication's folder),
    // with the hit's first word found as find-in-page finds it.
    void ShowTarget(const TReaderTarget& ATarget) override;
    void ExecuteJS(const QString& AScript) override;

    QString ChapterType() const { return FChapterType; }
    QWebEngineView* Browser() const { return FMXChromium1; }
    THtml5ReaderPage* Page() const { return FPage; }
    THtml5RequestInterceptor* Interceptor() const { return FInterceptor; }
    // Windows opened for popups the book's links did not handle.
    QList<QWebEngineView*> PopupViews() const;
    // The reader's page and its pop-ups' pages: where the reader's own scripts go.
    QList<QWebEnginePage*> BookPages() const;

    // The script given to each of the book's frames after it has loaded, as it is now.
    QString OpenBookFrameScript() const;

    // The one-line notice above the page (a refused link), and the control that returns from a
    // web page to the book's last page.
    QLabel* Notice() const { return lblNotice; }
    // The notice's command that opens a PDF the page embeds; shown only with that offer.
    QPushButton* NoticeOpenButton() const { return btnNoticeOpen; }
    QPushButton* BackToBookButton() const { return btnBackToBook; }
    // The context menu of the page AParent shows (a view of this reader; else the book's page)
    // as it would open now; owned by AParent.
    QMenu* CreateContextMenu(QWidget* AParent);

    // The reading theme of the book's pages (day, sepia, night), the same for every web book; a
    // choice is kept for the next reader.
    TPageTheme Theme() const { return FTheme; }
    void SetTheme(TPageTheme ATheme);

    // Highlights and notes of the publication, in reading order (the unfound last).
    const QList<TAnnotation>& Annotations() const { return FAnnotations; }
    // The selected text of the book's page highlighted in AColour, or (ANote) with a note asked
    // for first. Nothing when no frame of the book has selected text.
    void Annotate(int AColour, bool ANote);
    // The note's dialog of an annotation (a click on it); Delete in it removes it.
    void EditAnnotation(qint64 AId);
    // Removed at once; UndoRemove brings the last removed back.
    void RemoveAnnotation(qint64 AId);
    void UndoRemove();
    bool CanUndoRemove() const { return !FRemoved.isEmpty(); }
    // Opens the annotation's file when no frame shows it, scrolls to it and makes it flash;
    // AnnotationShown tells whether it was there.
    void ShowAnnotation(qint64 AId);
    // The note dialog while it is open.
    QDialog* NoteDialog() const;
    // The side panel of the publication's annotations (shown from the page menu).
    TAnnotationPanel* AnnotationPanel() const { return FAnnotationPanel; }
    // The publication's version the annotations are placed in.
    int ShownVersion() const;

    TOpenDialog* odImage;

signals:
    // Annotations changed (made, edited, removed, placed in a new version).
    void AnnotationsChanged();
    void AnnotationShown(qint64 AId, bool AShown);

    // A popup was left to the browser and opened in a window of its own.
    void PopupOpened(QWebEngineView* AView);
    // A PDF of the publication was opened in a reader window of its own.
    void PdfOpened(QWidget* AReader);

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void FormShow();
    void CreateBrowser();
    THtml5ReaderPage* NewPage(QObject* AParent);
    void UpdateOpenBookScript();
    void FindTarget();
    bool BrowserNavigation(const QUrl& AUrl, bool AIsMainFrame);
    // False when the book's folder rules take the address over (and act on it).
    bool BookFileNavigation(const QUrl& AUrl, bool AIsMainFrame);
    void OpenPdf(const QString& APath);
    void ShowNotice(const QString& AText);
    // A PDF of the book that a frame would load by itself: offered on the notice line.
    void OfferPdf(const QString& APath);
    void HideNotice();
    void MainFrameUrlChanged(const QUrl& AUrl);
    void BackToBook();
    void UseOwnContextMenu(QWebEngineView* AView);
    bool BrowserConsoleMessage(const QString& AMessage);
    void BrowserBeforePopup(QWebEngineNewWindowRequest& ARequest);
    QString PopupOpenerName(const QUrl& AUrl);
    void LoadAnnotations();
    void PlaceAnnotations(const QList<QString>& ATexts, const QStringList& AFiles);
    // Reads the annotations stored, draws them and tells the panel.
    void AnnotationsStored();
    void AnnotationsToPages();
    void SaveAnnotation(TAnnotation& AAnnotation);
    void OpenNoteDialog(const TAnnotation& AAnnotation);
    void AddAnnotationActions(QMenu* AMenu);
    void FlashAnnotation(qint64 AId, bool AOpenFile);

    QWebEngineView* FMXChromium1 = nullptr;
    QWidget* pnlBackToBook = nullptr;
    QPushButton* btnBackToBook = nullptr;
    QWidget* pnlNotice = nullptr;
    QLabel* lblNotice = nullptr;
    QPushButton* btnNoticeOpen = nullptr;
    QString FOfferedPdf;
    QUrl FOfferPage;
    QTimer* FNoticeTimer = nullptr;
    THtml5BookTrail FTrail;
    THtml5ReaderPage* FPage = nullptr;
    THtml5RequestInterceptor* FInterceptor = nullptr;
    QString FChapterType;
    QString FBridgeToken;
    QString FOpenBookScript;
    // Popups reported by the bridge (address, opener frame's name), oldest first.
    QList<QPair<QUrl, QString>> FPopupOpeners;
    QString FAnnotationToken;
    QList<TAnnotation> FAnnotations;
    QList<TAnnotation> FRemoved;
    QStringList FBookFiles;
    THtml5BookText* FBookText = nullptr;
    TAnnotationPanel* FAnnotationPanel = nullptr;
    qint64 FFlashAfterLoad = 0;
    QList<QAction*> FAnnotateActions;
    QAction* FUndoRemove = nullptr;
    bool FBrowserCreated = false;
    bool FLoading = false;
    TPageTheme FTheme = TPageTheme::Day;
};

// A new web book reader owned by the main window (it lives no longer than AMainWindow).
TCustomReaderForm* CreateHTML5Reader(QWidget* AMainWindow);
