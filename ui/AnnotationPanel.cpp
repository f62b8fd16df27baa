/*
 * Assembles the side panel: a colour combo box, a list view that draws TAnnotationList rows with
 * its own delegate, a label shown in the list's place when the publication has no annotations, and
 * two export buttons. The combo box's item data (-1 for all, 0..3 for a colour) is passed to
 * SetColourFilter. Clicking or activating a row emits Activated with that row's annotation.
 * SetAnnotations refills the model and keeps the current annotation selected by its Id. Export
 * writes Markdown or plain text as UTF-8 under the citation set by SetCitation.
 */
#include "ui/AnnotationPanel.h"

#include "app/core/KvLang.h"
#include "app/core/KvTranslator.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// Margin is the side padding of a row and the gap between the colour bar and the text; Bar is the
// bar's width in pixels.
constexpr int Margin = 6;
constexpr int Bar = 5;

// The colour as a bar at the left; the place, the quote and the note on a line each, elided:
// rows of one height let thousands of them be listed at once.
class TRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override
    {
        // The style draws only the row's background and selection state; the text is cleared
        // because the three lines are drawn by hand below.
        QStyleOptionViewItem option = AOption;
        initStyleOption(&option, AIndex);
        option.text.clear();
        const QWidget* widget = option.widget;
        if (QStyle* style = widget ? widget->style() : nullptr)
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, APainter, widget);
        APainter->save();
        // Text area is the row less 6 px at each side and 3 px top and bottom; the 3 + 3 is the +
        // 6 in sizeHint.
        const QRect r = AOption.rect.adjusted(Margin, 3, -Margin, -3);
        const bool found = AIndex.data(TAnnotationList::FoundRole).toBool();
        QColor colour = TAnnotationList::Colour(AIndex.data(TAnnotationList::ColourRole).toInt());
        // An annotation not found in the shown version gets a faded bar (alpha 90 of 255) and a
        // greyed place line.
        if (!found)
            colour.setAlpha(90);
        APainter->fillRect(QRect(r.left(), r.top(), Bar, r.height()), colour);
        const QRect text = r.adjusted(Bar + Margin, 0, 0, 0);
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorRole role = selected ? QPalette::HighlightedText : QPalette::Text;
        QFont bold = option.font;
        bold.setBold(true);
        const QFontMetrics fm(option.font);
        const int line = fm.height();
        APainter->setFont(bold);
        // Place line in bold; greyed only when not found and not selected, since on a selected row
        // the highlighted-text colour keeps it readable.
        APainter->setPen(
            option.palette.color(found || selected ? role : QPalette::PlaceholderText));
        APainter->drawText(
            QRect(text.left(), text.top(), text.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(bold).elidedText(AIndex.data(TAnnotationList::PlaceRole).toString(),
                                          Qt::ElideRight, text.width()));
        APainter->setFont(option.font);
        APainter->setPen(option.palette.color(role));
        APainter->drawText(QRect(text.left(), text.top() + line, text.width(), line),
                           Qt::AlignLeft | Qt::AlignVCenter,
                           fm.elidedText(AIndex.data(TAnnotationList::QuoteRole).toString(),
                                         Qt::ElideRight, text.width()));
        // The third line is drawn only for a note, flattened so a note of several lines still fits
        // on one.
        const QString note = AIndex.data(TAnnotationList::NoteRole).toString();
        if (!note.isEmpty()) {
            QFont italic = option.font;
            italic.setItalic(true);
            APainter->setFont(italic);
            APainter->drawText(
                QRect(text.left(), text.top() + 2 * line, text.width(), line),
                Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(italic).elidedText(note.simplified(), Qt::ElideRight, text.width()));
        }
        APainter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex&) const override
    {
        // Every row is three lines of the plain font plus 6 px, with or without a note, which
        // uniform item sizes rely on; with a font height of 16 px a row is 54 px tall.
        return {AOption.rect.width(), QFontMetrics(AOption.font).height() * 3 + 6};
    }
};

// A 12×12 swatch of the colour for the combo box item.
QIcon ColourIcon(int AColour)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(TAnnotationList::Colour(AColour));
    return QIcon(pixmap);
}

} // namespace

