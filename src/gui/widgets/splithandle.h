#pragma once

#include <QWidget>

#include <functional>

/// A bar between two side-by-side areas that the mouse drags sideways. It moves nothing itself:
/// it reports where its left edge is dragged to (in its parent's coordinates), and whoever lays
/// out the areas places it again.
class SplitHandle final : public QWidget
{
  public:
    SplitHandle(std::function<void(int left)> dragged, QWidget* parent);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::function<void(int left)> m_dragged;
    int m_grip = -1; ///< where in the handle the mouse took it; -1 when not dragging
};
