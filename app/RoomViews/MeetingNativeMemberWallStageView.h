#pragma once

#include "app/RoomViews/MeetingRoomStyles.h"
#include "livekit/VideoView.h"
#include "sdk/MeetingNativeVirtualBackground.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class MeetingNativeMemberWallView;
class MeetingNativeRoomModel;
class MeetingNativeVideoTileView;

// The local preview is mirrored, but for the unified background, whose picture is already final.
livekit::VideoView::MirrorMode localPreviewMirrorMode(MeetingNativeVirtualBackground option);

// The meeting room's stage while nobody shares: the member wall above the dock strip, fed from
// the room model, with one live tile per person whose camera can be shown. A tile lives from the
// first configure that shows the camera to the first that does not, and moves between cards.
class MeetingNativeMemberWallStageView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingNativeMemberWallStageView(const MeetingStageWallStyle &st = meetingStageWall,
                                              QWidget *parent = nullptr);

    void configure(const MeetingNativeRoomModel &model);

    MeetingNativeMemberWallView &memberWall() const { return *memberWall_; }
    // The tiles by identity; the stage owns them.
    const std::map<QString, std::unique_ptr<MeetingNativeVideoTileView>> &tiles() const { return tiles_; }
    MeetingNativeVideoTileView *tile(const QString &identity) const;
    // The name plates of the cards on show, in the stage's coordinates.
    std::vector<QRect> namePlates() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    MeetingStageWallStyle st_;
    // Before the wall: tiles go first, out of the cards that host them.
    std::map<QString, std::unique_ptr<MeetingNativeVideoTileView>> tiles_;
    MeetingNativeMemberWallView *memberWall_;
};
