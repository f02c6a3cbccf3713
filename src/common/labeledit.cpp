/*
 * Lets a handler judge a name typed into a tree widget's row before it is stored. Qt calls
 * createEditor, setModelData on a commit, and destroyEditor; the first and last keep m_editing
 * true while an editor is open.
 */
#include "labeledit.h"

#include <QLineEdit>
#include <QTreeWidget>

LabelEdit::LabelEdit(QObject* parent, AfterLabelEdit handler)
    : QStyledItemDelegate(parent), m_handler(std::move(handler))
{
}

void LabelEdit::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    auto* list = qobject_cast<QTreeWidget*>(parent());
    // Without a line edit, or with a parent that is not a QTreeWidget, the handler is bypassed and
    // the text stored as usual.
    if (!line || !list) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    QTreeWidgetItem* row = list->itemFromIndex(index);
    const QString typed = line->text();
    // An unchanged name is handed over too: the handler decides what confirming it means.
    if (row && m_handler(row, typed))
        QStyledItemDelegate::setModelData(editor, model, index);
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
