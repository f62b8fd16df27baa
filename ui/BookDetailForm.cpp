/*
 * Implements the publication detail dialog a cover tile (TfrmCover) opens. It has an info area
 * with cover, shadow, ribbons and the record's fields, a row of book commands, an optional row of
 * demo commands, and the annotation in a scroll area. Register installs a factory so tiles create
 * this dialog; ShowBookDetail binds the tile, fills the fields from its TBookMetaData and runs
 * modally, returning FDetailResult. Command buttons sit in FButtons indexed by TCoverRules::Index,
 * with visibility and enabled state from TBookDetailRules. Read commands close the dialog, other
 * commands go to the tile, and the tile drives the Progress methods during a download. Each change
 * to which buttons show ends in ArrangeRows, which fixes the window size.
 */
#include "ui/BookDetailForm.h"

#include "app/core/KvLang.h"
#include "app/shell/CitationForm.h"
#include "store/BookMetaData.h"
#include "store/DmMain.h"
#include "ui/BookDetailRules.h"
#include "ui/CoverCache.h"
#include "ui/CoverForm.h"
#include "ui/controls/KvButton2.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

namespace {

// Both in the info area's coordinates: the shadow box reaches 9 px beyond the cover at each side,
// 17 px above and 15 px below.
const QRect ShadowRect(16, 8, 128, 176);
const QRect CoverRect(25, 25, 108, 144);

// A soft edge around the cover, a little deeper below it.
QPixmap ShadowPicture(qreal ADpr)
{
    // The image has device pixels and logical drawing coordinates; at ratio 2 it is 256×352
    // pixels.
    QImage image(ShadowRect.size() * ADpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ADpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The cover in the shadow image's coordinates ((9, 17)), moved 3 px down so the soft edge is
    // deeper below than above.
    const QRectF cover(CoverRect.translated(-ShadowRect.topLeft()).translated(0, 3));
    // Nine rounded rectangles of alpha 7, from widest to narrowest, overlap, so the shade builds
    // toward the cover: next to it nine layers, at the outer edge one.
    for (int i = 9; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 7));
        p.drawRoundedRect(cover.adjusted(-i, -i, i, i), 2 + i, 2 + i);
    }
    p.end();
    return QPixmap::fromImage(image);
}

// The cover file fitted into the cover box (aspect kept); null when missing or not a picture.
QPixmap CoverPicture(int ABookId, qreal ADpr)
{
    // Without the data module there is no covers path, so no cover is shown.
    if (!dmMain)
        return {};
    QImage image = TCoverCache::Load(TCoverCache::CoverFile(dmMain->CoversPath(), ABookId),
                                     CoverRect.size(), ADpr);
    if (image.isNull())
        return {};
    const QSize box = CoverRect.size() * ADpr;
    // Only a picture smaller than the box in both sizes is enlarged: at ratio 1 an 80×100 image in
    // the 108×144 box becomes 108×135.
    if (image.width() < box.width() && image.height() < box.height()) {
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(ADpr);
    }
    return QPixmap::fromImage(image);
}

QLabel* MakeLabel(QWidget* AParent, const char* AName, const QRect& AGeometry,
                  const QString& AText = QString())
{
    auto* label = new QLabel(AText, AParent);
    label->setObjectName(QLatin1String(AName));
    label->setGeometry(AGeometry);
    label->setTextFormat(Qt::PlainText);
    // Filled in code from the record: never re-translated from a design text.
    label->setProperty("kvNoTranslate", true);
    return label;
}

} // namespace

