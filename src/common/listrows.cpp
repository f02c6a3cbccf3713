/*
 * Reads a row's stored raw name and picks the row for a command.
 */
#include "listrows.h"

#include "mainwindow/frmmain.h"

#include <QTreeWidget>

std::string rawName(const QTreeWidgetItem* row)
{
    return row->data(0, frmmain::RawNameRole).toByteArray().toStdString();
}

QTreeWidgetItem* chosenRow(const QTreeWidget* list)
{
    // Ctrl+click can leave the current row unselected, so being current is not enough.
    QTreeWidgetItem* current = list->currentItem();
    if (current && current->isSelected())
        return current;
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}
