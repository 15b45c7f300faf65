/*
 * Keeps a window's shape equal to what its overlay view draws, and passes mouse events from a
 * companion window on to such a view. The window's update and resize events lead to a fresh
 * region, which goes to the caller's setter if it differs from the one applied last.
 */
#include "sdk/Annotation/ShapeToDrawn.h"

#include "platform/window/InputOnlyWindow.h"
#include "sdk/Annotation/AnnotationOverlayView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

ShapeToDrawn::ShapeToDrawn(QWidget &window, AnnotationOverlayView &view, Apply apply, Extra extra)
    : QObject(&view)
    , window_(window)
    , view_(view)
    , apply_(std::move(apply))
    , extra_(std::move(extra))
{
    view.setSolidEdges(true);
    window.installEventFilter(this);
    // Qualified because the constructor's parameter `apply`, already moved from, hides the method
    // of that name.
    ShapeToDrawn::apply();
}

QRegion ShapeToDrawn::shape() const
{
    QRegion shape = view_.drawnRegion().translated(view_.pos());
    if (extra_)
        shape += extra_();
    return shape;
}

bool ShapeToDrawn::eventFilter(QObject *, QEvent *event)
{
    // The window's repaint is clipped to its shape: the shape grows first.
    if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Resize)
        apply();
    return false;
}

void ShapeToDrawn::apply()
{
    const QRegion now = shape();
    // `applied_` starts without a value, so the first region is set even when it is empty.
    if (applied_ && now == *applied_)
        return;
    applied_ = now;
    apply_(now);
}

qv::window::InputOnlyWindow *makeInputFeeding(QWidget &window, QWidget &view)
{
    // Forces the native window into being; windowHandle() may be null before that, and it is
    // dereferenced below.
    window.winId();
    return new qv::window::InputOnlyWindow(
        *window.windowHandle(),
        [window = QPointer<QWidget>(&window), view = QPointer<QWidget>(&view)](QMouseEvent &event) {
            if (!window || !view)
                return;
            const QPointF at = view->mapFrom(window, event.position());
            QMouseEvent moved(event.type(), at, at, event.globalPosition(), event.button(), event.buttons(),
                              event.modifiers());
            QCoreApplication::sendEvent(view, &moved);
        });
}