TfrmBookDetail::TfrmBookDetail(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmBookDetail"));
    // Application modality blocks every other window of the program while the dialog is open.
    setWindowModality(Qt::ApplicationModal);

    rctInfo = new QWidget(this);
    rctInfo->setObjectName(QStringLiteral("rctInfo"));
    rctInfo->setGeometry(0, 0, ClientWidth, InfoHeight);

    imgShadow = MakeLabel(rctInfo, "imgShadow", ShadowRect);
    imgCover = MakeLabel(rctInfo, "imgCover", CoverRect);
    imgCover->setAlignment(Qt::AlignCenter);
    imgRibbon = MakeLabel(rctInfo, "imgRibbon", QRect(105, 21, 24, 36));
    imgRibbon2 = MakeLabel(rctInfo, "imgRibbon2", QRect(82, 21, 24, 36));

    QFont big = font();
    big.setBold(true);
    big.setPixelSize(16);
    lblName = MakeLabel(rctInfo, "lblName", QRect(152, 8, 409, 49));
    lblName->setFont(big);
    lblName->setWordWrap(true);
    lblName->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblPrice = MakeLabel(rctInfo, "lblPrice", QRect(576, 8, 105, 49));
    lblPrice->setFont(big);
    lblPrice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // These texts are captions with a %s place, read back by FormCreate and later passed with the
    // record's value to FormatText.
    lblAuthor = MakeLabel(rctInfo, "lblAuthor", QRect(152, 56, 417, 17), "Autor: %s");
    lblCategory = MakeLabel(rctInfo, "lblCategory", QRect(152, 76, 417, 17), "Kategorie: %s");
    lblYear = MakeLabel(rctInfo, "lblYear", QRect(152, 96, 417, 17), "Rok vydání: %s");
    lblVersion = MakeLabel(rctInfo, "lblVersion", QRect(152, 116, 417, 17), "Verze publikace: %s");
    lblLastUpdate =
        MakeLabel(rctInfo, "lblLastUpdate", QRect(152, 136, 417, 17), "Poslední aktualizace: %s");
    lblIsbn = MakeLabel(rctInfo, "lblIsbn", QRect(152, 156, 417, 17), "ISBN: %s");
    kvbCite = MakeButton(rctInfo, "kvbCite", "Citovat", std::nullopt);
    // Right-aligned in the info area, the same distance from its right edge as the rows are from
    // the left.
    kvbCite->move(ClientWidth - RowLeft - ButtonSize.width(), 152);
    connect(kvbCite, &TKvButton2::Clicked, this, &TfrmBookDetail::ShowCitation);

    rctBookButtons = new QWidget(this);
    rctBookButtons->setObjectName(QStringLiteral("rctBookButtons"));
    kvbBuy = MakeButton(rctBookButtons, "kvbBuy", "Získat", TCoverCommand::Buy);
    kvbDownload = MakeButton(rctBookButtons, "kvbDownload", "Stáhnout", TCoverCommand::Download);
    kvbRead = MakeButton(rctBookButtons, "kvbRead", "Číst", TCoverCommand::Read);
    kvbUpdate = MakeButton(rctBookButtons, "kvbUpdate", "Aktualizovat", TCoverCommand::Update);
    kvbRemove = MakeButton(rctBookButtons, "kvbRemove", "Smazat", TCoverCommand::Remove);

    rctDemoButtons = new QWidget(this);
    rctDemoButtons->setObjectName(QStringLiteral("rctDemoButtons"));
    kvbDownloadDemo =
        MakeButton(rctDemoButtons, "kvbDownloadDemo", "Stáhnout demo", TCoverCommand::DownloadDemo);
    kvbReadDemo = MakeButton(rctDemoButtons, "kvbReadDemo", "Číst demo", TCoverCommand::ReadDemo);
    kvbUpdateDemo =
        MakeButton(rctDemoButtons, "kvbUpdateDemo", "Aktualizovat demo", TCoverCommand::UpdateDemo);
    kvbRemoveDemo =
        MakeButton(rctDemoButtons, "kvbRemoveDemo", "Smazat demo", TCoverCommand::RemoveDemo);

    // Placed in the book row but with no command, so it is not in FButtons and PrepareButtons
    // never shows it; it appears only while a progress shows, after the visible commands.
    kvbStopDownload =
        MakeButton(rctBookButtons, "kvbStopDownload", "Zastavit stahování", std::nullopt);
    kvbStopDownload->ColorSettings().SetUpBackgroundColors(
        TBookDetailRules::ButtonColor(TCoverCommand::Remove));
    kvbStopDownload->hide();
    connect(kvbStopDownload, &TKvButton2::Clicked, this, [this] {
        if (FBookCover)
            FBookCover->StopDownload();
    });

    sbAnnotation = new QScrollArea(this);
    sbAnnotation->setObjectName(QStringLiteral("sbAnnotation"));
    sbAnnotation->setFrameShape(QFrame::NoFrame);
    sbAnnotation->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not resizable: ArrangeRows sizes the label itself, so the area scrolls when the label is
    // taller than the room given.
    sbAnnotation->setWidgetResizable(false);
    sbAnnotation->viewport()->setAutoFillBackground(false);
    lblAnnotation = MakeLabel(this, "lblAnnotation", QRect());
    lblAnnotation->setWordWrap(true);
    lblAnnotation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sbAnnotation->setWidget(lblAnnotation);

    // FormCreate must run after the labels exist, since it reads their captions and colours the
    // buttons; ArrangeRows then gives a first layout.
    FormCreate();
    ArrangeRows();
}

