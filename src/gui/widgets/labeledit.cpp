#include "gui/widgets/labeledit.h"

#include <QLineEdit>

LabelEdit::LabelEdit(QObject* parent, AfterLabelEdit handler)
    : QStyledItemDelegate(parent), m_handler(std::move(handler))
{
}

void LabelEdit::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (!m_handler)
        return;
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    const QString typed = line->text();
    // The handler may wait on a box or the network; the row is looked up again afterwards.
    const QPersistentModelIndex row(index);
    // An unchanged name is handed over too: the handler decides what confirming it means.
    if (m_handler(index, typed) && row.isValid())
        model->setData(row, typed, Qt::EditRole);
}

QWidget* LabelEdit::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    m_editing = true;
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void LabelEdit::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    m_editing = false;
    QStyledItemDelegate::destroyEditor(editor, index);
}
