/*
 * Stacks the layers of one member card and switches it between a borrowed video view and the
 * avatar. configure takes over the person's state and the video view, setGeometry takes the avatar
 * size and corner radius, and both end in layOut, as does a resize, so positions are computed in
 * one place. The video view can be destroyed or moved to another card at any time, so its parent
 * is checked before the card lays it out or lets it go.
 */
#include "app/RoomViews/MeetingNativeMemberWallCellView.h"

#include "app/RoomViews/MeetingNativeAvatarView.h"
#include "app/RoomViews/MeetingNativeWallCardOverlayView.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/SpeakingMicBadgeView.h"
#include "app/Shared/Style/StylePainting.h"

#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

MeetingNativeMemberWallCellView::MeetingNativeMemberWallCellView(const MeetingWallCardStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , avatarSize_(st.initialAvatar)
    , cardCorner_(st.initialCorner)
{
    // Siblings created later are drawn above earlier ones, so this order is the stacking: fill,
    // video, avatar, overlay with the status row inside it, then the frame.
    fill_ = new PassThroughView({st_.fill, Qt::transparent, 0, cardCorner_}, this);
    videoContainer_ = new PassThroughView({st_.videoFill, Qt::transparent, 0, cardCorner_}, this);
    videoContainer_->hide();
    avatar_ = new MeetingNativeAvatarView(st_.initialAvatar, meetingAvatar, this);
    overlay_ = new MeetingNativeWallCardOverlayView(st_, this);
    statusRow_ = new QWidget(overlay_);
    auto *row = new QHBoxLayout(statusRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(st_.statusSpacing));
    nameLabel_ = new QLabel(statusRow_);
    nameLabel_->setTextFormat(Qt::PlainText);
    nameLabel_->setAlignment(Qt::AlignCenter);
    applyTextStyle(*nameLabel_, st_.name);
    micBadge_ = new SpeakingMicBadgeView(false, speakingBadge, statusRow_);
    handLabel_ = new QLabel(QStringLiteral("✋"), statusRow_);
    applyTextStyle(*handLabel_, st_.hand);
    handLabel_->hide();
    row->addWidget(nameLabel_, 0, Qt::AlignVCenter);
    row->addWidget(micBadge_, 0, Qt::AlignVCenter);
    row->addWidget(handLabel_, 0, Qt::AlignVCenter);
    frame_ = new PassThroughView({Qt::transparent, st_.frame, st_.frameWidth, cardCorner_}, this);
}

void MeetingNativeMemberWallCellView::configure(const MeetingNativeWallPerson &person, QWidget *video)
{
    // A card reused for another person must drop the previous person's video first; a first call
    // also lands here, with nothing to drop.
    if (!hostedIdentity_ || *hostedIdentity_ != person.identity)
        detachVideo();
    hostedIdentity_ = person.identity;
    if (video) {
        if (video->parentWidget() != videoContainer_)
            video->setParent(videoContainer_); // takes it from the card that held it
        video->setGeometry(videoContainer_->rect());
        // setParent hides a widget, so a view that was just moved in has to be shown again.
        video->show();
        hostedVideo_ = video;
    } else if (hostedVideo_ && hostedVideo_->parentWidget() == videoContainer_) {
        hostedVideo_->setParent(nullptr);
        hostedVideo_ = nullptr;
    }
    showsVideo_ = person.hasVideo && hostedVideo_;
    videoContainer_->setVisible(showsVideo_);
    avatar_->setVisible(!showsVideo_);
    avatar_->configure(person.identity, person.name);
    nameLabel_->setText(person.name);
    // The badge takes microphone on, the opposite of muted; an unknown state is passed on as
    // nullopt rather than as off.
    micBadge_->update(person.micMuted ? std::optional<bool>(!*person.micMuted) : std::nullopt, person.speaking);
    handLabel_->setVisible(person.handRaised);
    // Works on a copy of the current box, so the corner radius last set by setGeometry survives
    // the change of border.
    BoxStyle box = frame_->box();
    box.border = person.speaking ? st_.speakingFrame : st_.frame;
    box.borderWidth = person.speaking ? st_.speakingWidth : st_.frameWidth;
    frame_->setBox(box);
    layOut();
}

void MeetingNativeMemberWallCellView::setGeometry(double avatarSize, double corner)
{
    if (avatarSize != avatarSize_) {
        avatarSize_ = avatarSize;
        // The new size is compared with the size the avatar view has now, not with the last
        // request, so small steps cannot add up unnoticed. With an avatar of 64, a request for
        // 64.4 leaves its diameter alone.
        if (std::abs(avatarSize - avatar_->size()) > 0.5)
            avatar_->setDiameter(avatarSize);
    }
    if (corner != cardCorner_) {
        cardCorner_ = corner;
        for (PassThroughView *view : {fill_, videoContainer_, frame_}) {
            BoxStyle box = view->box();
            box.radius = corner;
            view->setBox(box);
        }
    }
    layOut();
}

void MeetingNativeMemberWallCellView::detachVideo()
{
    // If another card has already taken the view, it is only forgotten here; clearing its parent
    // would pull it out of that card.
    if (hostedVideo_ && hostedVideo_->parentWidget() == videoContainer_)
        hostedVideo_->setParent(nullptr);
    hostedVideo_ = nullptr;
}

const BoxStyle &MeetingNativeMemberWallCellView::frame() const
{
    return frame_->box();
}

QRect MeetingNativeMemberWallCellView::namePlate() const
{
    // The row is a child of the overlay, so its own position is in overlay coordinates and has to
    // be mapped to the card.
    return QRect(statusRow_->mapTo(this, QPoint(0, 0)), statusRow_->size());
}

void MeetingNativeMemberWallCellView::resizeEvent(QResizeEvent *)
{
    layOut();
}

void MeetingNativeMemberWallCellView::layOut()
{
    fill_->setGeometry(rect());
    videoContainer_->setGeometry(rect());
    if (showsVideo_ && hostedVideo_ && hostedVideo_->parentWidget() == videoContainer_)
        hostedVideo_->setGeometry(videoContainer_->rect());
    const int a = qRound(avatarSize_);
    avatar_->setGeometry((width() - a) / 2, (height() - a) / 2, a, a);
    const int overlayHeight = qRound(st_.overlayHeight);
    overlay_->setGeometry(0, height() - overlayHeight, width(), overlayHeight);
    const int inset = qRound(st_.statusMinInset);
    const QSize hint = statusRow_->sizeHint();
    // The row takes its natural width up to the card width less both insets, and never below zero.
    // With a card of 200 and insets of 8, a hint of 150 stays 150 and starts at 25, while a hint
    // of 250 is cut to 184.
    const int rowWidth = std::min(hint.width(), std::max(width() - 2 * inset, 0));
    statusRow_->setGeometry((width() - rowWidth) / 2,
                            overlayHeight / 2 + qRound(st_.statusBelowCentre) - hint.height() / 2, rowWidth,
                            hint.height());
    frame_->setGeometry(rect());
    frame_->raise();
}
