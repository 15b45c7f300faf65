/*
 * Builds a narrow column of grip, camera badge, count, avatars and expand button, and shows the
 * values handed to it. The constructor lays the column out with two avatars; update() then sets
 * the count, the camera dot and the initials, calling buildAvatars() when the number of avatars
 * changes. The camera dot stands outside the layout and follows the badge through an event filter.
 * A separate function gives an outline path with rounded left corners.
 */
#include "app/Shared/VideosCapsuleContentView.h"

#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/Style/StylePainting.h"
#include "app/Shared/VideosHeaderContentView.h"

#include <QEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Widget sizes and layout gaps are whole pixels; halves round away from zero, so 2.5 becomes 3.
int px(double length)
{
    return int(std::lround(length));
}
} // namespace

// Runs from the top right corner through the left side and back, leaving the right corners square.
// Qt measures arc angles counterclockwise from three o'clock, so 90 to 180 is the top left corner
// and 180 to 270 the bottom left. The radius must fit twice into the height, or the arcs overlap.
QPainterPath videosCapsuleOutline(const QRectF &box, double radius)
{
    const double r = radius;
    QPainterPath path;
    path.moveTo(box.right(), box.top());
    path.lineTo(box.left() + r, box.top());
    path.arcTo(QRectF(box.left(), box.top(), 2 * r, 2 * r), 90, 90);
    path.lineTo(box.left(), box.bottom() - r);
    path.arcTo(QRectF(box.left(), box.bottom() - 2 * r, 2 * r, 2 * r), 180, 90);
    path.lineTo(box.right(), box.bottom());
    path.closeSubpath();
    return path;
}

VideosCapsuleContentView::VideosCapsuleContentView(const VideosCapsuleStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , gripLabel_(new PassThroughTextField(QStringLiteral("⋮⋮"), this))
    , camBadge_(new PassThroughView(st.camBadge, this))
    , camIcon_(new PassThroughImageView(camBadge_))
    , camDot_(new PassThroughView(st.camDot, this))
    , countLabel_(new PassThroughTextField(QStringLiteral("1"), this))
    , avatarsStack_(new QVBoxLayout)
    , expandButton_(new IconOnlyButton(InClassIcon::chevronLeft, QStringLiteral("expand"), st.expandIcon, st.expandTint,
                                       iconOnlyButton, this))
{
    setFixedWidth(px(st_.width));
    applyTextStyle(*gripLabel_, st_.grip);
    applyTextStyle(*countLabel_, st_.count);
    countLabel_->setAlignment(Qt::AlignCenter);

    camBadge_->setFixedSize(px(st_.camBadgeSide), px(st_.camBadgeSide));
    camIcon_->setImage(inClassIconImage(InClassIcon::cam, st_.camIcon, st_.camIconTint));
    camIcon_->setContentTint(st_.camIconTint);
    auto *badgeCentre = new QVBoxLayout(camBadge_);
    badgeCentre->setContentsMargins(0, 0, 0, 0);
    badgeCentre->addWidget(camIcon_, 0, Qt::AlignCenter);
    camIcon_->setFixedSize(px(st_.camIcon), px(st_.camIcon));
    camDot_->setFixedSize(px(st_.camDotSide), px(st_.camDotSide));
    // The dot is a child of the capsule, not of the badge, so the badge can't clip it; these
    // events tell when to move it.
    camBadge_->installEventFilter(this);

    expandButton_->setFixedSize(px(st_.expandWidth), px(st_.expandHeight));
    expandButton_->setToolTip(VideosHeaderContentView::expandTip);
    connect(expandButton_, &QAbstractButton::clicked, this, [this] {
        // Tested at each click, so the callback may be set late or left empty.
        if (onExpand)
            onExpand();
    });

    avatarsStack_->setContentsMargins(0, 0, 0, 0);
    avatarsStack_->setSpacing(px(st_.avatarSpacing));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, px(st_.topInset), 0, px(st_.bottomInset));
    // The gaps differ, so each one is added by hand below.
    column->setSpacing(0);
    column->addWidget(gripLabel_, 0, Qt::AlignHCenter);
    column->addSpacing(px(st_.gripToBadge));
    column->addWidget(camBadge_, 0, Qt::AlignHCenter);
    column->addSpacing(px(st_.badgeToCount));
    column->addWidget(countLabel_, 0, Qt::AlignHCenter);
    column->addSpacing(px(st_.countToAvatars));
    column->addLayout(avatarsStack_);
    column->addSpacing(px(st_.avatarsToExpand));
    column->addWidget(expandButton_, 0, Qt::AlignHCenter);
    buildAvatars(2);
    camDot_->raise();
}

// Deleting a widget also takes it out of its parent and layout. At least one avatar is made, even
// for 0, and colours repeat after four, so the fifth looks like the first. New avatars have no
// text until update() fills them.
void VideosCapsuleContentView::buildAvatars(int count)
{
    for (PassThroughTextField *avatar : avatarViews_)
        delete avatar;
    avatarViews_.clear();
    for (int i = 0; i < std::max(count, 1); ++i) {
        auto *avatar = new PassThroughTextField(QString(), this);
        const std::size_t colour = std::size_t(i % 4);
        applyTextStyle(*avatar, {st_.avatar.size, st_.avatar.semibold, st_.avatarInks[colour]});
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setBox({st_.avatarFills[colour], st_.avatarBorder, 1, st_.avatarSide / 2});
        avatar->setFixedSize(px(st_.avatarSide), px(st_.avatarSide));
        avatarsStack_->addWidget(avatar, 0, Qt::AlignHCenter);
        avatarViews_.push_back(avatar);
    }
}

void VideosCapsuleContentView::update(int count, const QStringList &initials, bool camOn)
{
    countLabel_->setText(QString::number(count));
    camDot_->setVisible(camOn);
    // Without initials one blank avatar remains; a longer list is cut at maxAvatars, while the
    // count label still shows the full number.
    const int wanted = initials.isEmpty() ? 1 : std::min(int(initials.size()), maxAvatars);
    if (int(avatarViews_.size()) != wanted)
        buildAvatars(wanted);
    for (std::size_t i = 0; i < avatarViews_.size(); ++i)
        avatarViews_[i]->setText(i < std::size_t(initials.size()) ? initials[qsizetype(i)] : QString());
}

bool VideosCapsuleContentView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == camBadge_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeCamDot();
    return QWidget::eventFilter(watched, event);
}

void VideosCapsuleContentView::placeCamDot()
{
    // The dot overlaps the badge's lower right corner.
    const QRect badge = camBadge_->geometry();
    const int side = px(st_.camDotSide), outset = px(st_.camDotOutset);
    // With side 7 and outset 2, a 28 wide badge at x 15 ends at 43; the dot starts at 38 and ends
    // at 45, 2 past the edge.
    camDot_->move(badge.x() + badge.width() + outset - side, badge.y() + badge.height() + outset - side);
}