TfrmBookDetail::~TfrmBookDetail()
{
    // The tile stops updating the dialog.
    if (FBookCover)
        FBookCover->AfterDetailClose();
}

void TfrmBookDetail::Register(QWidget* AOwner)
{
    // A QPointer yields null once the owner is destroyed, so a later factory call creates a dialog
    // without a parent rather than with a dead one.
    QPointer<QWidget> owner(AOwner);
    TCoverDetail::SetFactory(
        [owner](TfrmCover*) -> TCoverDetail* { return new TfrmBookDetail(owner.data()); });
}

// Buttons get white icon and text and a transparent border; their background is set in FormCreate.
// Only buttons with a command are stored and connected to ButtonClick.
TKvButton2* TfrmBookDetail::MakeButton(QWidget* ARow, const char* AName, const char* AText,
                                       std::optional<TCoverCommand> ACommand)
{
    auto* button = new TKvButton2(ARow);
    button->setObjectName(QLatin1String(AName));
    button->resize(ButtonSize);
    button->SetText(QString::fromUtf8(AText));
    button->SetRadius(6);
    button->SetIconPosition(TKvB2IconPosition::kvb2ipLeft);
    TKvB2ColorSettingsObj& colors = button->ColorSettings();
    colors.BeginUpdate();
    colors.SetUpIconColors(0xFFFFFFFF);
    colors.SetUpTextColors(0xFFFFFFFF);
    colors.SetUpBorderColors(0x00000000);
    colors.EndUpdate();
    if (ACommand) {
        // One slot per command: a second button for the same command would replace the first.
        FButtons[TCoverRules::Index(*ACommand)] = button;
        connect(button, &TKvButton2::Clicked, this,
                [this, command = *ACommand] { ButtonClick(command); });
    }
    return button;
}

void TfrmBookDetail::FormCreate()
{
    setWindowTitle(TranslateText(QStringLiteral("Detail publikace")));
    // Clears the download progress state before any progress can show.
    FDowButton = nullptr;
    FDowOldCaption.clear();
    FDowOldColor = 0;
    FDownloading = false;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(0xFFFFFFFF));
    pal.setColor(QPalette::WindowText, QColor::fromRgba(0xFF000000));
    setPalette(pal);
    setAutoFillBackground(true);
    imgShadow->setPixmap(ShadowPicture(devicePixelRatioF()));
    FAuthorCaption = lblAuthor->text();
    FCategoryCaption = lblCategory->text();
    FYearCaption = lblYear->text();
    FVersionCaption = lblVersion->text();
    FLastUpdateCaption = lblLastUpdate->text();
    FIsbnCaption = lblIsbn->text();
    // Slots without a button are skipped.
    for (int i = 0; i < TCoverRules::CommandCount; ++i)
        if (FButtons[i])
            FButtons[i]->ColorSettings().SetUpBackgroundColors(
                TBookDetailRules::ButtonColor(static_cast<TCoverCommand>(i)));
    kvbCite->ColorSettings().SetUpBackgroundColors(0xFF5A6B7D);
}

// The citation window is a child of this dialog, opened with open(), so this method returns at
// once.
void TfrmBookDetail::ShowCitation()
{
    if (!FBookCover)
        return;
    auto* citation =
        new TfrmCitation(TCitationSource::FromRecord(FBookCover->BookMetaData()), this);
    citation->open();
}

TKvButton2* TfrmBookDetail::Button(TCoverCommand ACommand) const
{
    return FButtons[TCoverRules::Index(ACommand)];
}

