/*
 * Builds the text search panel and wires it to TLibraryTextSearch, which owns the model. Each
 * keystroke goes to SetText, and Return goes to SearchNow. The tree shows the model through
 * THitsDelegate, which paints rich-text hits and cover rows. Snippets are requested lazily: a
 * zero-interval single-shot timer, restarted on model reset, scrolling and viewport resize or
 * show, runs AskSnippets, which hands the rows in view plus one more screen to WantSnippets. The
 * viewport height and the row heights also go to SetScreen. Escape or the toggle emits Leave; a
 * click, or Enter on a row, emits Activated.
 */
#include "ui/TextSearchPanel.h"

#include "app/core/KvTranslator.h"
#include "ui/LibraryTextSearch.h"
#include "ui/TextHitsModel.h"
#include "ui/controls/KvB2ColorSettings.h"
#include "ui/controls/KvButton2.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The cover box of a publication row. Margin is the horizontal inset of every row and also the gap
// beside the cover.
constexpr int CoverWidth = 36;
constexpr int CoverHeight = 48;
constexpr int Margin = 6;
// Where the catalogue has its count label and its field, below the top of the grid.
constexpr int HeaderTop = 14;
constexpr int HeaderHeight = 30;
// The field's top: below the top margin of HeaderTop and the header of HeaderHeight, the layout
// spacing set in the constructor puts it here.
constexpr int FieldTop = 56;

// A publication row: its cover, title, author and count; a hit row: place and snippet with the
// words in bold, wrapped.
class THitsDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text and icon are cleared after initStyleOption, so the style paints only the row panel
    // (selection, hover) and not its default text. The content is inset by Margin on each side and
    // by 3 px at top and bottom; HitRowHeight adds those 6 px back.
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override
    {
        QStyleOptionViewItem option = AOption;
        initStyleOption(&option, AIndex);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        option.text.clear();
        option.icon = QIcon();
        if (style)
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, APainter, widget);
        APainter->save();
        const QRect r = AOption.rect.adjusted(Margin, 3, -Margin, -3);
        // Hit rows paint the same HTML, at the same width, that sizeHint measured, so the wrapped
        // height fits the row.
        if (AIndex.data(TTextHitsModel::IsHitRole).toBool()) {
            QTextDocument doc;
            Prepare(doc, AIndex.data(TTextHitsModel::HtmlRole).toString(), option.font, r.width());
            APainter->translate(r.topLeft());
            QAbstractTextDocumentLayout::PaintContext context;
            context.palette = option.palette;
            context.palette.setColor(QPalette::Text, option.palette.color(QPalette::Text));
            doc.documentLayout()->draw(APainter, context);
        } else {
            const QImage cover = AIndex.data(Qt::DecorationRole).value<QImage>();
            const QRect coverBox(r.left(), r.top(), CoverWidth, CoverHeight);
            if (!cover.isNull()) {
                // deviceIndependentSize keeps a high-DPI cover from being scaled up by its pixel
                // ratio before it is fitted into the box with its aspect kept.
                const QSizeF size = cover.deviceIndependentSize().scaled(QSizeF(coverBox.size()),
                                                                         Qt::KeepAspectRatio);
                APainter->drawImage(QRectF(QPointF(coverBox.left(), coverBox.top()), size), cover);
            } else {
                APainter->fillRect(coverBox, QColor(0xE6, 0xE6, 0xE6));
            }
            // Text starts after the cover and a double margin; this equals the tree's indentation,
            // so hit text lines up with the title.
            const QRect text = r.adjusted(CoverWidth + Margin * 2, 0, 0, 0);
            QFont bold = option.font;
            bold.setBold(true);
            APainter->setFont(bold);
            APainter->setPen(option.palette.color(QPalette::Text));
            const QFontMetrics fm(bold);
            APainter->drawText(
                QRect(text.left(), text.top(), text.width(), fm.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(AIndex.data().toString(), Qt::ElideRight, text.width()));
            APainter->setFont(option.font);
            APainter->setPen(QColor(0x55, 0x55, 0x55));
            const QFontMetrics small(option.font);
            // The second line joins author and count, drops the empty ones, and is elided to one
            // line like the title.
            QStringList second{AIndex.data(TTextHitsModel::AuthorRole).toString(),
                               AIndex.data(TTextHitsModel::CountTextRole).toString()};
            second.removeAll(QString());
            APainter->drawText(
                QRect(text.left(), text.top() + fm.height() + 2, text.width(), small.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                small.elidedText(second.join(QStringLiteral(" · ")), Qt::ElideRight, text.width()));
        }
        APainter->restore();
    }

    // Publication rows have a fixed height. A hit row is measured at the width paint will use: the
    // viewport minus the indentation minus both margins. It is laid out at least 120 px wide, so a
    // viewport not yet sized does not produce a huge wrapped height; 400 is used when the view is
    // not a tree.
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        if (!AIndex.data(TTextHitsModel::IsHitRole).toBool())
            return QSize(200, GroupRowHeight);
        int width = 400;
        if (const auto* view = qobject_cast<const QTreeView*>(AOption.widget))
            width = view->viewport()->width() - view->indentation() - Margin * 2;
        QTextDocument doc;
        Prepare(doc, AIndex.data(TTextHitsModel::HtmlRole).toString(), AOption.font,
                std::max(120, width));
        return QSize(width, HitRowHeight(doc));
    }

    // 48 + 6 + 6 = 60 px: the cover plus the 3 px insets above and below, with room to spare.
    static constexpr int GroupRowHeight = CoverHeight + 6 + Margin;
    // A hit row at its least: its place alone, one line.
    static int LeastHitRowHeight(const QFont& AFont)
    {
        TFtHit hit;
        hit.Part = 1;
        QTextDocument doc;
        Prepare(doc, TTextHitsModel::HitHtml(TFtKind::Pdf, hit), AFont, 4000);
        return HitRowHeight(doc);
    }

