#pragma once

#include <QObject>
#include <QPointF>
#include <QSizeF>

class ClassroomStage;
class ClassroomViewController;
class DragHandleView;
class QWidget;
class VideosCapsuleContentView;
class VideosHeaderContentView;

// The participant's videos panel over the host's shared picture: an expanded card with both
// cameras or a collapsed capsule, dragged anywhere inside the stage. Active only for a
// participant shown a share outside share full screen; every operation does nothing otherwise.
class ClassroomVideosPanel final : public QObject {
    Q_OBJECT
public:
    ClassroomVideosPanel(ClassroomViewController &controller, ClassroomStage &stage);
    // The panel's glass for the views of `selector`, with these corner radii (style sheet text).
    static QString glassStyle(const char *selector, const char *radius);

    // Builds the grip, header, capsule and card body into the stage box.
    void build(QWidget &stageBox);

    bool active() const;
    bool collapsed() const { return collapsed_; }
    bool userMoved() const { return userMoved_; }
    QPointF origin() const { return origin_; }
    // A new remote share: the card at its default place.
    void resetForNewShare();

    void setCollapsed(bool collapsed);
    void toggle();
    // A drag by `delta`, y downwards.
    void moveBy(QPointF delta);
    // Places the panel for the stage's current size (default place, or the user's kept inside).
    void reposition();
    void updateToggleButton();
    // The panel's size now: the capsule as high as its content.
    QSizeF size() const;

    DragHandleView &grip() const { return *grip_; }
    VideosHeaderContentView &header() const { return *header_; }
    VideosCapsuleContentView &capsule() const { return *capsule_; }
    QWidget &cardBody() const { return *cardBody_; }

private:
    ClassroomViewController &controller_;
    ClassroomStage &stage_;
    DragHandleView *grip_ = nullptr;
    QWidget *headerBacking_ = nullptr;
    VideosHeaderContentView *header_ = nullptr;
    VideosCapsuleContentView *capsule_ = nullptr;
    QWidget *cardBody_ = nullptr;
    bool collapsed_ = false;
    bool userMoved_ = false;
    QPointF origin_;
};