// exec() returns after the dialog closes; FDetailResult stays -1 unless a read command set 1
// (read) or 2 (read demo) before closing.
int TfrmBookDetail::ShowBookDetail(int ABookId, TfrmCover* ABookCover)
{
    Q_UNUSED(ABookId); // the tile's record is shown
    SetUpDetail(ABookCover);
    exec();
    return FDetailResult;
}

void TfrmBookDetail::SetUpDetail(TfrmCover* ABookCover)
{
    FDetailResult = -1;
    FBookCover = ABookCover;
    FillDetail();
}

// The captions are translated each time the fields are filled, so the current language is used.
void TfrmBookDetail::FillDetail()
{
    if (!FBookCover)
        return;
    const TBookMetaData& m = FBookCover->BookMetaData();
    using R = TBookDetailRules;
    lblName->setText(m.Name());
    lblPrice->setText(R::PriceText(m.Price()));
    lblPrice->setVisible(R::ShowsPrice(m.Price()));
    lblAuthor->setText(R::FormatText(TranslateText(FAuthorCaption), m.Author()));
    lblCategory->setText(R::FormatText(TranslateText(FCategoryCaption), m.Category()));
    lblYear->setText(R::FormatText(TranslateText(FYearCaption), m.Year()));
    lblVersion->setText(
        R::FormatText(TranslateText(FVersionCaption), QString::number(m.Version())));
    lblLastUpdate->setText(
        R::FormatText(TranslateText(FLastUpdateCaption), R::LastUpdateText(m.LastUpdate())));
    lblIsbn->setText(R::FormatText(TranslateText(FIsbnCaption), m.Isbn()));
    lblIsbn->setVisible(R::ShowsIsbn(m.Isbn()));
    imgCover->setPixmap(CoverPicture(m.BookId(), devicePixelRatioF()));

    lblAnnotation->setText(m.Annotation());
    // Measured at the full width without a scroll bar; 10000 is only a tall bound so the measured
    // text is not cut off.
    FAnnotationHeight =
        QFontMetrics(lblAnnotation->font())
            .boundingRect(QRect(0, 0, ClientWidth - 2 * RowLeft, 10000),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m.Annotation())
            .height();
    // The annotation's place depends on whether the demo row shows.
    PrepareButtons(!FDownloading);
}

// The rules give one state per command index; the demo row's visibility comes from the record too,
// then rows and window are laid out again.
void TfrmBookDetail::PrepareButtons(bool AEnabled)
{
    if (!FBookCover)
        return;
    const TBookMetaData& m = FBookCover->BookMetaData();
    const TCoverRules::TCommands states = TBookDetailRules::Buttons(m, AEnabled);
    for (int i = 0; i < TCoverRules::CommandCount; ++i) {
        if (!FButtons[i])
            continue;
        FButtons[i]->setVisible(states[i].Visible);
        FButtons[i]->setEnabled(states[i].Enabled);
    }
    rctDemoButtons->setVisible(TBookDetailRules::ShowsDemoRow(m));
    FBookCover->RefreshRibbon1InImg(imgRibbon);
    FBookCover->RefreshRibbon2InImg(imgRibbon2);
    ArrangeRows();
}

