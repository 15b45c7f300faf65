#pragma once

#include "app/RoomViews/MeetingNativeWallPerson.h"
#include "app/RoomViews/MeetingRoomStyles.h"
#include "app/Shared/PassThroughViews.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class MeetingNativeAvatarView;
class MeetingNativeWallCardOverlayView;
class QLabel;
class QWidget;
class SpeakingMicBadgeView;

// One member card: the person's video view when the wall's owner hands one, else the avatar; the
// name line with microphone badge and raised hand over a dark gradient; a teal ring while the
// person speaks. The card holds a video view without owning it.
class MeetingNativeMemberWallCellView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingNativeMemberWallCellView(const MeetingWallCardStyle &st = meetingWallCard,
                                             QWidget *parent = nullptr);

    void configure(const MeetingNativeWallPerson &person, QWidget *video);
    void setGeometry(double avatarSize, double corner);
    using QWidget::setGeometry;
    // Lets go of the hosted video view: out of the container when it is there, forgotten always.
    void detachVideo();

    QWidget &videoContainer() const { return *videoContainer_; }
    MeetingNativeAvatarView &avatar() const { return *avatar_; }
    MeetingNativeWallCardOverlayView &overlay() const { return *overlay_; }
    QLabel &nameLabel() const { return *nameLabel_; }
    SpeakingMicBadgeView &micBadge() const { return *micBadge_; }
    QLabel &handLabel() const { return *handLabel_; }
    // The name line's plate (name, microphone, hand), in the card's coordinates.
    QRect namePlate() const;
    QWidget *hostedVideo() const { return hostedVideo_; }
    const std::optional<QString> &hostedIdentity() const { return hostedIdentity_; }
    bool showsVideo() const { return showsVideo_; }
    double cardCorner() const { return cardCorner_; }
    double avatarSize() const { return avatarSize_; }
    // The card's border now.
    const BoxStyle &frame() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();

    MeetingWallCardStyle st_;
    PassThroughView *fill_;
    PassThroughView *videoContainer_;
    MeetingNativeAvatarView *avatar_;
    MeetingNativeWallCardOverlayView *overlay_;
    QWidget *statusRow_;
    QLabel *nameLabel_;
    SpeakingMicBadgeView *micBadge_;
    QLabel *handLabel_;
    PassThroughView *frame_;
    double avatarSize_;
    QPointer<QWidget> hostedVideo_; // owned by the wall's owner; may go at any time
    std::optional<QString> hostedIdentity_;
    bool showsVideo_ = false;
    double cardCorner_;
};
