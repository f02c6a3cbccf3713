/*
 * Keeps a file list's rows in a table model and shows them in a tree view used as a flat table.
 * Display and sorting take their cell texts from the same method, so the order follows what the
 * user sees. A sort moves the rows themselves, so a row number holds only until the next sort or
 * clear. The view keeps the column before the hidden one as wide as the room the other columns
 * leave.
 */
#include "gui/widgets/filelist.h"

#include "gui/widgets/icons.h"
#include "gui/widgets/listrows.h"

#include <QEvent>
#include <QHeaderView>

#include <algorithm>
#include <numeric>

FileListModel::FileListModel(FileListCells cells, QObject* parent)
    : QAbstractTableModel(parent), m_cells(std::move(cells))
{
}

void FileListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    // clear() alone would keep the vector's capacity, so a large folder's memory would stay held.
    m_rows.shrink_to_fit();
    endResetModel();
}

void FileListModel::append(std::vector<FileListRow> rows)
{
    // Qt takes the last row inclusively: 3 rows added to 10 are announced as 10 to 12. An empty
    // batch would give a last row before the first, so it ends here.
    if (rows.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    if (m_rows.empty())
        m_rows = std::move(rows);
    else
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()),
                      std::make_move_iterator(rows.end()));
    endInsertRows();
}

QString FileListModel::text(int index, int column) const
{
    const FileListRow& r = row(index);
    switch (column) {
    case 0:
        return displayName(r.raw);
    case 1:
        return r.size ? QString::fromStdString(m_cells.size(*r.size)) : QString();
    case 2:
        return r.modified ? QString::fromStdString(m_cells.date(*r.modified)) : QString();
    case 3:
        // Sorting compares this text, so the order is numeric only where the text orders that way:
        // a plain "9" would come after "10".
        return r.size ? m_cells.count(*r.size) : QString();
    default:
        return {};
    }
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children: a valid parent must give 0, or the tree view would find the whole
    // list again under each row.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const FileListRow& r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text(index.row(), index.column());
    case Qt::DecorationRole:
        return index.column() == 0 ? QVariant(filePicture(r.icon)) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == 1 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case RawNameRole:
        return bytes(r.raw);
    case IconRole:
        return r.icon;
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const captions[] = {"Name", "Size", "Date", ""};
    if (orientation != Qt::Horizontal || section < 0 || section > 3)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(captions[section]);
    if (role == Qt::TextAlignmentRole)
        return section == 1 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == 0 && row(index.row()).editable)
        f |= Qt::ItemIsEditable;
    return f;
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::EditRole)
        return false;
    const QByteArray typed = value.toString().toUtf8();
    // The typed name replaces the raw bytes as UTF-8. The row stays where it is, even in a sorted
    // list.
    row(index.row()).raw = typed.toStdString();
    emit dataChanged(index, index);
    return true;
}

void FileListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column > 3 || m_rows.size() < 2)
        return;
    // Must come before the persistent indexes are read below: views save their selection as such
    // indexes on this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The texts once per row, not once per comparison.
    const int count = rowCount();
    std::vector<QString> keys(m_rows.size());
    for (int i = 0; i < count; ++i)
        keys[static_cast<std::size_t>(i)] = text(i, column);
    std::vector<int> order_(m_rows.size());
    std::iota(order_.begin(), order_.end(), 0);
    // Descending turns the comparison round, not the result, so rows with equal texts keep their
    // present order in both directions.
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        const int c = keys[static_cast<std::size_t>(a)].compare(keys[static_cast<std::size_t>(b)]);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    std::vector<FileListRow> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newPlace(m_rows.size());
    for (int i = 0; i < count; ++i) {
        sorted.push_back(std::move(m_rows[static_cast<std::size_t>(order_[static_cast<std::size_t>(i)])]));
        // The inverse of order_, from old row to new. With order_ {2, 0, 1} it becomes {1, 2, 0}:
        // an index on old row 2 moves to row 0.
        newPlace[static_cast<std::size_t>(order_[static_cast<std::size_t>(i)])] = i;
    }
    m_rows = std::move(sorted);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
        after << index(newPlace[static_cast<std::size_t>(i.row())], i.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// A click on a row already selected opens no editor while several rows are selected; other
// triggers pass through.
bool FileListView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (trigger == SelectedClicked && selectionModel()->selectedRows().size() > 1)
        return false;
    return QTreeView::edit(index, trigger, event);
}

FileListView::FileListView(FileListCells cells, QWidget* parent)
    : QTreeView(parent), m_rows(new FileListModel(std::move(cells), this))
{
    setModel(m_rows);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Every row is one line with a small icon. Saying so spares the view measuring each row of
    // a large folder again whenever the selection or the scroll range changes.
    setUniformRowHeights(true);
    // The fourth column only carries the byte count for sorting and for the transfers: it is
    // kept at width 0, out of the user's reach, and the Date column before it fills the list.
    header()->setStretchLastSection(false);
    setColumnWidth(countColumn, 0);
    header()->setSectionResizeMode(countColumn, QHeaderView::Fixed);
    // The fill column's own resizing is left out, so a width dragged by the user stays until
    // another column or the viewport changes.
    connect(header(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column != fillColumn)
            fillLastColumn();
    });
}

void FileListView::setFillFloor(int width)
{
    m_fillFloor = width;
    fillLastColumn();
}

std::vector<int> FileListView::visibleColumnWidths() const
{
    std::vector<int> widths(countColumn);
    for (int column = 0; column < countColumn; ++column)
        widths[static_cast<std::size_t>(column)] = columnWidth(column);
    return widths;
}

void FileListView::setVisibleColumnWidths(const std::vector<int>& widths)
{
    // Surplus widths are ignored, and columns without one keep theirs. The fill column's width is
    // worked out anew afterwards.
    for (std::size_t column = 0; column < widths.size() && column < countColumn; ++column)
        setColumnWidth(static_cast<int>(column), widths[column]);
    fillLastColumn();
}

bool FileListView::viewportEvent(QEvent* event)
{
    const bool handled = QTreeView::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        fillLastColumn();
    return handled;
}

void FileListView::fillLastColumn()
{
    // Setting the width can bring or remove a scroll bar and so resize the viewport during this
    // call; the nested call ends here.
    if (m_filling)
        return;
    int others = 0;
    for (int column = 0; column < fillColumn; ++column)
        others += columnWidth(column);
    m_filling = true;
    // With a viewport of 500 and a floor of 120, other columns of 340 leave 160. At 420 only 80
    // would be left, so the floor holds and the columns run 40 past the edge.
    setColumnWidth(fillColumn, std::max(m_fillFloor, viewport()->width() - others));
    m_filling = false;
}
