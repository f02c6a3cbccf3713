#pragma once

#include <QByteArray>

#include <string>

class QTreeWidget;
class QTreeWidgetItem;

/// Raw bytes (a name from the server or the disk) as a QByteArray to keep beside a row.
inline QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

/// The raw name kept beside a file row or tree node.
std::string rawName(const QTreeWidgetItem* row);

/// The row a one-row command acts on: the current row when it is selected, else the first
/// selected row; null when no row is selected.
QTreeWidgetItem* chosenRow(const QTreeWidget* list);
