#pragma once

#include "app/Meeting/MeetingNativeLogic.h"
#include "app/Meeting/MeetingNativeParticipant.h"
#include "app/RoomViews/MeetingNativeSidePanelModel.h"
#include "livekit/VideoView.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class InClassIconView;
class MeetingNativeAvatarView;
class MeetingNativeDeviceBadgeView;
class QLabel;

// What one member row shows, taken from its participant and the panel's source.
struct MeetingNativeMemberRowContent {
    MeetingNativeParticipant participant;
    QString displayName;
    QString nameText;  // name, "(我)", role, raised hand
    QString stateText; // media state, or the raised hand when media state is not shown
    bool speaking = false;
    bool showsMore = false;
    livekit::VideoView::MirrorMode mirrorMode = livekit::VideoView::MirrorMode::Auto;
    std::optional<MeetingNativeLogic::DeviceBadge> badge;

    template <MeetingNativeSidePanelModel Model>
    static MeetingNativeMemberRowContent of(const MeetingNativeParticipant &p, const Model &model);

    // The metadata flag "camOn", or a camera track that is not muted.
    static bool hasVideo(const MeetingNativeParticipant &p) { return p.camOn() || cameraLive(p); }
    static bool cameraLive(const MeetingNativeParticipant &p) { return p.cameraTrack && !p.cameraMuted; }
    static QString nameLine(const MeetingNativeParticipant &p, const QString &displayName, const QString &role);
    static QString stateLine(const MeetingNativeParticipant &p, bool showsMediaState, bool speaking);
};

template <MeetingNativeSidePanelModel Model>
MeetingNativeMemberRowContent MeetingNativeMemberRowContent::of(const MeetingNativeParticipant &p, const Model &model)
{
    MeetingNativeMemberRowContent c;
    c.participant = p;
    c.displayName = model.displayName(p);
    c.nameText = nameLine(p, c.displayName, model.roleOf(p));
    c.speaking = model.speakers().contains(p.identity);
    c.stateText = stateLine(p, model.showsMediaState(), c.speaking);
    c.showsMore = model.memberActionsEnabled();
    c.mirrorMode = p.isLocal ? model.localMirrorMode() : livekit::VideoView::MirrorMode::Auto;
    c.badge = MeetingNativeLogic::DeviceBadge::from(p.metadata);
    return c;
}

// One participant in the side panel's members pane: camera picture or avatar, name line, state
// line with the device badge, and the more mark when members can be acted on.
class MeetingNativeMemberRowView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingNativeMemberRowView(const MeetingNativeMemberRowContent &content, QWidget *parent = nullptr);

    std::function<void()> onClick;

    QLabel &nameLabel() const { return *nameLabel_; }
    QLabel &stateLabel() const { return *stateLabel_; }
    MeetingNativeDeviceBadgeView &badge() const { return *badge_; }
    InClassIconView &moreMark() const { return *more_; }
    // The camera picture, or none when the row shows the avatar.
    livekit::VideoView *videoView() const { return videoView_; }
    MeetingNativeAvatarView *avatar() const { return avatar_; }
    const std::shared_ptr<livekit::VideoTrack> &track() const { return track_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLabel *nameLabel_;
    QLabel *stateLabel_;
    MeetingNativeDeviceBadgeView *badge_;
    InClassIconView *more_;
    livekit::VideoView *videoView_ = nullptr;
    MeetingNativeAvatarView *avatar_ = nullptr;
    std::shared_ptr<livekit::VideoTrack> track_;
};
