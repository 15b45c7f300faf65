/*
 * Translates mouse and trackpad events into three optional callbacks for pan, zoom and tap. A
 * press stores its point, moves compare against it until the slop is passed, and the release
 * clears both points and decides whether it was a tap.
 */
#include "app/Classroom/ViewController/SharePictureInputView.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>

#include <cmath>

SharePictureInputView::SharePictureInputView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

bool SharePictureInputView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The zoom gesture is consumed even when no callback is set.
            if (onMagnify)
                onMagnify(1 + gesture->value(), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void SharePictureInputView::mousePressEvent(QMouseEvent *event)
{
    lastPoint_ = downPoint_ = event->position();
    moved_ = false;
    event->accept();
}

void SharePictureInputView::mouseMoveEvent(QMouseEvent *event)
{
    if (!lastPoint_ || !downPoint_)
        return;
    const QPointF p = event->position();
    // Pressed at (10, 10), a move to (12, 11) adds up to 3 and may still be a tap; (12, 12)
    // reaches 4 and starts a pan.
    if (!moved_ && std::abs(p.x() - downPoint_->x()) + std::abs(p.y() - downPoint_->y()) < clickSlop)
        return;
    moved_ = true;
    // lastPoint_ stays at the press point during the slop, so the first delta includes that
    // distance and the picture does not lag behind the pointer.
    const QPointF delta = p - *lastPoint_;
    lastPoint_ = p;
    if (onPan)
        onPan(delta);
    event->accept();
}

void SharePictureInputView::mouseReleaseEvent(QMouseEvent *event)
{
    lastPoint_.reset();
    downPoint_.reset();
    if (!moved_ && onTap)
        onTap();
    event->accept();
}
