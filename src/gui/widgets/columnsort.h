#pragma once

#include <QObject>

class QTreeView;

/// The sort state of one file list: the key column, the direction, and whether the list keeps
/// its rows ordered. A header click (the window routes it here through its list's column-click
/// handler) picks the column and flips the direction, whatever column was clicked before; once
/// on, every later filling comes out in that order.
class ColumnSort final : public QObject
{
    Q_OBJECT

  public:
    explicit ColumnSort(QTreeView* list);

    /// The header click: key = the column, the direction flipped, sorting on.
    void columnClick(int column);
    /// Orders the rows when sorting is on; called after each filling.
    void apply();

    int SortKey = 0;
    Qt::SortOrder SortOrder = Qt::AscendingOrder;
    bool Sorted = false;

  private:
    QTreeView* m_list;
};
