#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

// Turns presses on a floating panel into drags (position deltas) and clicks. A press becomes a
// drag once the pointer has moved `clickSlop` (city-block distance) from where it went down.
// Pointer positions are taken on the screen, so a panel that moves under the pointer while it is
// dragged still gets the pointer's true movement.
class DragHandleView : public QWidget {
    Q_OBJECT
public:
    static constexpr double clickSlop = 4;

    using QWidget::QWidget;

    // The movement since the last drag event.
    std::function<void(QPointF)> onDragDelta;
    // A press that did not become a drag.
    std::function<void()> onClick;

    bool moved() const { return moved_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<QPointF> lastDragPoint_;
    std::optional<QPointF> dragStartPoint_;
    bool moved_ = false;
};
