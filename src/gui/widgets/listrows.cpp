/*
 * Reads names and selections out of any item view through its model and selection model. Names are
 * compared by the raw bytes kept beside column 0, not by the text shown, since two different raw
 * names could look alike once made displayable.
 */
#include "gui/widgets/listrows.h"

#include "core/displaytext.h"

#include <QAbstractItemView>

#include <algorithm>

QString displayName(const std::string& raw)
{
    return QString::fromStdString(displayText(raw));
}

bool listsName(const QAbstractItemView* list, const std::string& raw)
{
    const QAbstractItemModel* model = list->model();
    for (int row = 0; model && row < model->rowCount(); ++row)
        if (rawName(model->index(row, 0)) == raw)
            return true;
    return false;
}

std::string rawName(const QModelIndex& row)
{
    // Any column of the row will do; an invalid index gives an empty name.
    return row.siblingAtColumn(0).data(RawNameRole).toByteArray().toStdString();
}

QModelIndex chosenRow(const QAbstractItemView* list)
{
    const QItemSelectionModel* selection = list->selectionModel();
    const QModelIndex current = list->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), current.parent()))
        return current.siblingAtColumn(0);
    const QModelIndexList selected = selectedRowsInOrder(list);
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

QModelIndexList selectedRowsInOrder(const QAbstractItemView* list)
{
    QModelIndexList rows = list->selectionModel()->selectedRows(0);
    // The selection model gives rows in no promised order. Only row numbers are compared, which
    // suits a flat list.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    return rows;
}
