#pragma once

#include <QObject>
#include <QRegion>

#include <functional>
#include <optional>

class AnnotationOverlayView;
class QWidget;

namespace qv::window {
class InputOnlyWindow;
}

// Without a compositing manager a window's clear parts are opaque: an annotation overlay's window
// is shaped to what its view paints (strokes, texts, the open text field, remote ones too) plus
// `extra` (what else the window draws, for its current size), brought up to date before each
// repaint of the window, so that it covers nothing else on the screen nor in the picture; the
// view paints with solid edges, as nothing shows through them. `apply`
// sets the shape (window coordinates), called only when it changes. Goes with the view.
class ShapeToDrawn final : public QObject {
public:
    using Apply = std::function<void(const QRegion &shape)>;
    using Extra = std::function<QRegion()>;

    ShapeToDrawn(QWidget &window, AnnotationOverlayView &view, Apply apply, Extra extra = {});

    // The shape now: the view's drawn region in the window plus the extra region.
    QRegion shape() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QWidget &window_;
    AnnotationOverlayView &view_;
    Apply apply_;
    Extra extra_;
    std::optional<QRegion> applied_;
};

// The companion of a shaped overlay that takes the pointer: an input-only window under `window`
// over its whole area whose mouse events go to `view` (a child of it) at the same place. Goes with
// the window's current native window, which it needs.
qv::window::InputOnlyWindow *makeInputFeeding(QWidget &window, QWidget &view);
