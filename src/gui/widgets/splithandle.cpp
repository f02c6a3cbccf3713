/*
 * Turns a left-button drag into positions for the handle's left edge: a press stores the grip,
 * moves report, the release ends it.
 */
#include "gui/widgets/splithandle.h"

#include <QMouseEvent>

SplitHandle::SplitHandle(std::function<void(int left)> dragged, QWidget* parent)
    : QWidget(parent), m_dragged(std::move(dragged))
{
    setCursor(Qt::SplitHCursor);
    setAccessibleName("Split");
}

void SplitHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_grip = event->position().toPoint().x();
    event->accept();
}

void SplitHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (m_grip < 0)
        return QWidget::mouseMoveEvent(event);
    // Parent coordinates stay valid when the handle moves between events. Gripped at 3 with the
    // mouse at parent x 120, it reports 117.
    m_dragged(mapToParent(event->position().toPoint()).x() - m_grip);
    event->accept();
}

void SplitHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_grip < 0)
        return QWidget::mouseReleaseEvent(event);
    m_grip = -1;
    event->accept();
}
