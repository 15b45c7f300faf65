#pragma once

#include "app/Meeting/MeetingNativeParticipant.h"
#include "app/RoomViews/MeetingRoomStyles.h"
#include "app/Shared/PassThroughViews.h"
#include "livekit/VideoView.h"

#include <QWidget>

#include <memory>

class MeetingNativeAvatarView;
class QLabel;
class SpeakingMicBadgeView;

// One person's camera tile: the live picture, or the avatar on a dark placeholder (with a line
// while the camera is on and its picture is on its way), an optional info pill with role, name,
// microphone and raised hand, and a frame that turns teal while the person speaks.
class MeetingNativeVideoTileView final : public QWidget {
    Q_OBJECT
public:
    static inline const QString standbyText = QStringLiteral("视频已开 · 等待连接");

    explicit MeetingNativeVideoTileView(const MeetingVideoTileStyle &st = meetingVideoTile, QWidget *parent = nullptr);

    // Sets the tile up for `participant` (none: no picture, the avatar left as it was). The camera
    // track is handed to the video view only when it is another track object than the last one.
    void configure(const MeetingNativeParticipant *participant, const QString &name, const QString &role, bool speaking,
                   livekit::VideoView::MirrorMode mirrorMode, bool showsInfo);

    livekit::VideoView &videoView() const { return *videoView_; }
    QWidget &placeholder() const { return *placeholder_; }
    MeetingNativeAvatarView &avatar() const { return *avatar_; }
    QLabel &standbyLabel() const { return *standbyLabel_; }
    QWidget &infoPill() const { return *infoPill_; }
    QLabel &roleLabel() const { return *roleLabel_; }
    QLabel &nameLabel() const { return *nameLabel_; }
    SpeakingMicBadgeView &micBadge() const { return *micBadge_; }
    QLabel &handLabel() const { return *handLabel_; }
    const std::shared_ptr<livekit::VideoTrack> &track() const { return track_; }
    bool speaking() const { return speaking_; }
    // How often a track (or none) was handed to the video view.
    int trackHandOffs() const { return trackHandOffs_; }
    // The frame drawn over the tile now: width 0 draws none.
    const BoxStyle &frame() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();

    MeetingVideoTileStyle st_;
    PassThroughView *base_;
    livekit::VideoView *videoView_;
    QWidget *placeholder_;
    MeetingNativeAvatarView *avatar_;
    QLabel *standbyLabel_;
    PassThroughView *infoPill_;
    QLabel *roleLabel_;
    QLabel *nameLabel_;
    SpeakingMicBadgeView *micBadge_;
    QLabel *handLabel_;
    PassThroughView *frame_;
    std::shared_ptr<livekit::VideoTrack> track_;
    bool speaking_ = false;
    int trackHandOffs_ = 0;
};
