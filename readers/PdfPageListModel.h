// The rows of the reader's page list: one per page, numbered from 1. Nothing is stored per row,
// so the list of a book of thousands of pages is filled at once.
#pragma once

#include <QAbstractListModel>

class TPdfPageListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void SetPageCount(int ACount);

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;

private:
    int FCount = 0;
};