void TfrmBookDetail::ArrangeRows()
{
    // Rows are aligned to the top: a hidden demo row takes no room.
    int y = InfoHeight;
    rctBookButtons->setGeometry(RowLeft, y, ClientWidth - RowLeft, RowHeight);
    y += RowHeight;
    if (!rctDemoButtons->isHidden()) {
        y += DemoRowGap;
        rctDemoButtons->setGeometry(RowLeft, y, ClientWidth - RowLeft, RowHeight);
        y += RowHeight;
    }
    for (QWidget* row : {rctBookButtons, rctDemoButtons}) {
        int x = 0;
        // The pass after the last command index places the stop button, so it lines up after its
        // row's visible commands; hidden buttons take no place.
        for (int i = 0; i <= TCoverRules::CommandCount; ++i) {
            TKvButton2* button = i < TCoverRules::CommandCount ? FButtons[i] : kvbStopDownload;
            if (!button || button->parentWidget() != row || button->isHidden())
                continue;
            button->setGeometry(QRect(QPoint(x, 0), ButtonSize));
            x += ButtonSize.width() + ButtonGap;
        }
    }
    y += AnnotationGap;
    const bool hasAnnotation = !lblAnnotation->text().isEmpty();
    const int width = ClientWidth - 2 * RowLeft;
    int shown = hasAnnotation ? FAnnotationHeight : 0;
    int labelWidth = width;
    // On a screen lower than the window would be (a small or highly scaled one) the annotation
    // scrolls inside the window instead of running off the screen's bottom.
    const QScreen* display = screen();
    // The frame is known once the window exists; arranged again when it is shown.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // Room is the screen's available height less the window frame and the window's height with no
    // annotation. Without a screen it equals the text's height, so nothing scrolls.
    const int room = display ? display->availableGeometry().height() - frame.top() -
                                   frame.bottom() - TBookDetailRules::WindowHeight(y, 0, true)
                             : shown;
    // A text of 900 px with room for 500 gets an area 500 px tall, and at least three lines even
    // on a very small screen; the label narrows by the scroll bar's width and wraps again, so
    // heightForWidth gives its new height.
    if (hasAnnotation && shown > room) {
        shown = std::max(room, 3 * lblAnnotation->fontMetrics().height());
        labelWidth = width - sbAnnotation->verticalScrollBar()->sizeHint().width();
    }
    sbAnnotation->setGeometry(RowLeft, y, width, shown);
    lblAnnotation->resize(labelWidth, labelWidth == width && hasAnnotation
                                          ? FAnnotationHeight
                                          : lblAnnotation->heightForWidth(labelWidth));
    // A fixed size: the window grows and shrinks with the rows and annotation, not by the user.
    setFixedSize(ClientWidth, TBookDetailRules::WindowHeight(y, shown, hasAnnotation));
}

void TfrmBookDetail::showEvent(QShowEvent* AEvent)
{
    // Laid out again once the window and its frame and screen are known.
    ArrangeRows();
    QDialog::showEvent(AEvent);
}

// A read command only records the result and closes; the tile opens the reader, and a second click
// cannot also reach RunCommand.
void TfrmBookDetail::ButtonClick(TCoverCommand ACommand)
{
    if (ACommand == TCoverCommand::Read || ACommand == TCoverCommand::ReadDemo) {
        // The tile opens the reader once the dialog has closed.
        FDetailResult = ACommand == TCoverCommand::Read ? 1 : 2;
        close();
        return;
    }
    if (FBookCover)
        FBookCover->RunCommand(ACommand);
}

// The progress type maps to a command; Detail means no button carries the progress.
void TfrmBookDetail::ProgressPrepare(int AType)
{
    const TCoverCommand command = TBookDetailRules::ProgressButton(AType);
    FDowButton = command == TCoverCommand::Detail ? nullptr : Button(command);
}

void TfrmBookDetail::ProgressShow(int AType)
{
    // A progress already showing is kept, so its saved caption and colour are not overwritten by a
    // second start.
    if (FDowButton)
        return;
    ProgressPrepare(AType);
    if (!FDowButton)
        return;
    // The caption and colour are saved so ProgressHide can put them back; the stop button shows
    // and disables the other commands' layout change through ArrangeRows.
    FDowOldCaption = FDowButton->Text();
    FDowOldColor = FDowButton->ColorSettings().Color();
    FDowButton->ColorSettings().SetUpBackgroundColors(TBookDetailRules::ProgressColor);
    FDownloading = true;
    kvbStopDownload->show();
    ArrangeRows();
}

void TfrmBookDetail::ProgressRefresh(double AValue)
{
    // Does nothing when no progress button is set.
    if (FDowButton)
        FDowButton->SetText(TBookDetailRules::ProgressCaption(AValue));
}

// Restores the button's caption and colour, hides the stop button and lays out again; a second
// call returns early because the button is cleared.
void TfrmBookDetail::ProgressHide()
{
    if (!FDowButton)
        return;
    FDowButton->SetText(FDowOldCaption);
    FDowButton->ColorSettings().SetUpBackgroundColors(FDowOldColor);
    FDownloading = false;
    FDowButton = nullptr;
    kvbStopDownload->hide();
    ArrangeRows();
}
