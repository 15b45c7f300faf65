#pragma once

#include "app/Shared/DragHandleView.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <functional>

class ClassroomViewController;
class VideosCapsuleContentView;
class VideosHeaderContentView;

// The expanded panel's drag handle: the videos header over the panel's top 32 points; its
// chevron calls `onToggle`.
class ShareVideosBarView final : public DragHandleView {
    Q_OBJECT
public:
    explicit ShareVideosBarView(QWidget *parent = nullptr);
    std::function<void()> onToggle;
    VideosHeaderContentView &content() const { return *content_; }

private:
    VideosHeaderContentView *content_;
};

// The collapsed panel: the videos capsule, a drag handle whose click (or chevron) expands.
class ShareVideosCapsuleView final : public DragHandleView {
    Q_OBJECT
public:
    explicit ShareVideosCapsuleView(QWidget *parent = nullptr);
    VideosCapsuleContentView &content() const { return *content_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VideosCapsuleContentView *content_;
};

// A host's two cameras while it shares: the stage's camera views are moved (never recreated) into
// a 236 x 384 panel in the share UI window and back when the share ends, their renderers bound
// again each time. The panel's place is one anchor in the share UI window's content, top-left
// coordinates: x its right edge, y its top edge; the collapsed capsule hangs from the same anchor.
// The handles live in a small window of their own (the share UI window lets every click through),
// kept exactly over the header or the whole capsule. Host only, main thread.
class ClassroomShareVideos final : public QObject {
    Q_OBJECT
public:
    static constexpr double kExpandedInset = 8; // from the shared area's right edge by default
    static constexpr double kCapsuleMinHeight = 60;
    // The panel's property holding the corner radius its style draws.
    static constexpr const char *kCornerRadiusProperty = "cornerRadius";

    // What the panel shows: where each thing goes in the share UI window's content.
    struct Frames {
        QRectF panel;      // the expanded panel (its top 32 points lie under the header handle)
        QRectF remoteTile; // the remote placeholder takes the same frame
        QRectF localTile;
        QRectF handle; // the toggle window: the header strip, or the whole capsule
    };
    // The anchor a share starts with: expanded 8 from the right edge, collapsed flush with it;
    // vertically centred, never above the top. A box that would lie over `keepClear` (the share's
    // controls) rises to end 8 above it, as far as the top allows.
    static QPointF defaultAnchor(QSizeF area, QSizeF box, bool collapsed, const QRectF &keepClear = {});
    // Keeps the box inside the area: x in [min(W, box width), W], y in [0, max(0, H - box height)].
    static QPointF clampAnchor(QSizeF area, QSizeF box, QPointF anchor);
    // Every frame from the anchor; `box` is the panel's or the capsule's size.
    static Frames frames(QPointF anchor, QSizeF box, bool collapsed);

    struct Participants {
        int count = 1;
        QStringList initials;
        bool camOn = false;
    };

    explicit ClassroomShareVideos(ClassroomViewController &controller);
    ~ClassroomShareVideos() override;

    // The panel into the share UI window and the toggle window with both handles, once.
    void buildIfNeeded(QWidget &shareUiWindow);
    // Share start: expanded at the default place, then the views moved in.
    void resetPlacement();
    void hostVideosInShareUi();
    void restoreVideosToStage();
    // Settles the anchor for the shared area's size and places the panel and the toggle window.
    void positionToggleWindow();
    void onToggle();
    // A drag of the handles, top-left delta (x right, y down).
    void movePanel(QPointF delta);
    // Counts, initials and the camera dot on both handles; the visible handle in the window.
    void updateToggleButton();
    // Share stop: expanded again, the views back on the stage.
    void teardown();
    // The alpha rule of the share-mode windows: the toggle window shows and takes the mouse only
    // when `shown`; the share UI window draws only the panel.
    void setShown(bool shown);

    // Self-check input, delivered straight to the visible handle (capsule when collapsed, else
    // the bar): a press at its horizontal middle 10 below its top, drags at a quarter, half, three
    // quarters and all of `delta` (top-left terms), and a release there. False without a handle.
    bool simulateDragForCheck(QPointF delta);
    // A press and a release at that same point. False without a handle.
    bool simulateClickForCheck();

    QSizeF boxSize() const;
    // The capsule's height: its fitting height at 58 wide, rounded, at least 60; 190 without one.
    double capsuleFittingHeight() const;
    Participants participants() const;

    QWidget *panel() const { return panel_; }
    QWidget *toggleWindow() const { return toggleWindow_; }
    ShareVideosBarView *bar() const { return bar_; }
    ShareVideosCapsuleView *capsule() const { return capsule_; }
    bool collapsed() const { return collapsed_; }
    bool userMoved() const { return userMoved_; }
    QPointF anchor() const { return anchor_; }

private:
    void applyFrames();
    QWidget *content() const;

    ClassroomViewController &controller_;
    QPointer<QWidget> shareUi_;
    QPointer<QWidget> panel_;
    QPointer<QWidget> toggleWindow_;
    ShareVideosBarView *bar_ = nullptr;
    ShareVideosCapsuleView *capsule_ = nullptr;
    bool collapsed_ = false;
    bool userMoved_ = false;
    bool shown_ = false;
    QPointF anchor_;
};
