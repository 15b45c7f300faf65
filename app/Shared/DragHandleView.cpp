/*
 * Sorts each press into a click or a drag by the distance travelled, reporting movement step by
 * step and a click only on release.
 */
#include "app/Shared/DragHandleView.h"

#include <QMouseEvent>

#include <cmath>

void DragHandleView::mousePressEvent(QMouseEvent *event)
{
    lastDragPoint_ = event->globalPosition();
    dragStartPoint_ = event->globalPosition();
    moved_ = false;
    event->accept();
}

void DragHandleView::mouseMoveEvent(QMouseEvent *event)
{
    if (!lastDragPoint_ || !dragStartPoint_)
        return;
    const QPointF point = event->globalPosition();
    if (!moved_) {
        const QPointF travel = point - *dragStartPoint_;
        // Moving 2 across and 1 down gives 3, still a click; 3 and 1 reach 4 and start a drag. The
        // last point is still the press point then, so the first delta includes the slop.
        if (std::abs(travel.x()) + std::abs(travel.y()) < clickSlop)
            return;
        moved_ = true;
    }
    const QPointF delta = point - *lastDragPoint_;
    lastDragPoint_ = point;
    if (onDragDelta)
        onDragDelta(delta);
}

void DragHandleView::mouseReleaseEvent(QMouseEvent *event)
{
    // Read before the resets below, which clear the press it depends on.
    const bool wasClick = dragStartPoint_ && !moved_;
    lastDragPoint_.reset();
    dragStartPoint_.reset();
    event->accept();
    if (wasClick && onClick)
        onClick();
}
