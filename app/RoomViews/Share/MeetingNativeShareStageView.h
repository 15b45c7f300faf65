#pragma once

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MeetingNativeActionButton;
class MeetingNativeCircleIconButton;
class MeetingNativeRoomModel;
class MeetingNativeShareVideosPanelView;
class QHBoxLayout;
class QLabel;

namespace livekit {
class VideoTrack;
class VideoView;
} // namespace livekit

// The stage while a screen is shared: a remote screen, whole (fit), that the viewer zooms (the
// native pinch gesture, a double click, the zoom button resets) and pans by dragging within the
// stage's edges; a placeholder with a stop button while the local user shares; a title pill with
// the sharer's name; a tool row (zoom, focus chat, full screen); and the cameras' videos panel.
// The classroom uses it as a plain frame for its own picture (setStageChrome,
// installExternalContent). All positions are top-left. Main thread.
class MeetingNativeShareStageView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double minZoom = 1, maxZoom = 5, unzoomed = 1.01;
    static constexpr int panelMargin = 14, panelInset = 8;

    explicit MeetingNativeShareStageView(QWidget *parent = nullptr);
    ~MeetingNativeShareStageView() override;

    std::function<void()> onToggleFullscreen;
    std::function<void()> onToggleFocusChat;
    std::function<void()> onStopShare;
    std::function<void()> onRequestVisibilityReport;
    std::function<void(bool expanded)> onShareVideosExpandedChanged;

    void configure(const MeetingNativeRoomModel &model, bool fullscreen, bool focusChat);
    void setStageChrome(const std::optional<QString> &title, bool showsTools, bool showsVideos);
    void installExternalContent(QWidget *content, bool stageZoom);
    void refreshTools();
    // The room's dock of `dock`'s size floats over the stage, centred 10 above its bottom edge
    // (none in full screen): the videos panel keeps 8 clear of it, above it where they would meet.
    void keepVideosClearOfDock(std::optional<QSize> dock);

    bool fullscreen = false;

    double zoom() const { return zoom_; }
    QPointF offset() const { return offset_; }
    // A pinch by `magnification` (the gesture's delta), as the native zoom gesture delivers it.
    void magnify(double magnification);
    // The zoom button's action.
    void resetZoom();
    bool focusChat() const { return focusChat_; }
    bool shareVideosExpanded() const { return shareVideosExpanded_; }
    const std::optional<QPoint> &videosPanelOrigin() const { return videosPanelOrigin_; }

    QWidget &canvasHost() const { return *canvasHost_; }
    QWidget &zoomHost() const { return *zoomHost_; }
    livekit::VideoView &videoView() const { return *videoView_; }
    QWidget &localPlaceholder() const { return *localPlaceholder_; }
    MeetingNativeActionButton &stopButton() const { return *stopButton_; }
    QWidget &titlePill() const { return *titlePill_; }
    QLabel &sharingLabel() const { return *sharingLabel_; }
    QWidget &tools() const { return *tools_; }
    MeetingNativeActionButton &zoomButton() const { return *zoomButton_; }
    MeetingNativeCircleIconButton &focusChatButton() const { return *focusChatButton_; }
    MeetingNativeCircleIconButton &fullscreenButton() const { return *fullscreenButton_; }
    MeetingNativeShareVideosPanelView &videosPanel() const { return *videosPanel_; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void buildLocalPlaceholder();
    void buildTopChrome();
    void buildTools();
    void applyTransform();
    void layoutVideosPanel(bool animated);
    void layoutChrome();
    void setFullscreenGlyph();

    QWidget *canvasHost_;
    QWidget *zoomHost_;
    livekit::VideoView *videoView_;
    QWidget *localPlaceholder_;
    MeetingNativeActionButton *stopButton_ = nullptr;
    QWidget *titlePill_;
    QLabel *sharingLabel_;
    QWidget *tools_;
    QHBoxLayout *toolsRow_ = nullptr;
    MeetingNativeActionButton *zoomButton_ = nullptr;
    MeetingNativeCircleIconButton *focusChatButton_ = nullptr;
    MeetingNativeCircleIconButton *fullscreenButton_ = nullptr;
    MeetingNativeShareVideosPanelView *videosPanel_;
    QWidget *externalContent_ = nullptr;
    bool stageZoomEnabled_ = true;
    bool toolsEnabled_ = true;
    bool videosPanelEnabled_ = true;
    double zoom_ = 1;
    QPointF offset_;
    bool dragging_ = false;
    QPointF lastDragPoint_;
    bool hasScreen_ = false;
    bool localSharing_ = false;
    bool focusChat_ = false;
    bool shareVideosExpanded_ = true;
    std::optional<QPoint> videosPanelOrigin_;
    std::optional<QSize> dock_;
    std::optional<QString> lastShareIdentity_;
    bool configured_ = false;
};