TAnnotationPanel::TAnnotationPanel(TAnnotationList::TPlaces APlaces, QWidget* AParent)
    : QWidget(AParent), FList(new TAnnotationList(APlaces, this))
{
    setObjectName(QStringLiteral("AnnotationPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    cbColour = new QComboBox(this);
    cbColour->setObjectName(QStringLiteral("cbColour"));
    TKvTranslator::Register(cbColour, QStringLiteral("Barva zvýraznění"), "accessibleName");
    // Keeps the selected index (0 when none) and refills with signals blocked, so the rebuild
    // neither fires currentIndexChanged nor changes the filter; the same index is chosen again
    // because the order is fixed: index 0 is all colours (data -1), index n + 1 is colour n.
    const auto fillColours = [this](const QString&) {
        const int current = std::max(0, cbColour->currentIndex());
        cbColour->blockSignals(true);
        cbColour->clear();
        cbColour->addItem(TranslateText(QStringLiteral("Všechny barvy")), -1);
        for (int colour = 0; colour < TAnnotationList::ColourCount; ++colour)
            cbColour->addItem(ColourIcon(colour), TAnnotationList::ColourName(colour), colour);
        cbColour->setCurrentIndex(current);
        cbColour->blockSignals(false);
    };
    // Filled again in another language.
    TKvTranslator::Register(cbColour, QStringLiteral("Všechny barvy"), fillColours);
    layout->addWidget(cbColour);

    lvAnnotations = new QListView(this);
    lvAnnotations->setObjectName(QStringLiteral("lvAnnotations"));
    TKvTranslator::Register(lvAnnotations, QStringLiteral("Zvýraznění a poznámky"),
                            "accessibleName");
    lvAnnotations->setModel(FList);
    lvAnnotations->setItemDelegate(new TRowDelegate(lvAnnotations));
    // Matches the delegate's fixed row height and lets the view size rows without asking for each
    // one.
    lvAnnotations->setUniformItemSizes(true);
    lvAnnotations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvAnnotations->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(lvAnnotations, 1);

    lblEmpty = new QLabel(this);
    lblEmpty->setObjectName(QStringLiteral("lblEmpty"));
    lblEmpty->setWordWrap(true);
    lblEmpty->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    TKvTranslator::Register(lblEmpty,
                            QStringLiteral("Vyberte text a zvolte Zvýraznit nebo Poznámka."));
    layout->addWidget(lblEmpty, 1);

    auto* buttons = new QHBoxLayout;
    btnExportMarkdown = new QPushButton(this);
    btnExportMarkdown->setObjectName(QStringLiteral("btnExportMarkdown"));
    TKvTranslator::Register(btnExportMarkdown, QStringLiteral("Export do Markdownu"));
    btnExportText = new QPushButton(this);
    btnExportText->setObjectName(QStringLiteral("btnExportText"));
    TKvTranslator::Register(btnExportText, QStringLiteral("Export do textu"));
    buttons->addWidget(btnExportMarkdown);
    buttons->addWidget(btnExportText);
    layout->addLayout(buttons);

    // ShowEmpty looks at all annotations, not the filtered ones, so a colour with no annotations
    // leaves an empty list showing rather than the hint label.
    connect(cbColour, &QComboBox::currentIndexChanged, this, [this] {
        FList->SetColourFilter(cbColour->currentData().toInt());
        ShowEmpty();
    });
    // Row numbers are of the filtered list; At maps them through the shown indexes to the
    // annotation.
    const auto activate = [this](const QModelIndex& AIndex) {
        if (AIndex.isValid())
            emit Activated(FList->At(AIndex.row()));
    };
    connect(lvAnnotations, &QListView::activated, this, activate);
    connect(lvAnnotations, &QListView::clicked, this, activate);
    connect(btnExportMarkdown, &QPushButton::clicked, this, [this] { ExportClick(true); });
    connect(btnExportText, &QPushButton::clicked, this, [this] { ExportClick(false); });
    ShowEmpty();
}

void TAnnotationPanel::SetAnnotations(const QList<TAnnotation>& AAll)
{
    // The row in view stays in view when the list is filled again.
    const QModelIndex current = lvAnnotations->currentIndex();
    // The current annotation's Id is read before the rows are replaced, since afterwards the same
    // row number may hold another annotation; 0 is used here as no current row. If RowOf gives -1
    // (deleted, or hidden by the filter) the selection is left as the model reset leaves it.
    const qint64 currentId = current.isValid() ? FList->At(current.row()).Id : 0;
    FList->SetAnnotations(AAll);
    if (currentId != 0) {
        const int row = FList->RowOf(currentId);
        if (row >= 0)
            lvAnnotations->setCurrentIndex(FList->index(row));
    }
    ShowEmpty();
}

void TAnnotationPanel::SetCitation(const QString& ACitation, const QString& AFileName)
{
    FCitation = ACitation;
    FFileName = AFileName;
}

// The export always covers every annotation, whatever the colour filter.
bool TAnnotationPanel::Export(const QString& AFileName, bool AMarkdown) const
{
    QSaveFile file(AFileName);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so when open or
    // commit fails, false is returned and any existing file at that name is left as it was.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text = AMarkdown ? FList->Markdown(FCitation) : FList->PlainText(FCitation);
    file.write(text.toUtf8());
    return file.commit();
}

void TAnnotationPanel::ExportClick(bool AMarkdown)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QString base = FFileName;
    // Characters not allowed in file names on common systems become spaces, then runs of spaces
    // collapse: "Title: Sub/Part" becomes "Title Sub Part".
    base.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral(" "));
    base = base.simplified();
    // A name with nothing left falls back to the panel's translated title.
    if (base.isEmpty())
        base = TranslateText(QStringLiteral("Zvýraznění a poznámky"));
    const QString suffix = AMarkdown ? QStringLiteral(".md") : QStringLiteral(".txt");
    const QString filter =
        AMarkdown ? QStringLiteral("Markdown (*.md)")
                  : TranslateText(QStringLiteral("Prostý text")) + QStringLiteral(" (*.txt)");
    // The offered path is in the user's documents folder; an empty result means the dialog was
    // cancelled.
    QString name = QFileDialog::getSaveFileName(
        this, TranslateText(QStringLiteral("Exportovat zvýraznění a poznámky")),
        QDir(dir).filePath(base + suffix), filter);
    if (name.isEmpty())
        return;
    // The suffix is added only when the chosen name has none: "notes" becomes "notes.md", while
    // "notes.txt" is kept even for a Markdown export.
    if (QFileInfo(name).suffix().isEmpty())
        name += suffix;
    if (!Export(name, AMarkdown))
        QMessageBox::warning(this, TranslateText(QStringLiteral("Zvýraznění a poznámky")),
                             TranslateText(QStringLiteral("Soubor se nepodařilo uložit.")));
}

// With no annotations the hint label replaces the list and both exports are disabled, as there is
// nothing to write.
void TAnnotationPanel::ShowEmpty()
{
    const bool none = FList->All().isEmpty();
    lblEmpty->setVisible(none);
    lvAnnotations->setVisible(!none);
    btnExportMarkdown->setEnabled(!none);
    btnExportText->setEnabled(!none);
}
