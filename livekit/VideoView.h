#pragma once

#include "livekit/VideoTrack.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace livekit {

// Shows the newest frame of a video track. Frames are converted on the library's thread and
// painted on the main thread; the view's size on screen is what it asks for under adaptive stream
// (nothing while it is hidden).
class VideoView final : public QWidget {
    Q_OBJECT

public:
    enum class LayoutMode {
        Fill, // covers the view, cropping what does not fit
        Fit,  // shows the whole picture, leaving the rest of the view unpainted
    };
    enum class MirrorMode {
        Auto, // mirrors a local camera that does not face backwards, like a mirror would
        Off,
        Mirror,
    };

    explicit VideoView(QWidget *parent = nullptr);
    ~VideoView() override;

    // Shows `track` (none shows nothing). Setting the track it already shows changes nothing.
    void setTrack(std::shared_ptr<VideoTrack> track);
    std::shared_ptr<VideoTrack> track() const { return track_; }

    void setLayoutMode(LayoutMode mode);
    LayoutMode layoutMode() const { return layoutMode_; }
    void setMirrorMode(MirrorMode mode);
    MirrorMode mirrorMode() const { return mirrorMode_; }
    // Whether the picture is drawn mirrored now.
    bool isMirrored() const;

    // The size of the frame shown; empty before the first one.
    QSize frameSize() const { return shown_.size(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Sink;

    void takeFrame();
    void reportSize();

    std::shared_ptr<Sink> sink_;
    std::shared_ptr<VideoTrack> track_;
    LayoutMode layoutMode_ = LayoutMode::Fill;
    MirrorMode mirrorMode_ = MirrorMode::Auto;
    QImage shown_;
};

} // namespace livekit
