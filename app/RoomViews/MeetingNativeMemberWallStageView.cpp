/*
 * Turns the room model into input for the member wall. configure sorts the participants, makes one
 * record for each and keeps a video tile for those whose camera can be shown. Tiles are brought up
 * to date before the wall gets the records, because the wall asks for them through videoProvider
 * while it renders. The identity ties record, tile and card together.
 */
#include "app/RoomViews/MeetingNativeMemberWallStageView.h"

#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/RoomViews/MeetingNativeMemberWallView.h"
#include "app/RoomViews/MeetingNativeVideoTileView.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <limits>

livekit::VideoView::MirrorMode localPreviewMirrorMode(MeetingNativeVirtualBackground option)
{
    return option == MeetingNativeVirtualBackground::unifiedAI ? livekit::VideoView::MirrorMode::Off
                                                               : livekit::VideoView::MirrorMode::Mirror;
}

MeetingNativeMemberWallStageView::MeetingNativeMemberWallStageView(const MeetingStageWallStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , memberWall_(new MeetingNativeMemberWallView(meetingMemberWall, this))
{
    // The wall also calls the provider on later page changes, so the lambda holds a QPointer,
    // which turns null with the stage, instead of a bare this.
    const QPointer<MeetingNativeMemberWallStageView> self(this);
    memberWall_->videoProvider = [self](const MeetingNativeWallPerson &person) -> QWidget * {
        return self ? self->tile(person.identity) : nullptr;
    };
}

MeetingNativeVideoTileView *MeetingNativeMemberWallStageView::tile(const QString &identity) const
{
    const auto found = tiles_.find(identity);
    return found == tiles_.end() ? nullptr : found->second.get();
}

std::vector<QRect> MeetingNativeMemberWallStageView::namePlates() const
{
    std::vector<QRect> plates = memberWall_->namePlates();
    for (QRect &plate : plates)
        plate.translate(memberWall_->pos());
    return plates;
}

void MeetingNativeMemberWallStageView::configure(const MeetingNativeRoomModel &model)
{
    const auto &roster = model.roster();
    std::vector<MeetingNativeParticipant> people = roster.humanParticipants();
    // A missing join time counts as the largest int64 and sorts last; equal times keep the
    // roster's order.
    std::stable_sort(people.begin(), people.end(), [](const auto &a, const auto &b) {
        constexpr auto future = std::numeric_limits<std::int64_t>::max();
        return a.joinedAtMs.value_or(future) < b.joinedAtMs.value_or(future);
    });

    std::vector<MeetingNativeWallPerson> wall;
    wall.reserve(people.size());
    QSet<QString> shown;
    for (const MeetingNativeParticipant &p : people) {
        const QString role = roster.roleOf(p);
        // hasVideo needs a camera track that is not muted. A remote person in standby loses it,
        // the local person does not.
        MeetingNativeWallPerson person {
            .identity = p.identity,
            .name = roster.displayName(p),
            .micMuted = p.micMuted,
            .handRaised = p.handRaised(),
            .speaking = roster.speakers().contains(p.identity),
            .hasVideo = p.cameraTrack && !p.cameraMuted && (p.isLocal || !p.standby()),
            .isLocal = p.isLocal,
            .isHost = role == QLatin1String("host"),
            .isAdmin = role == QLatin1String("admin"),
            .lastSpokeAt = roster.lastSpokeAt().value(p.identity, 0),
        };
        if (person.hasVideo) {
            shown.insert(p.identity);
            // The lookup creates an empty slot for a new identity; an existing tile is reused.
            auto &tile = tiles_[p.identity];
            if (!tile)
                tile = std::make_unique<MeetingNativeVideoTileView>();
            tile->configure(&p, person.name, role, person.speaking,
                            p.isLocal ? localPreviewMirrorMode(model.virtualBackground())
                                      : livekit::VideoView::MirrorMode::Auto,
                            false);
        }
        wall.push_back(std::move(person));
    }
    // Runs before the wall is configured, so the provider answers null for people who left or
    // stopped showing video.
    std::erase_if(tiles_, [&](const auto &entry) { return !shown.contains(entry.first); });
    memberWall_->configure(wall);
}

void MeetingNativeMemberWallStageView::resizeEvent(QResizeEvent *)
{
    // With an inset of 8 and a dock strip of 80, for example, a stage 600 high leaves the wall
    // 512.
    const int inset = int(st_.inset);
    memberWall_->setGeometry(inset, inset, std::max(width() - 2 * inset, 0),
                             std::max(height() - inset - int(st_.dockStrip), 0));
}
