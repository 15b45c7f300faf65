#pragma once

#include "platform/base/Scheduler.h"
#include "platform/media/MediaPlayer.h"

#include <QImage>
#include <QWidget>

// A tile's video output: the picture its media player has due, whole and letter-boxed on the
// stage colour. The player offers no signal when its picture changes, and the engine's tick
// (0.25 s) is far slower than the pictures, so the view asks for the picture on a frame timer of
// its own while it has a player, and repaints only when the picture is a new one.
class ReplayVideoView final : public QWidget, public qv::media::VideoLayer {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFrameInterval {15};

    ReplayVideoView(qv::Scheduler &scheduler, QWidget *parent = nullptr);
    ~ReplayVideoView() override;

    void setPlayer(qv::media::MediaPlayer *player) override;
    qv::media::MediaPlayer *player() const { return player_; }
    // The picture shown now; null while there is none.
    const QImage &shownPicture() const { return picture_; }
    // Where the picture is drawn for a picture of `picture` size in an area of `area` size.
    static QRectF fitted(QSizeF picture, QSizeF area);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void poll();

    qv::Scheduler &scheduler_;
    qv::media::MediaPlayer *player_ = nullptr;
    QImage picture_;
    qv::TimerHandle timer_;
};
