#pragma once

#include <QByteArray>
#include <QList>
#include <QModelIndex>

#include <string>

class QAbstractItemView;

/// Roles of the data kept beside tree nodes and file rows.
enum RowRole
{
    KeyRole = Qt::UserRole + 1, ///< a tree node's folder path, with its final "/"
    RawNameRole,                ///< the name's raw bytes, as the server or the disk gave them
    IconRole                    ///< the picture index (IconIndex)
};

/// Raw bytes (a name from the server or the disk) as a QByteArray to keep beside a row.
inline QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

/// Display text of raw bytes from a server or the disk.
QString displayName(const std::string& raw);

/// The raw name kept beside a file row or tree node.
std::string rawName(const QModelIndex& row);

/// The row a one-row command acts on: the current row when it is selected, else the first
/// selected row; invalid when no row is selected.
QModelIndex chosenRow(const QAbstractItemView* list);

/// True when a row of the list has this raw name.
bool listsName(const QAbstractItemView* list, const std::string& raw);

/// The selected rows (first column), in the order the list shows them.
QModelIndexList selectedRowsInOrder(const QAbstractItemView* list);
