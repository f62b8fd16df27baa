/*
 * Builds and drives the category popover. The constructor lays out the filter field and the tree
 * inside a callout panel and wires up typing, clicks and Enter. FillCategories clears the tree,
 * adds "Vše" with tag -1 and then the nodes TCategoryTree::Build returns for the filter text,
 * recursing through AddCategories. Apply reads an item's id back from TagRole and hands it with
 * the item's text to the setter; Choose applies and then closes.
 */
#include "ui/CategoryForm.h"

#include "app/core/KvLang.h"
#include "app/core/KvTranslator.h"
#include "app/core/PlatformExtensions.h"
#include "app/shell/CalloutPanel.h"
#include "store/CategoryTree.h"
#include "store/DmMain.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>

namespace {
// Role under which each tree item keeps its category id; -1 marks the entry for all categories.
constexpr int TagRole = Qt::UserRole;
} // namespace

TfrmCategory::TfrmCategory(QWidget* AParent, TGetCategory AGetCategory, TSetCategory ASetCategory)
    : TPopoverForm(AParent), CalloutPanel1(new TCalloutPanel(this)),
      edtSearch(new QLineEdit(CalloutPanel1)), tvCategories(new QTreeWidget(CalloutPanel1)),
      FGetCategory(std::move(AGetCategory)), FSetCategory(std::move(ASetCategory))
{
    setObjectName(QStringLiteral("frmCategory"));
    CalloutPanel1->setObjectName(QStringLiteral("CalloutPanel1"));
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    tvCategories->setObjectName(QStringLiteral("tvCategories"));
    resize(233, 401);
    CalloutPanel1->setGeometry(0, 0, 233, 401);
    CalloutPanel1->SetCalloutWidth(23);
    CalloutPanel1->SetCalloutLength(11);
    edtSearch->setGeometry(8, 24, 217, 30);
    edtSearch->setClearButtonEnabled(true);
    // The picture is white; on the field it takes the field's text colour.
    QImage searchIcon =
        dmMain->ToolIcon(QStringLiteral("search"), QSize(18, 18), devicePixelRatioF());
    PlatformExt->TintBitmap(searchIcon, edtSearch->palette().color(QPalette::Text).rgba());
    edtSearch->addAction(QIcon(QPixmap::fromImage(searchIcon)), QLineEdit::LeadingPosition);
    TKvTranslator::Register(edtSearch, QStringLiteral("Vyhledat"), "placeholderText");
    TKvTranslator::Register(edtSearch, QStringLiteral("Vyhledat"), "accessibleName");
    tvCategories->setGeometry(8, 56, 217, 337);
    tvCategories->setHeaderHidden(true);
    tvCategories->setSelectionMode(QAbstractItemView::SingleSelection);
    TKvTranslator::Register(tvCategories, QStringLiteral("Kategorie"), "accessibleName");
    // textEdited is emitted only for the user's typing, not for programmatic text changes, so
    // refilling the tree never triggers itself.
    connect(edtSearch, &QLineEdit::textEdited, this, &TfrmCategory::edtSearchTyping);
    // The arrow keys only move the selection; a click or Enter applies it.
    connect(tvCategories, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* AItem) { Choose(AItem); });
    // The filter sees the tree's key presses before the tree does, so Enter can be taken here.
    tvCategories->installEventFilter(this);
}

bool TfrmCategory::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == tvCategories && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Choose(tvCategories->currentItem());
            // Returning true consumes Enter; every other key, the arrows included, goes on to the
            // tree.
            return true;
        }
    }
    return TPopoverForm::eventFilter(AWatched, AEvent);
}

void TfrmCategory::FillCategories(bool ASelectItem)
{
    ClearCategories();
    auto* all = new QTreeWidgetItem(tvCategories);
    all->setText(0, TranslateText(QStringLiteral("Vše")));
    all->setData(0, TagRole, -1);
    // A stored category of -1 selects "Vše". Typing passes false here, so a search never selects
    // anything and never writes the category back.
    if (ASelectItem && FGetCategory() == -1)
        Select(all);
    const QList<TCategoryNode> roots = TCategoryTree::Build(dmMain->Db(), edtSearch->text(), 0);
    AddCategories(roots, nullptr, ASelectItem);
}

void TfrmCategory::ClearCategories()
{
    // Removing entries is not a choice of the user.
    const QSignalBlocker block(tvCategories);
    tvCategories->clear();
}

void TfrmCategory::AddCategories(const QList<TCategoryNode>& ANodes, QTreeWidgetItem* AParent,
                                 bool ASelectItem)
{
    for (const TCategoryNode& node : ANodes) {
        QTreeWidgetItem* item =
            AParent ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(tvCategories);
        item->setText(0, node.Name);
        item->setData(0, TagRole, node.Id);
        if (ASelectItem && node.Id == FGetCategory())
            Select(item);
        // Children are added recursively under their item, so a match at any depth is found and
        // Select expands its ancestors.
        AddCategories(node.Children, item, ASelectItem);
    }
}

void TfrmCategory::Select(QTreeWidgetItem* AItem)
{
    // Ancestors are expanded first so the item is visible when the tree scrolls to it.
    for (QTreeWidgetItem* p = AItem->parent(); p; p = p->parent())
        p->setExpanded(true);
    tvCategories->setCurrentItem(AItem);
    AItem->setSelected(true);
    tvCategories->scrollToItem(AItem);
    // Applied again, so that the button's caption follows the name stored now; the picker is
    // not shown yet, so it stays open.
    Apply(AItem);
}

void TfrmCategory::edtSearchTyping()
{
    FillCategories(false);
}

void TfrmCategory::Apply(QTreeWidgetItem* AItem)
{
    FSetCategory(AItem->data(0, TagRole).toInt(), AItem->text(0));
}

void TfrmCategory::Choose(QTreeWidgetItem* AItem)
{
    // Enter with no current item does nothing and leaves the picker open.
    if (!AItem)
        return;
    Apply(AItem);
    close();
}
