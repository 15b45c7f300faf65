/*
 * Writes the two text lines of a member row and builds the row widget from one content snapshot.
 * The static line builders run while that snapshot is assembled from the participant and the
 * panel's model; the constructor then puts the finished strings into labels and chooses between
 * camera picture and avatar. That choice is made in the constructor alone, so a camera going on or
 * off later needs a new row. A left press on the row ends in onClick.
 */
#include "app/RoomViews/MeetingNativeMemberRowView.h"

#include "app/RoomViews/MeetingNativeAvatarView.h"
#include "app/RoomViews/MeetingNativeDeviceBadgeView.h"
#include "app/RoomViews/MeetingNativePanelBoxView.h"
#include "app/RoomViews/MeetingNativeSidePanelStyle.h"
#include "app/Shared/InClassIconView.h"
#include "app/Shared/Style/StylePainting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

// The marks are appended in a fixed order: a local host named Li with a raised hand reads "Li(我) ·
// 主持人 ✋". A role other than host or admin adds nothing.
QString MeetingNativeMemberRowContent::nameLine(const MeetingNativeParticipant &p, const QString &displayName,
                                                const QString &role)
{
    QString text = displayName;
    if (p.isLocal)
        text += QStringLiteral("(我)");
    if (role == QLatin1String("host"))
        text += QStringLiteral(" · 主持人");
    else if (role == QLatin1String("admin"))
        text += QStringLiteral(" · 管理员");
    if (p.handRaised())
        text += QStringLiteral(" ✋");
    return text;
}

QString MeetingNativeMemberRowContent::stateLine(const MeetingNativeParticipant &p, bool showsMediaState, bool speaking)
{
    // Without media state the line stays empty unless the hand is up.
    if (!showsMediaState)
        return p.handRaised() ? QStringLiteral("已举手") : QString();
    QStringList parts {p.micMuted ? QStringLiteral("已静音") : QStringLiteral("麦克风开")};
    // hasVideo also accepts the participant's camera flag without a live track, so the line can
    // say the camera is on while the row draws the avatar.
    if (hasVideo(p))
        parts << QStringLiteral("摄像头开");
    if (p.screenTrack)
        parts << QStringLiteral("共享中");
    if (speaking)
        parts << QStringLiteral("正在说话");
    return parts.join(QStringLiteral(" · "));
}

MeetingNativeMemberRowView::MeetingNativeMemberRowView(const MeetingNativeMemberRowContent &content, QWidget *parent)
    : QWidget(parent)
    , nameLabel_(new QLabel(content.nameText, this))
    , stateLabel_(new QLabel(content.stateText, this))
    , badge_(new MeetingNativeDeviceBadgeView(this))
    , more_(new InClassIconView(this))
{
    const auto &st = meetingSidePanel;
    setFixedHeight(int(st.rowHeight));
    auto *box = new MeetingNativePanelBoxView({MeetingNativeTheme::tile(), Qt::transparent, 0, st.mediaRadius}, this);
    box->setFixedSize(int(st.mediaBox), int(st.mediaBox));
    const MeetingNativeParticipant &p = content.participant;
    // cameraLive requires a track that is set and not muted, so setTrack below never receives
    // null. Exactly one of videoView_ and avatar_ is created; the other stays null.
    if (MeetingNativeMemberRowContent::cameraLive(p)) {
        videoView_ = new livekit::VideoView(box);
        videoView_->setGeometry(box->rect());
        videoView_->setLayoutMode(livekit::VideoView::LayoutMode::Fill);
        videoView_->setMirrorMode(content.mirrorMode);
        videoView_->setTrack(p.cameraTrack);
        track_ = p.cameraTrack;
    } else {
        avatar_ = new MeetingNativeAvatarView(st.mediaBox, meetingAvatar, box);
        avatar_->move(0, 0);
        avatar_->configure(p.identity, content.displayName);
    }

    for (QLabel *label : {nameLabel_, stateLabel_}) {
        // Plain text shows a name containing markup literally. With no text interaction the labels
        // let mouse presses through to the row, which onClick depends on.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        // Ignored width with a zero minimum lets a long name be squeezed into the column instead
        // of widening the row or pushing the more mark out.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(0);
    }
    applyTextStyle(*nameLabel_, {15, false, MeetingNativeTheme::text()});
    QFont nameFont = nameLabel_->font();
    nameFont.setWeight(QFont::Medium);
    nameLabel_->setFont(nameFont);
    applyTextStyle(*stateLabel_, {12, false, content.speaking ? InClassTokens::teal() : MeetingNativeTheme::dimText()});
    badge_->configure(content.badge);

    more_->setIcon(InClassIcon::more);
    more_->setTint(MeetingNativeTheme::dimText());
    more_->setIconSize(st.moreSize);
    more_->setFixedSize(int(st.moreSize), int(st.moreSize));
    // The mark's slot stays while it is hidden.
    QSizePolicy keep = more_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    more_->setSizePolicy(keep);
    more_->setVisible(content.showsMore);

    auto *stateRow = new QHBoxLayout;
    stateRow->setSpacing(6);
    stateRow->addWidget(stateLabel_, 1, Qt::AlignVCenter);
    stateRow->addWidget(badge_, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, int(st.nameTop), 0, 0);
    column->setSpacing(int(st.stateGap));
    column->addWidget(nameLabel_);
    column->addLayout(stateRow);
    // Takes the leftover height, so both lines stay at the top of the column.
    column->addStretch(1);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(int(st.mediaInset), 0, int(st.moreInset), 0);
    row->setSpacing(0);
    row->addWidget(box, 0, Qt::AlignVCenter);
    row->addSpacing(int(st.nameGap));
    row->addLayout(column, 1);
    row->addSpacing(int(st.moreGap));
    row->addWidget(more_, 0, Qt::AlignVCenter);
}

// A handled press returns without the base call, so it stays accepted and does not reach the
// parent. Other buttons, or a row with no callback, fall through to QWidget, which ignores the
// press and lets it travel up.
void MeetingNativeMemberRowView::mousePressEvent(QMouseEvent *event)
{
    if (onClick && event->button() == Qt::LeftButton) {
        onClick();
        return;
    }
    QWidget::mousePressEvent(event);
}
