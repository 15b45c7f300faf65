#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class MeetingNativeAvatarView;
class MeetingNativeRoomModel;
class MeetingNativeVideoTileView;
class QLabel;
class QToolButton;

// The floating panel of the meeting's cameras while a screen is shared: expanded, a glass card
// headed "互动视频" with the count and up to four camera tiles; collapsed, a narrow capsule with a
// grip, a camera badge, the count, up to two avatars and an expand glyph. A click asks the owner for
// the other form (onToggle); the owner passes the form back through configure. A drag moves the
// panel inside its parent (onMoved), or, with onDragDelta set, reports screen deltas and moves
// nothing. Positions are in the parent's top-left coordinates. Main thread.
class MeetingNativeShareVideosPanelView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int tileWidth = 188, tileHeight = 141, tileGap = 6, headerHeight = 32;
    static constexpr int capsuleWidth = 58, capsuleHeight = 216;
    static constexpr int expandedWidth = 204;
    static constexpr int maxTiles = 4;
    static constexpr int dragSlop = 4;

    explicit MeetingNativeShareVideosPanelView(QWidget *parent = nullptr);
    ~MeetingNativeShareVideosPanelView() override;

    std::function<void(bool expanded)> onToggle;
    std::function<void(QPoint origin)> onMoved;
    std::function<void(QPoint delta)> onDragDelta;

    void configure(const MeetingNativeRoomModel &model, bool expanded);
    // The collapse button's action.
    void toggle();

    bool expanded() const { return expanded_; }
    int tileCount() const { return tileCount_; }
    // The expanded height for `tiles` tiles (clamped to 1..4).
    static int expandedHeight(int tiles);

    const std::vector<MeetingNativeVideoTileView *> &tiles() const { return tiles_; }
    const std::vector<MeetingNativeAvatarView *> &avatars() const { return avatars_; }
    QLabel &headerLabel() const { return *headerLabel_; }
    QLabel &countLabel() const { return *countLabel_; }
    QLabel &capsuleCount() const { return *capsuleCount_; }
    QToolButton &collapseButton() const { return *collapseButton_; }
    QWidget &gripImage() const { return *gripImage_; }
    QWidget &camBadge() const { return *camBadge_; }
    QWidget &expandPill() const { return *expandPill_; }
    // How often configure changed what the panel shows.
    int applied() const { return applied_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layOut();
    void layoutExpanded();
    void layoutCapsule();
    void hideAvatars();

    std::vector<MeetingNativeVideoTileView *> tiles_;
    std::vector<MeetingNativeAvatarView *> avatars_;
    QLabel *headerLabel_;
    QLabel *countLabel_;
    QToolButton *collapseButton_;
    QWidget *gripImage_;
    QWidget *camBadge_;
    QWidget *camDot_;
    QLabel *capsuleCount_;
    QWidget *expandPill_;
    bool expanded_ = true;
    bool configured_ = false;
    int tileCount_ = 0;
    int applied_ = 0;
    std::optional<QPoint> lastMouseDown_;
    std::optional<QPoint> lastScreenPoint_;
    bool dragged_ = false;
    QRect initialFrame_;
    QString lastSignature_;
};
