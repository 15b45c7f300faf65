#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

// The header strip by which a picture-in-picture tile is dragged. Moves are the pointer's change
// in window coordinates since the previous event, x to the right and y downwards.
class ReplayPipHeaderView final : public QWidget {
    Q_OBJECT
public:
    explicit ReplayPipHeaderView(QWidget *parent = nullptr);

    std::function<void()> onDragBegin;
    std::function<void(double dx, double dy)> onDragMove;
    std::function<void()> onDragEnd;

    const std::optional<QPointF> &lastPoint() const { return lastPoint_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<QPointF> lastPoint_;
};
