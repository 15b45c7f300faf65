/*
 * Turns mouse events on the strip into begin, move and end callbacks, with lastPoint_ holding the
 * previous position while a drag is on.
 */
#include "app/Replay/ReplayPipHeaderView.h"

#include <QMouseEvent>

ReplayPipHeaderView::ReplayPipHeaderView(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::OpenHandCursor);
}

void ReplayPipHeaderView::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    lastPoint_ = event->scenePosition();
    if (onDragBegin)
        onDragBegin();
}

void ReplayPipHeaderView::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    // Without a preceding press there is no point to measure from.
    if (!lastPoint_)
        return;
    const QPointF point = event->scenePosition();
    const QPointF delta = point - *lastPoint_;
    // Each move is measured from the one before: a press at x 100, then 104 and 110, reports 4 and
    // 6.
    lastPoint_ = point;
    if (onDragMove)
        onDragMove(delta.x(), delta.y());
}

void ReplayPipHeaderView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    lastPoint_.reset();
    if (onDragEnd)
        onDragEnd();
}
