#pragma once

#include <QAbstractTableModel>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// One file of a listing: its raw name and what the listing told of it.
struct FileListRow
{
    std::string raw;
    std::optional<uint64_t> size;
    std::optional<int64_t> modified; ///< seconds since 1970
    int16_t icon = 0;
    bool editable = false;
};

/// How a list words its cells: the size and date texts, and the hidden byte-count cell's text.
struct FileListCells
{
    std::function<std::string(uint64_t bytes)> size;
    std::function<std::string(int64_t modified)> date;
    std::function<QString(uint64_t bytes)> count;
};

/// The rows of a file list: Name, Size, Date and the byte count in a hidden fourth column.
/// Rows keep only what the listing said; the texts are made when a row is drawn or read, so a
/// folder of hundreds of thousands of files costs a few dozen bytes a row.
class FileListModel final : public QAbstractTableModel
{
  public:
    FileListModel(FileListCells cells, QObject* parent);

    /// Empties the list.
    void clear();
    /// Adds a listing's rows in one insertion.
    void append(std::vector<FileListRow> rows);
    const FileListRow& row(int index) const { return m_rows[static_cast<std::size_t>(index)]; }
    FileListRow& row(int index) { return m_rows[static_cast<std::size_t>(index)]; }

    /// A cell's text, as the list shows it.
    QString text(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    /// A confirmed rename: the row takes the typed name (the list is listed again after it).
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    /// Cells are compared as text, stably: sizes and dates sort by what they show.
    void sort(int column, Qt::SortOrder order) override;

  private:
    FileListCells m_cells;
    std::vector<FileListRow> m_rows;
};

/// A file list control: the view over its own rows. The byte-count column has width 0, and the
/// Date column before it fills the list's width, never narrower than its floor.
class FileListView final : public QTreeView
{
  public:
    FileListView(FileListCells cells, QWidget* parent);

    /// The column that fills the list, and the byte-count column after it.
    static constexpr int fillColumn = 2;
    static constexpr int countColumn = 3;

    /// The narrowest the Date column gets when it fills the list.
    void setFillFloor(int width);
    /// The widths of the columns the user sees (Name, Size, Date).
    std::vector<int> visibleColumnWidths() const;
    /// Sets the widths of the columns the user sees, left to right (the Date column still fills).
    void setVisibleColumnWidths(const std::vector<int>& widths);

    using QTreeView::edit;

    FileListModel& rows() const { return *m_rows; }
    /// Row `index`'s first cell.
    QModelIndex rowIndex(int index) const { return m_rows->index(index, 0); }

  protected:
    /// A click on one row of several selected ones narrows the selection to it; only a click
    /// on the one selected row starts a rename, as in file managers.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    /// The viewport also narrows when a scroll bar appears: the fill follows it.
    bool viewportEvent(QEvent* event) override;

  private:
    /// Widens or narrows the Date column to the list's right edge.
    void fillLastColumn();

    FileListModel* m_rows;
    int m_fillFloor = 0;
    bool m_filling = false;
};
