// The category picker: a popover under the category button with a filter field and the tree
// of categories that hold publications. The arrow keys move through the entries; a click or
// Enter applies the entry to the library and closes the picker. It is created once and hidden
// between uses.
#pragma once

#include "app/shell/PopoverForm.h"

#include <functional>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TCalloutPanel;
struct TCategoryNode;

class TfrmCategory : public TPopoverForm
{
    Q_OBJECT

public:
    using TGetCategory = std::function<int()>;
    using TSetCategory = std::function<void(int ACategoryId, const QString& ACategoryName)>;

    // AGetCategory and ASetCategory are the main window's CategoryId and SetCategory.
    TfrmCategory(QWidget* AParent, TGetCategory AGetCategory, TSetCategory ASetCategory);

    // Rebuilds the tree; with ASelectItem the current category's entry is selected (which
    // applies it again).
    void FillCategories(bool ASelectItem);

    TCalloutPanel* CalloutPanel1;
    QLineEdit* edtSearch;
    QTreeWidget* tvCategories;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void ClearCategories();
    void AddCategories(const QList<TCategoryNode>& ANodes, QTreeWidgetItem* AParent,
                       bool ASelectItem);
    void Select(QTreeWidgetItem* AItem);
    void edtSearchTyping();
    // Sets the main window's category to AItem's.
    void Apply(QTreeWidgetItem* AItem);
    // The user's choice: applies AItem and closes the picker.
    void Choose(QTreeWidgetItem* AItem);

    TGetCategory FGetCategory;
    TSetCategory FSetCategory;
};
