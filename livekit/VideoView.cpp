/*
 * Paints the newest frame of a track in a widget. The sink receives frames on the delivering
 * thread, converts them and posts takeFrame() to the main thread, which fetches the picture and
 * repaints. Show, resize and hide events tell the sink whether the view is visible and how large
 * it is; that decides whether frames are converted and what size is asked for. The sink's lock
 * guards all that both threads touch.
 */
#include "livekit/VideoView.h"

#include "livekit/LocalVideoTrack.h"
#include "platform/base/Executor.h"

#include <QPainter>
#include <QPointer>

#include <mutex>

namespace livekit {

// The view's renderer. It lives as long as the view's track may call it, converts each frame
// on the delivering thread and keeps only the newest picture until the main thread takes it.
class VideoView::Sink final : public VideoRenderer {
public:
    explicit Sink(VideoView *view)
        : view_(view)
    {}

    void renderFrame(const qv::VideoFrame &frame) override
    {
        {
            // Hidden views skip the costly conversion. The lock is not held during toImage(), so
            // the main thread can update or read the sink meanwhile.
            std::lock_guard guard(lock_);
            if (!visible_)
                return;
        }
        QImage picture = frame.toImage();
        bool post;
        {
            std::lock_guard guard(lock_);
            newest_ = std::move(picture);
            // At most one take is queued. If three frames arrive before the main thread runs, the
            // first posts, the others only replace newest_, and the take gets the third.
            post = !takePending_;
            takePending_ = true;
        }
        // Posting without waiting matters: the main thread may be blocked in removeRenderer()
        // until this call returns.
        if (post)
            qv::onMain([view = view_] {
                if (view)
                    view->takeFrame();
            });
    }

    bool isAdaptiveStreamEnabled() const override { return true; }
    VideoDimensions adaptiveStreamSize() const override
    {
        std::lock_guard guard(lock_);
        return visible_ ? size_ : VideoDimensions();
    }

    void setShown(bool visible, VideoDimensions size)
    {
        std::lock_guard guard(lock_);
        visible_ = visible;
        size_ = size;
    }
    QImage take()
    {
        std::lock_guard guard(lock_);
        takePending_ = false;
        return newest_;
    }
    // takePending_ is left alone because a take may still be queued; it then finds no old picture.
    void clear()
    {
        std::lock_guard guard(lock_);
        newest_ = QImage();
    }

private:
    const QPointer<VideoView> view_; // copied off the main thread, read only on it
    mutable std::mutex lock_;
    QImage newest_;
    bool takePending_ = false;
    bool visible_ = false;
    VideoDimensions size_;
};

VideoView::VideoView(QWidget *parent)
    : QWidget(parent)
    , sink_(std::make_shared<Sink>(this))
{}

// The track may outlive the view, so the sink is taken off its list here.
VideoView::~VideoView()
{
    if (track_)
        track_->removeRenderer(sink_);
}

void VideoView::setTrack(std::shared_ptr<VideoTrack> track)
{
    if (track == track_)
        return;
    // Removal comes before clearing: once it returns, the old track can no longer put a picture
    // back into the sink.
    if (track_)
        track_->removeRenderer(sink_);
    sink_->clear();
    shown_ = QImage();
    track_ = std::move(track);
    if (track_)
        track_->addRenderer(sink_);
    update();
}

void VideoView::setLayoutMode(LayoutMode mode)
{
    layoutMode_ = mode;
    update();
}

void VideoView::setMirrorMode(MirrorMode mode)
{
    mirrorMode_ = mode;
    update();
}

bool VideoView::isMirrored() const
{
    switch (mirrorMode_) {
    case MirrorMode::Off:
        return false;
    case MirrorMode::Mirror:
        return true;
    case MirrorMode::Auto:
        break;
    }
    // In Auto mode only a local camera track is mirrored. The device in use decides, or the
    // options while none is open, and an unspecified position counts as not facing back.
    const auto local = std::dynamic_pointer_cast<LocalVideoTrack>(track_);
    if (!local || local->source() != TrackSource::Camera)
        return false;
    const auto camera = std::dynamic_pointer_cast<CameraCapturer>(local->capturer());
    if (!camera)
        return true;
    const auto device = camera->device();
    return (device ? device->position : camera->options().position) != CameraPosition::Back;
}

void VideoView::takeFrame()
{
    shown_ = sink_->take();
    update();
}

void VideoView::paintEvent(QPaintEvent *)
{
    if (shown_.isNull() || width() <= 0 || height() <= 0)
        return;
    // For an 800x400 picture in a 400x400 view the scales are 0.5 and 1. Fill takes 1 and draws
    // 800x400 from x = -200; Fit takes 0.5 and draws 400x200 from y = 100.
    const double scaleX = double(width()) / shown_.width();
    const double scaleY = double(height()) / shown_.height();
    const double scale = layoutMode_ == LayoutMode::Fill ? std::max(scaleX, scaleY) : std::min(scaleX, scaleY);
    const QSizeF drawn(shown_.width() * scale, shown_.height() * scale);
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (isMirrored()) {
        // Maps x to width() - x. The target is centred, so it keeps its place and only its content
        // flips.
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    painter.drawImage(target, shown_);
}

void VideoView::reportSize()
{
    // Layers are measured in real pixels: a 640x360 view at ratio 1.5 asks for 960x540.
    const double ratio = devicePixelRatioF();
    sink_->setShown(isVisible(), {int(width() * ratio), int(height() * ratio)});
}

void VideoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    reportSize();
}

void VideoView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reportSize();
}

void VideoView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    sink_->setShown(false, {});
}

} // namespace livekit
