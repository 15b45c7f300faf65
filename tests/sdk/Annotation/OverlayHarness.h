/*
 * Drives an annotation overlay the way a user would, without a window or real time, and lets a
 * test look at the result. Input is built as Qt mouse and tablet events and sent synchronously, so
 * the view has handled an event when the helper returns. Timers and ages move on when a test calls
 * `advance`. What came of it is read through the probe or from the pixels of `render`.
 */
#pragma once

#include "sdk/Annotation/AnnotationOverlayView.h"
#include "tests/fixtures/VirtualTime.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>

#include <memory>

// Reads what the overlay keeps to itself.
class AnnotationOverlayProbe {
public:
    // Returns a reference into the view, so copy it before sending further events if the ink is to
    // be compared with a later state.
    static const std::vector<AnnotationOverlayView::InkPoint> &ink(const AnnotationOverlayView &v)
    {
        return v.inProgressPts_;
    }
    static bool drawingPen(const AnnotationOverlayView &v) { return v.drawingPen_; }
    static bool drawingShape(const AnnotationOverlayView &v) { return v.drawingShape_; }
    static bool laserActive(const AnnotationOverlayView &v) { return v.laserActive_; }
    static void setSelected(AnnotationOverlayView &v, const QString &id) { v.selectedId_ = id; }
};

namespace qv::test {

// An overlay on virtual time over a 1000 x 1000 picture that fills the view, with a mouse and a pen
// to drive it.
struct OverlayHarness {
    // Declared before `view`, whose construction uses it, and therefore destroyed after it.
    VirtualTime time;
    std::unique_ptr<AnnotationOverlayView> view;
    QPointingDevice pen {QStringLiteral("test pen"),
                         4242,
                         QInputDevice::DeviceType::Stylus,
                         QPointingDevice::PointerType::Pen,
                         QInputDevice::Capability::Position | QInputDevice::Capability::Pressure,
                         1,
                         3};

    explicit OverlayHarness(QSize size = {1000, 1000}, std::int64_t videoW = 1000, std::int64_t videoH = 1000)
        : view(std::make_unique<AnnotationOverlayView>(nullptr, time, time))
    {
        view->resize(size);
        view->videoWidth = videoW;
        view->videoHeight = videoH;
    }

    void mouse(QEvent::Type type, QPointF p, const QPointingDevice *device = QPointingDevice::primaryPointingDevice())
    {
        // Qt reports no causing button for a move, while the held buttons still include the left
        // one. On release it is the reverse: the left button is the cause and is no longer held. A
        // move sent here is thus a drag, not a hover.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, p, p, view->mapToGlobal(p), button, buttons, Qt::NoModifier, device);
        QApplication::sendEvent(view.get(), &event);
    }
    void press(QPointF p) { mouse(QEvent::MouseButtonPress, p); }
    void drag(QPointF p) { mouse(QEvent::MouseMove, p); }
    void release(QPointF p) { mouse(QEvent::MouseButtonRelease, p); }

    // A pen sample; the tip is down when `pressure` is above 0 unless `tipDown` says otherwise.
    void tablet(QEvent::Type type, QPointF p, double pressure, std::optional<bool> tipDown = {})
    {
        // `tipDown` separates contact from force: pressure 0 with `tipDown` true is a pen that
        // touches without pressing.
        const Qt::MouseButtons buttons = tipDown.value_or(pressure > 0) ? Qt::LeftButton : Qt::NoButton;
        QTabletEvent event(type, &pen, p, view->mapToGlobal(p), pressure, 0, 0, 0, 0, 0, Qt::NoModifier,
                           type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton, buttons);
        QApplication::sendEvent(view.get(), &event);
    }
    void proximity(bool entering)
    {
        QTabletEvent event(entering ? QEvent::TabletEnterProximity : QEvent::TabletLeaveProximity, &pen, {}, {}, 0, 0,
                           0, 0, 0, 0, Qt::NoModifier, Qt::NoButton, Qt::NoButton);
        // Qt delivers proximity events to the application object instead of a widget, so this one
        // does not go to `view`.
        QApplication::sendEvent(qApp, &event);
    }
    void advance(int ms) { time.advance(std::chrono::milliseconds(ms)); }

    // What the view paints, on a transparent image.
    QImage render()
    {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // `DrawChildren` leaves out the window background, so pixels the overlay does not paint
        // keep alpha 0.
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }
};

} // namespace qv::test