private:
    static int HitRowHeight(const QTextDocument& ADoc)
    {
        return int(std::ceil(ADoc.size().height())) + 6;
    }
    // With the margin at 0, the text begins exactly at the painted rectangle's corner. The text
    // width is set after the HTML so the layout wraps at that width.
    static void Prepare(QTextDocument& ADoc, const QString& AHtml, const QFont& AFont, int AWidth)
    {
        ADoc.setDefaultFont(AFont);
        ADoc.setDocumentMargin(0);
        ADoc.setHtml(AHtml);
        ADoc.setTextWidth(AWidth);
    }
};

// 29 x 29 px, the same height as the search field that holds these buttons.
TKvButton2* IconButton(QWidget* AParent, const char* AName)
{
    auto* button = new TKvButton2(AParent);
    button->setObjectName(QLatin1String(AName));
    button->SetRadius(6);
    button->SetIconTint(true);
    button->SetUpColors(SearchButtonColors);
    button->setFixedSize(29, 29);
    return button;
}

} // namespace

TTextSearchPanel::TTextSearchPanel(TLibraryTextSearch* ASearch, QWidget* AParent)
    : QWidget(AParent), FSearch(ASearch)
{
    setObjectName(QStringLiteral("pnlTextSearch"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Highlight, QColor(0xD9, 0xEA, 0xCF));
    pal.setColor(QPalette::HighlightedText, Qt::black);
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    // The state where the catalogue has its count, the field and the toggle where the
    // catalogue's are: switching moves nothing.
    layout->setContentsMargins(8, HeaderTop, 8, 8);
    // 56 - 14 - 30 = 12 px between the header and the field row, so the field's top lands at
    // FieldTop.
    layout->setSpacing(FieldTop - HeaderTop - HeaderHeight);

    auto* header = new QHBoxLayout;
    lblTextSearchState = new QLabel(this);
    lblTextSearchState->setObjectName(QStringLiteral("lblTextSearchState"));
    // These labels are marked so, and their texts come from FSearch's StateText and ProgressText.
    lblTextSearchState->setProperty("kvNoTranslate", true);
    lblTextSearchState->setAlignment(Qt::AlignCenter);
    lblTextSearchProgress = new QLabel(this);
    lblTextSearchProgress->setObjectName(QStringLiteral("lblTextSearchProgress"));
    lblTextSearchProgress->setProperty("kvNoTranslate", true);
    lblTextSearchProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette grey = lblTextSearchProgress->palette();
    grey.setColor(QPalette::WindowText, QColor(0x55, 0x55, 0x55));
    lblTextSearchProgress->setPalette(grey);
    header->addWidget(lblTextSearchState, 1);
    header->addWidget(lblTextSearchProgress);
    // As high as one line, so that the field below stays in place.
    lblTextSearchState->setFixedHeight(HeaderHeight);
    lblTextSearchProgress->setFixedHeight(HeaderHeight);
    layout->addLayout(header);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* field = new QWidget(this);
    field->setObjectName(QStringLiteral("imgTextSearch"));
    // A fixed 304 x 29 px box with a rounded border. The icon, the frameless transparent edit and
    // the cancel button sit in it with no gaps.
    field->setFixedSize(304, 29);
    field->setStyleSheet(QStringLiteral(
        "#imgTextSearch { border: 1px solid #000000; border-radius: 6px; background: #ffffff; }"));
    auto* fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->setSpacing(0);
    kvbTextSearchIcon = IconButton(field, "kvbTextSearchIcon");
    // The icon is decoration only, so focus moves straight into the edit.
    kvbTextSearchIcon->setFocusPolicy(Qt::NoFocus);
    edtTextSearch = new QLineEdit(field);
    edtTextSearch->setObjectName(QStringLiteral("edtTextSearch"));
    edtTextSearch->setFrame(false);
    edtTextSearch->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; color: #000000; }"));
    kvbTextSearchCancel = IconButton(field, "kvbTextSearchCancel");
    fieldRow->addWidget(kvbTextSearchIcon);
    fieldRow->addWidget(edtTextSearch, 1);
    fieldRow->addWidget(kvbTextSearchCancel);
    kvbTextSearchOff = new TKvButton2(this);
    kvbTextSearchOff->setObjectName(QStringLiteral("kvbTextSearchOff"));
    kvbTextSearchOff->SetRadius(6);
    kvbTextSearchOff->SetUpColors(ToggleButtonColors);
    kvbTextSearchOff->SetText(QStringLiteral("V textu"));
    // The toggle stands pressed while the panel is shown. Its click handler presses it again
    // before emitting Leave.
    kvbTextSearchOff->SetIsPressed(true);
    kvbTextSearchOff->setFixedHeight(29);
    kvbTextSearchOff->setFixedWidth(80);
    row->addStretch(1);
    // The field centred, as the catalogue's (no spacing is put beside a spacer).
    row->addSpacing(kvbTextSearchOff->minimumWidth() + row->spacing());
    row->addWidget(field);
    row->addWidget(kvbTextSearchOff);
    row->addStretch(1);
    layout->addLayout(row);

    tvTextSearch = new QTreeView(this);
    tvTextSearch->setObjectName(QStringLiteral("tvTextSearch"));
    tvTextSearch->setHeaderHidden(true);
    // The user cannot collapse publications; expandAll on reset keeps every hit visible.
    tvTextSearch->setItemsExpandable(false);
    tvTextSearch->setRootIsDecorated(false);
    // 36 + 12 = 48 px: a hit's text starts where the publication's title starts, beside the cover.
    tvTextSearch->setIndentation(CoverWidth + Margin * 2);
    // Hit rows wrap to different heights, and rows are tall, so scrolling goes by pixels, not by
    // rows.
    tvTextSearch->setUniformRowHeights(false);
    tvTextSearch->setWordWrap(true);
    tvTextSearch->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tvTextSearch->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tvTextSearch->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvTextSearch->setItemDelegate(new THitsDelegate(tvTextSearch));
    tvTextSearch->setModel(FSearch->Model());
    tvTextSearch->setFrameShape(QFrame::NoFrame);
    layout->addWidget(tvTextSearch, 1);

    TKvTranslator::Register(edtTextSearch, QStringLiteral("Hledat v textu stažených publikací"),
                            "placeholderText");
    TKvTranslator::Register(edtTextSearch, QStringLiteral("Hledat v textu stažených publikací"),
                            "accessibleName");
    TKvTranslator::Register(kvbTextSearchCancel, QStringLiteral("Zrušit hledání"),
                            "accessibleName");
    TKvTranslator::Register(kvbTextSearchOff, QStringLiteral("Zpět do knihovny"), "accessibleName");
    TKvTranslator::Register(kvbTextSearchOff, QStringLiteral("Zpět do knihovny"), "toolTip");
    TKvTranslator::Register(tvTextSearch, QStringLiteral("Nalezené výsledky"), "accessibleName");

    // Every publication shows its hits.
    connect(FSearch->Model(), &QAbstractItemModel::modelReset, tvTextSearch, &QTreeView::expandAll);
    // Once laid out, and whenever other rows come into view.
    FAskSnippets = new QTimer(this);
    // A zero interval with a single shot merges a reset, a scroll and a resize in one pass of the
    // event loop into one AskSnippets call, which runs after the view has laid out the new rows.
    FAskSnippets->setSingleShot(true);
    FAskSnippets->setInterval(0);
    connect(FAskSnippets, &QTimer::timeout, this, &TTextSearchPanel::AskSnippets);
    connect(FSearch->Model(), &QAbstractItemModel::modelReset, FAskSnippets,
            qOverload<>(&QTimer::start));
    connect(tvTextSearch->verticalScrollBar(), &QScrollBar::valueChanged, FAskSnippets,
            qOverload<>(&QTimer::start));
    // Resize and Show of the viewport are watched, and the snippet requests follow its height.
    tvTextSearch->viewport()->installEventFilter(this);
    // Every edit goes to the search object; Return asks it to search at once.
    connect(edtTextSearch, &QLineEdit::textChanged, FSearch, &TLibraryTextSearch::SetText);
    connect(edtTextSearch, &QLineEdit::textChanged, kvbTextSearchCancel,
            [this](const QString& AText) { kvbTextSearchCancel->setVisible(!AText.isEmpty()); });
    connect(edtTextSearch, &QLineEdit::returnPressed, FSearch, &TLibraryTextSearch::SearchNow);
    connect(kvbTextSearchCancel, &TKvButton2::Clicked, edtTextSearch, &QLineEdit::clear);
    connect(kvbTextSearchOff, &TKvButton2::Clicked, this, [this] {
        kvbTextSearchOff->SetIsPressed(true);
        emit Leave();
    });
    connect(tvTextSearch, &QAbstractItemView::clicked, this, &TTextSearchPanel::Activated);
    connect(FSearch, &TLibraryTextSearch::StateChanged, this, &TTextSearchPanel::ShowState);
    connect(FSearch, &TLibraryTextSearch::ProgressChanged, this, &TTextSearchPanel::ShowProgress);
    // Key handling for the tree and the field runs in eventFilter.
    tvTextSearch->installEventFilter(this);
    edtTextSearch->installEventFilter(this);
    // Fills the labels before any signal from the search arrives.
    ShowState();
    ShowProgress();
}

void TTextSearchPanel::SetIcons(const QImage& ASearch, const QImage& ACancel)
{
    kvbTextSearchIcon->SetIcon(ASearch);
    kvbTextSearchCancel->SetIcon(ACancel);
    for (TKvButton2* b : {kvbTextSearchIcon, kvbTextSearchCancel})
        b->SetIconPosition(TKvB2IconPosition::kvb2ipCenter);
}

// Viewport events are never consumed; they only update the screen size and start the timer. For
// the tree and the field, Escape leaves. Enter on the tree activates the current row; mouse clicks
// come through the clicked signal instead. Down in the field moves into the results only when
// there are rows.
bool TTextSearchPanel::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == tvTextSearch->viewport()) {
        if (AEvent->type() == QEvent::Resize || AEvent->type() == QEvent::Show) {
            // The next search makes the snippets of what this height can show at once.
            FSearch->SetScreen(tvTextSearch->viewport()->height(), THitsDelegate::GroupRowHeight,
                               THitsDelegate::LeastHitRowHeight(tvTextSearch->font()));
            FAskSnippets->start();
        }
        return QWidget::eventFilter(AWatched, AEvent);
    }
    if (AEvent->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(AEvent);
        if (key->key() == Qt::Key_Escape) {
            emit Leave();
            return true;
        }
        if (AWatched == tvTextSearch &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            tvTextSearch->currentIndex().isValid()) {
            emit Activated(tvTextSearch->currentIndex());
            return true;
        }
        // From the field down into the results.
        if (AWatched == edtTextSearch && key->key() == Qt::Key_Down &&
            FSearch->Model()->rowCount() > 0) {
            tvTextSearch->setFocus();
            // Selects the first publication row only when the tree has no current row, so a
            // previous selection is kept.
            if (!tvTextSearch->currentIndex().isValid())
                tvTextSearch->setCurrentIndex(FSearch->Model()->index(0, 0));
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TTextSearchPanel::ShowState()
{
    lblTextSearchState->setText(FSearch->StateText());
    // Also called on state changes, so the cancel button follows the field's text even when it was
    // set without typing.
    kvbTextSearchCancel->setVisible(!edtTextSearch->text().isEmpty());
}

// Does nothing while the tree is hidden, because row positions are not meaningful then. The walk
// starts at the row at the viewport's top-left and follows indexBelow through the expanded hits.
// It stops at the first row whose top is past twice the viewport height; with a 500 px viewport,
// rows starting at or above 1000 px are collected. With an empty model the list is empty.
void TTextSearchPanel::AskSnippets()
{
    if (!tvTextSearch->isVisible())
        return;
    QList<QModelIndex> shown;
    const int below = tvTextSearch->viewport()->height() * 2;
    for (QModelIndex at = tvTextSearch->indexAt(QPoint(0, 0)); at.isValid();
         at = tvTextSearch->indexBelow(at)) {
        if (tvTextSearch->visualRect(at).top() > below)
            break;
        shown.append(at);
    }
    FSearch->WantSnippets(shown);
}

void TTextSearchPanel::ShowProgress()
{
    lblTextSearchProgress->setText(FSearch->ProgressText());
}
