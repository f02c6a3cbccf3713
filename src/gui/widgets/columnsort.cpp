#include "gui/widgets/columnsort.h"

#include <QHeaderView>
#include <QTreeView>

ColumnSort::ColumnSort(QTreeView* list) : QObject(list), m_list(list)
{
    // The list sorts only when told; Qt's own header sorting would pick directions differently.
    list->setSortingEnabled(false);
    list->header()->setSectionsClickable(true);
    list->header()->setSortIndicatorShown(false);
}

void ColumnSort::columnClick(int column)
{
    SortKey = column;
    SortOrder = SortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    Sorted = true;
    apply();
}

void ColumnSort::apply()
{
    // Cells are compared as text: sizes and dates sort by what they show.
    if (Sorted)
        m_list->model()->sort(SortKey, SortOrder);
}
