#pragma once

#include "app/Shared/OwnPlacements.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class AnnotationOverlayView;
class ClassInfoHudView;
class ClassroomViewController;
class ControlCell;
class QWidget;
class MoreMenuButton;
class ShapeToDrawn;

namespace qv::window {
class InputOnlyWindow;
}

// The eight cells of the share control bar, in the bar's order.
struct ShareControlCells {
    ControlCell *mic = nullptr;
    ControlCell *camera = nullptr;
    ControlCell *share = nullptr;
    ControlCell *annot = nullptr;
    ControlCell *chat = nullptr;
    ControlCell *members = nullptr;
    ControlCell *hand = nullptr;
    ControlCell *end = nullptr;
};

// The floating windows a host's share runs the class from, laid over the shared area: the
// click-through overlay and share UI window (level 1000), the control bar, annotation toolbar and
// class-info HUD (1001). All are left out of capture and, once ordered in, stay mapped for the
// whole share: they are shown and hidden by their alpha and input transparency. The bar sits
// centred 10 above the shared area's bottom until the user drags it; then it keeps its offset
// (left edges, bottom edges) while the shared area moves. Main thread.
class ClassroomShareWindows final : public QObject {
    Q_OBJECT
public:
    explicit ClassroomShareWindows(ClassroomViewController &controller);
    ~ClassroomShareWindows() override;

    // Creates every missing window; a participant gets none.
    void buildIfNeeded();
    // Gives the overlay and share UI window the shared area's frame and orders every window in,
    // invisible (alpha 0), with the bar's placement reset. Hosts only; false when not built.
    bool install(const QRect &frame);
    // The shared window moved or was resized: the overlays follow, the bar keeps its place.
    void follow(const QRect &frame);
    // Alphas and mouse handling of every window for the share state.
    void setVisible(bool visible);
    // The overlay takes the mouse exactly while the annotation part says so. Without a compositing
    // manager, where the overlay is shaped to what it draws, an input-only window under it then
    // takes the pointer over the rest of its area for the annotation view.
    void updateInteraction();
    // The host's annotation view lies over the overlay: without a compositing manager the overlay's
    // shape is its brackets plus what the view draws, kept up to date as strokes come.
    void followDrawing(AnnotationOverlayView &view);
    // The annotation toolbar shows (and takes the mouse) exactly while the annotation part says so.
    void updateToolbarAlpha();
    void positionControlBar();
    // Where the bar sits until the user drags it, in the shared area's own coordinates: centred,
    // 10 above its bottom edge.
    static QRect defaultControlBarFrame(QSize area, QSize bar);
    // Clears the bullet comments, then orders every window out and resets the state, in this order:
    // overlay, share UI, control bar, toolbar; the class-info card, the class-ending card and the
    // end-of-class choice, each dismissed without resuming annotation; the HUD; the settings
    // window. The windows are kept for the next share. Either role: a participant's cards go too.
    void teardown();

    // The X ids of the windows the capture leaves out, in this order: the classroom window (when
    // asked), overlay, control bar, toolbar, share UI, settings, HUD, class-info card, class-ending
    // card, end-of-class choice, network banner; those that exist, 0 never.
    std::vector<std::uint32_t> excludedIds(bool withClassroomWindow) const;
    // The windows on screen the capture must know before it starts, in their order: share UI,
    // overlay, control bar, toolbar, HUD, class-info card, class-ending card.
    std::vector<QWidget *> registrationWindows() const;

    QWidget *overlay() const { return overlay_; }
    QWidget *shareUi() const { return shareUi_; }
    QWidget *controlBar() const { return controlBar_; }
    QWidget *toolbar() const { return toolbar_; }
    QWidget *hud() const { return hud_; }
    const ShareControlCells &cells() const { return cells_; }
    bool visible() const { return visible_; }
    bool sharedWindowMissing() const { return sharedWindowMissing_; }
    void setSharedWindowMissing(bool missing) { sharedWindowMissing_ = missing; }
    bool controlBarUserMoved() const { return controlBarDragOffset_.has_value(); }
    // The bar's left edge minus the overlay's, and its bottom edge minus the overlay's.
    std::optional<QPoint> controlBarDragOffset() const { return controlBarDragOffset_; }
    // The share cell while a local share runs: "停止共享" with the stop icon, else "共享屏幕"; the
    // more menu built again from the dock's items.
    void refreshControlBar();
    MoreMenuButton *moreButton() const { return moreButton_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildControlBar();
    QWidget *classInfoDialogWindow() const;
    void controlBarMoved();
    // What the overlay shows: the brackets and what the annotation view draws.
    QRegion overlayShape() const;
    void reshapeOverlay(const QRegion &shape);
    // Where the overlay takes the mouse: nowhere unless annotating, else all over.
    QRegion overlayInputRegion() const;
    void refreshOverlayInput();

    ClassroomViewController &controller_;
    QPointer<QWidget> overlay_;
    QPointer<QWidget> shareUi_;
    QPointer<QWidget> controlBar_;
    QPointer<QWidget> toolbar_;
    QPointer<QWidget> hud_;
    QPointer<AnnotationOverlayView> drawing_;
    QPointer<ShapeToDrawn> drawnShape_;
    QPointer<qv::window::InputOnlyWindow> overlayInput_;
    ClassInfoHudView *hudView_ = nullptr;
    QWidget *barBackground_ = nullptr;
    ShareControlCells cells_;
    MoreMenuButton *moreButton_ = nullptr;
    // The more menu's items live as long as this owner, replaced at each rebuild.
    std::unique_ptr<QObject> moreItemsOwner_;
    bool visible_ = false;
    bool sharedWindowMissing_ = false;
    std::optional<QPoint> controlBarDragOffset_;
    OwnPlacements barPlacements_;
};
