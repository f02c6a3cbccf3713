#pragma once

#include <QStyledItemDelegate>

#include <functional>

/// In-place rename of a list's first column. When the user confirms an edit, the handler
/// decides: true keeps the typed name in the row, false puts the old name back.
class LabelEdit final : public QStyledItemDelegate
{
  public:
    using AfterLabelEdit = std::function<bool(const QModelIndex& row, const QString& newName)>;

    LabelEdit(QObject* parent, AfterLabelEdit handler);

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    /// True while an editor is open.
    bool editing() const { return m_editing; }
    /// From now on an edit ends without reaching the handler: the window behind the handler is
    /// going, and an editor still open loses its focus (and would commit) as the window goes.
    void detach() { m_handler = nullptr; }

  private:
    AfterLabelEdit m_handler;
    mutable bool m_editing = false;
};
