/*
 * Shows one participant as a stack of overlapping layers: a fill, then the video or an avatar
 * placeholder, the info pill and a border frame on top. configure() picks the layers from the
 * participant's state, passes a track on when it differs from the last one, and restyles fill and
 * frame. The layers are placed by hand in layOut(), which runs after construction, after
 * configure() and on resize.
 */
#include "app/RoomViews/MeetingNativeVideoTileView.h"

#include "app/RoomViews/MeetingNativeAvatarView.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/SpeakingMicBadgeView.h"
#include "app/Shared/Style/StylePainting.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

QLabel *makeLabel(QWidget *parent, const TextStyle &style, const QString &text = {})
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    applyTextStyle(*label, style);
    return label;
}

QString roleText(const QString &role)
{
    // Other roles give an empty text, which makes configure() hide the role label.
    if (role == QLatin1String("host"))
        return QStringLiteral("主持人");
    if (role == QLatin1String("admin"))
        return QStringLiteral("管理员");
    return {};
}

// The metadata entry "camOn" only when it is the Boolean true.
bool saysCamOn(const MeetingNativeParticipant &participant)
{
    const auto &metadata = participant.metadata;
    if (!metadata.is_object())
        return false;
    // The order of the tests matters: the entry is looked at once it is known to exist, and read
    // as a Boolean once known to be one. A number 1 or a string "true" therefore counts as false.
    const auto found = metadata.find("camOn");
    return found != metadata.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

MeetingNativeVideoTileView::MeetingNativeVideoTileView(const MeetingVideoTileStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
{
    // Siblings created later lie above earlier ones, so the order of creation here is the stacking
    // order.
    base_ = new PassThroughView(st_.tile, this);
    videoView_ = new livekit::VideoView(this);
    videoView_->setLayoutMode(livekit::VideoView::LayoutMode::Fill);
    videoView_->setMirrorMode(livekit::VideoView::MirrorMode::Auto);
    placeholder_ = new PassThroughView({st_.placeholder}, this);
    avatar_ = new MeetingNativeAvatarView(st_.avatar, meetingAvatar, placeholder_);
    standbyLabel_ = makeLabel(placeholder_, st_.standby, standbyText);
    standbyLabel_->hide();

    infoPill_ = new PassThroughView(st_.pill, this);
    auto *row = new QHBoxLayout(infoPill_);
    row->setContentsMargins(int(st_.pillPadding), 0, int(st_.pillPadding), 0);
    row->setSpacing(int(st_.pillSpacing));
    roleLabel_ = makeLabel(infoPill_, st_.role);
    nameLabel_ = makeLabel(infoPill_, st_.name);
    micBadge_ = new SpeakingMicBadgeView(false, speakingBadge, infoPill_);
    handLabel_ = makeLabel(infoPill_, st_.hand, QStringLiteral("✋"));
    handLabel_->hide();
    for (QWidget *w : {static_cast<QWidget *>(roleLabel_), static_cast<QWidget *>(nameLabel_),
                       static_cast<QWidget *>(micBadge_), static_cast<QWidget *>(handLabel_)})
        row->addWidget(w, 0, Qt::AlignVCenter);
    nameLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    frame_ = new PassThroughView({Qt::transparent, st_.frame, st_.frameWidth, st_.radius}, this);
    // The frame covers the whole tile, so mouse events have to pass it to reach what lies beneath.
    frame_->setAttribute(Qt::WA_TransparentForMouseEvents);
    videoView_->hide();
    layOut();
}

void MeetingNativeVideoTileView::configure(const MeetingNativeParticipant *participant, const QString &name,
                                           const QString &role, bool speaking,
                                           livekit::VideoView::MirrorMode mirrorMode, bool showsInfo)
{
    // Stays null without a participant, without a camera track or with the camera muted; these
    // three cases all lead to the placeholder.
    std::shared_ptr<livekit::VideoTrack> shown;
    if (participant && participant->cameraTrack && !participant->cameraMuted)
        shown = participant->cameraTrack;
    // Repeated calls with the same track leave the video view alone. Muting and unmuting the
    // camera counts as two hand-offs: one to null, one back to the track.
    if (shown != track_) {
        track_ = shown;
        videoView_->setTrack(shown);
        ++trackHandOffs_;
    }
    videoView_->setVisible(bool(shown));
    placeholder_->setVisible(!shown);
    // Standby means that the metadata says the camera is on while there is no picture to show.
    standbyLabel_->setVisible(participant && saysCamOn(*participant) && !shown);
    videoView_->setMirrorMode(mirrorMode);
    // Without a participant the avatar keeps what it was last given.
    if (participant)
        avatar_->configure(participant->identity, name);
    infoPill_->setVisible(showsInfo);
    roleLabel_->setText(roleText(role));
    roleLabel_->setVisible(!roleLabel_->text().isEmpty());
    nameLabel_->setText(name);
    // The badge gets no microphone state when the pill is hidden or there is no participant;
    // otherwise true stands for an open microphone.
    micBadge_->update(showsInfo && participant ? std::optional<bool>(!participant->micMuted) : std::nullopt, speaking);
    handLabel_->setVisible(participant && participant->handRaised());
    speaking_ = speaking;
    // Starts from the current box, so the frame's transparent fill survives and the video stays
    // visible through it.
    BoxStyle box = frame_->box();
    box.border = speaking ? InClassTokens::teal() : st_.frame;
    // Without the info pill the tile is bare: no border, even while speaking, and square corners.
    box.borderWidth = showsInfo ? (speaking ? st_.speakingWidth : st_.frameWidth) : 0;
    box.radius = showsInfo ? st_.radius : 0;
    frame_->setBox(box);
    // The fill takes the frame's radius so that its corners do not stick out past the border.
    BoxStyle fill = st_.tile;
    fill.radius = box.radius;
    base_->setBox(fill);
    // The role, name and hand may have changed the pill's preferred width, so it is placed again.
    layOut();
}

const BoxStyle &MeetingNativeVideoTileView::frame() const
{
    return frame_->box();
}

void MeetingNativeVideoTileView::resizeEvent(QResizeEvent *)
{
    layOut();
}

void MeetingNativeVideoTileView::layOut()
{
    const QRect all = rect();
    base_->setGeometry(all);
    videoView_->setGeometry(all);
    placeholder_->setGeometry(all);
    const int a = qRound(st_.avatar);
    avatar_->setGeometry((width() - a) / 2, (height() - a) / 2, a, a);
    // The label must take the size of its text before its width is used for centring.
    standbyLabel_->adjustSize();
    // QRect::bottom() is the last row inside the rectangle, hence the 1: an avatar at 60 with a
    // height of 60 has its bottom at 119, and the gap is counted from 120.
    standbyLabel_->move((width() - standbyLabel_->width()) / 2,
                        avatar_->geometry().bottom() + 1 + qRound(st_.standbyBelowAvatar));
    const int inset = qRound(st_.pillInset);
    const int pillHeight = qRound(st_.pillHeight);
    // The pill is as wide as its content but keeps the inset on both sides: content of 200 in a
    // tile of 150 with an inset of 8 gets 134. A tile narrower than both insets gives 0, not a
    // negative width.
    const int pillWidth = std::min(infoPill_->sizeHint().width(), std::max(width() - 2 * inset, 0));
    infoPill_->setGeometry(inset, height() - inset - pillHeight, pillWidth, pillHeight);
    frame_->setGeometry(all);
    frame_->raise();
}
