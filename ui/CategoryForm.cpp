#include "ui/CategoryForm.h"

#include "app/core/KvLang.h"
#include "app/core/KvTranslator.h"
#include "app/core/PlatformExtensions.h"
#include "app/shell/CalloutPanel.h"
#include "store/CategoryTree.h"
#include "store/DmMain.h"

#include <QLineEdit>
#include <QTreeWidget>

namespace {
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
    edtSearch->setAccessibleName(TranslateText(QStringLiteral("Vyhledat")));
    tvCategories->setGeometry(8, 56, 217, 337);
    tvCategories->setHeaderHidden(true);
    tvCategories->setSelectionMode(QAbstractItemView::SingleSelection);
    tvCategories->setAccessibleName(TranslateText(QStringLiteral("Kategorie")));
    connect(edtSearch, &QLineEdit::textEdited, this, &TfrmCategory::edtSearchTyping);
    connect(tvCategories, &QTreeWidget::itemSelectionChanged, this,
            &TfrmCategory::tvCategoriesChange);
}

void TfrmCategory::FillCategories(bool ASelectItem)
{
    ClearCategories();
    auto* all = new QTreeWidgetItem(tvCategories);
    all->setText(0, TranslateText(QStringLiteral("Vše")));
    all->setData(0, TagRole, -1);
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
        AddCategories(node.Children, item, ASelectItem);
    }
}

void TfrmCategory::Select(QTreeWidgetItem* AItem)
{
    for (QTreeWidgetItem* p = AItem->parent(); p; p = p->parent())
        p->setExpanded(true);
    tvCategories->setCurrentItem(AItem);
    AItem->setSelected(true);
    tvCategories->scrollToItem(AItem);
}

void TfrmCategory::edtSearchTyping()
{
    FillCategories(false);
}

void TfrmCategory::tvCategoriesChange()
{
    const QList<QTreeWidgetItem*> selected = tvCategories->selectedItems();
    if (!selected.isEmpty())
        FSetCategory(selected.first()->data(0, TagRole).toInt(), selected.first()->text(0));
    else
        FSetCategory(-1, TranslateText(QStringLiteral("Vše")));
    close();
}
