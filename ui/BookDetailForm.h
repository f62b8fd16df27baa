// The modal "Detail publikace" dialog of a cover tile: the publication's cover, name, price,
// data and annotation, with buttons for the commands of the full version and of the demo. The
// buttons run the tile's commands; reading ends the dialog with a result the tile carries out.
// While it is open the tile pushes command states and download progress into it.
#pragma once

#include "ui/CoverDetail.h"
#include "ui/CoverRules.h"
#include "ui/controls/KvB2ColorSettings.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLabel;
class QScrollArea;
class TfrmCover;
class TKvButton2;

class TfrmBookDetail : public QDialog, public TCoverDetail
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 701;
    static constexpr int InfoHeight = 193;
    static constexpr int RowHeight = 24;
    static constexpr int RowLeft = 20;
    static constexpr int DemoRowGap = 8;
    static constexpr int AnnotationGap = 16;
    static constexpr QSize ButtonSize{137, 24};
    static constexpr int ButtonGap = 8;

    explicit TfrmBookDetail(QWidget* AOwner = nullptr);
    ~TfrmBookDetail() override;

    // Makes every tile's detail dialog a TfrmBookDetail owned by AOwner (the main window).
    static void Register(QWidget* AOwner);

    QWidget* Window() override { return this; }
    int ShowBookDetail(int ABookId, TfrmCover* ABookCover) override;
    void PrepareButtons(bool AEnabled) override;
    void ProgressPrepare(int AType);
    void ProgressShow(int AType) override;
    void ProgressRefresh(double AValue) override;
    void ProgressHide() override;

    // The first half of ShowBookDetail: shows ABookCover's record without entering the modal
    // loop (for a caller that shows the window itself).
    void SetUpDetail(TfrmCover* ABookCover);
    int DetailResult() const { return FDetailResult; }
    TKvButton2* Button(TCoverCommand ACommand) const;
    TKvButton2* DowButton() const { return FDowButton; }
    bool IsDownloading() const { return FDownloading; }

    QWidget* rctInfo;
    QLabel* imgShadow;
    QLabel* imgCover;
    QLabel* lblName;
    QLabel* lblPrice;
    QLabel* lblAuthor;
    QLabel* lblCategory;
    QLabel* lblYear;
    QLabel* lblVersion;
    QLabel* lblLastUpdate;
    QLabel* lblIsbn;
    QLabel* imgRibbon;
    QLabel* imgRibbon2;
    QWidget* rctBookButtons;
    QWidget* rctDemoButtons;
    TKvButton2* kvbBuy;
    TKvButton2* kvbDownload;
    TKvButton2* kvbRead;
    TKvButton2* kvbUpdate;
    TKvButton2* kvbRemove;
    TKvButton2* kvbDownloadDemo;
    TKvButton2* kvbReadDemo;
    TKvButton2* kvbUpdateDemo;
    TKvButton2* kvbRemoveDemo;
    // "Zastavit stahování", after the buttons of the first row while a download runs.
    TKvButton2* kvbStopDownload;
    // "Citovat": the references to the publication, under its price.
    TKvButton2* kvbCite;
    QLabel* lblAnnotation;
    // Holds the annotation; it scrolls when the screen is lower than the text needs.
    QScrollArea* sbAnnotation;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void FormCreate();
    void ShowCitation();
    void FillDetail();
    // Packs the visible buttons of each row from the left and puts the annotation and the
    // window's bottom below the rows that show.
    void ArrangeRows();
    void ButtonClick(TCoverCommand ACommand);
    // A button of a row; with ACommand it runs that command of the tile.
    TKvButton2* MakeButton(QWidget* ARow, const char* AName, const char* AText,
                           std::optional<TCoverCommand> ACommand);

    QPointer<TfrmCover> FBookCover;
    int FDetailResult = -1;
    QString FAuthorCaption;
    QString FCategoryCaption;
    QString FYearCaption;
    QString FVersionCaption;
    QString FLastUpdateCaption;
    QString FIsbnCaption;
    TKvButton2* FDowButton = nullptr;
    QString FDowOldCaption;
    TKvColor FDowOldColor = 0;
    bool FDownloading = false;

    TKvButton2* FButtons[TCoverRules::CommandCount] = {};
    int FAnnotationHeight = 0;
};
