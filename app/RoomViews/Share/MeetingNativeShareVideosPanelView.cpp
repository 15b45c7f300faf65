/*
 * Turns the room model's camera participants into either a card of video tiles or a narrow
 * capsule, and paints the rounded glass background behind them. configure describes what would be
 * seen in a signature string and returns early when nothing changed; otherwise it fills the
 * widgets, after which layOut places those of the current form. Press, move and release share the
 * drag state, so a release without a drag counts as a click. The form changes only in configure:
 * toggle merely passes the wish on.
 */
#include "app/RoomViews/Share/MeetingNativeShareVideosPanelView.h"

#include "app/Meeting/MeetingNativeLogic.h"
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/RoomViews/MeetingNativeAvatarView.h"
#include "app/RoomViews/MeetingNativeLabel.h"
#include "app/RoomViews/MeetingNativeMemberWallStageView.h"
#include "app/RoomViews/MeetingNativeTheme.h"
#include "app/RoomViews/MeetingNativeVideoTileView.h"
#include "app/Shared/InClassIconView.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/Style/InClassTokens.h"
#include "app/Shared/VideosCapsuleContentView.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int avatarSize = 34;

// The parent owns the returned view. It lets mouse events through, so a press on an icon reaches
// the widget beneath it.
InClassIconView *glyph(InClassIcon icon, double size, const QColor &color, QWidget *parent)
{
    auto *view = new InClassIconView(parent);
    view->setIcon(icon);
    view->setIconSize(size);
    view->setTint(color);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    return view;
}

// Gives configure a text for the local mirror mode to put into the signature. The empty string
// after the switch is for a value outside the three enumerators.
QString mirrorName(livekit::VideoView::MirrorMode mode)
{
    switch (mode) {
    case livekit::VideoView::MirrorMode::Auto:
        return QStringLiteral("auto");
    case livekit::VideoView::MirrorMode::Off:
        return QStringLiteral("off");
    case livekit::VideoView::MirrorMode::Mirror:
        return QStringLiteral("mirror");
    }
    return {};
}

} // namespace

// camDot_ is built as a child of camBadge_, so the badge has to stay declared before the dot in
// the class: members are initialised in order of declaration.
MeetingNativeShareVideosPanelView::MeetingNativeShareVideosPanelView(QWidget *parent)
    : QWidget(parent)
    , headerLabel_(
          meetingNativeLabel(QStringLiteral("互动视频"), 13, QFont::Medium, MeetingNativeTheme::stageText(), this))
    , countLabel_(meetingNativeLabel(QString(), 12, QFont::Normal, MeetingNativeTheme::stageMuted(), this))
    , collapseButton_(new QToolButton(this))
    , gripImage_(glyph(InClassIcon::grip, 11, QColor(0x6F, 0x87, 0x98), this))
    , camBadge_(new PassThroughView(
          {withAlpha(InClassTokens::teal(), 0.16), withAlpha(InClassTokens::tealBright(), 0.24), 1, 9}, this))
    , camDot_(new PassThroughView({InClassTokens::success(), InClassTokens::stageTop(), 2, 3.5}, camBadge_))
    , capsuleCount_(meetingNativeLabel(QString(), 11, QFont::DemiBold, MeetingNativeTheme::stageMuted(), this))
    , expandPill_(new PassThroughView({withAlpha(QColor(Qt::white), 0.06), Qt::transparent, 0, 7}, this))
{
    auto *camGlyph = glyph(InClassIcon::cam, 14, QColor(0x6A, 0xC9, 0xF7), camBadge_);
    camGlyph->setGeometry(0, 0, 28, 28);
    // The glyph is created after camDot_ and would be stacked over it; lowering it keeps the dot
    // in front.
    camGlyph->lower();
    glyph(InClassIcon::chevronLeft, 12, QColor(0xAF, 0xC7, 0xD4), expandPill_)->setGeometry(7, 5, 12, 12);
    capsuleCount_->setAlignment(Qt::AlignCenter);
    collapseButton_->setAutoRaise(true);
    collapseButton_->setIcon(
        QIcon(QPixmap::fromImage(inClassIconImage(InClassIcon::chevronRight, 12, MeetingNativeTheme::stageMuted())
                                     .toImage(devicePixelRatioF()))));
    collapseButton_->setIconSize(QSize(12, 12));
    collapseButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(collapseButton_, &QToolButton::clicked, this, &MeetingNativeShareVideosPanelView::toggle);
    // expanded_ starts out true, so the capsule's parts begin hidden. The cast gives the braced
    // list one element type, since capsuleCount_ is a QLabel pointer.
    for (QWidget *capsulePart : {gripImage_, camBadge_, static_cast<QWidget *>(capsuleCount_), expandPill_})
        capsulePart->hide();
    layOut();
}

MeetingNativeShareVideosPanelView::~MeetingNativeShareVideosPanelView() = default;

int MeetingNativeShareVideosPanelView::expandedHeight(int tiles)
{
    // The 38 is headerHeight + tileGap, where layoutExpanded puts its first tile, and the 8 is the
    // margin at the foot; the three must change together. Two tiles give 38 + 282 + 6 + 8 = 334.
    // Zero counts as one tile, 187, so an empty card keeps its shape.
    const int c = std::clamp(tiles, 1, maxTiles);
    return 38 + c * tileHeight + (c - 1) * tileGap + 8;
}

void MeetingNativeShareVideosPanelView::configure(const MeetingNativeRoomModel &model, bool expanded)
{
    const auto &roster = model.roster();
    std::vector<MeetingNativeParticipant> people = roster.cameraParticipants();
    // The labels, tiles and avatars below all work from this shortened list, so tileCount_ never
    // exceeds maxTiles.
    if (people.size() > std::size_t(maxTiles))
        people.resize(maxTiles);
    const auto localMirror = localPreviewMirrorMode(model.virtualBackground());

    std::vector<MeetingNativeLogic::ShareVideosPanel::Person> persons;
    persons.reserve(people.size());
    // Keeps the order of people, so persons[i] describes people[i] further down. The track id is
    // the track object's address in hex, or "-" without a track, so a track object at another
    // address gives a different id even if the other fields stay the same.
    for (const MeetingNativeParticipant &p : people)
        persons.push_back({
            .identity = p.identity,
            .name = roster.displayName(p),
            .role = roster.roleOf(p),
            .micMuted = p.micMuted,
            .handRaised = p.handRaised(),
            .speaking = roster.speakers().contains(p.identity),
            .camOn = p.camOn(),
            .standby = p.standby(),
            .cameraMuted = p.cameraMuted,
            .hasRenderableCamera = p.cameraTrack && !p.cameraMuted,
            .trackID = p.cameraTrack ? QString::number(quintptr(p.cameraTrack.get()), 16) : QStringLiteral("-"),
        });
    QString signature = MeetingNativeLogic::ShareVideosPanel::signature(expanded, mirrorName(localMirror), persons);
    // configured_ lets the first call through whatever the signature says. Later calls that bring
    // nothing new stop here, before any widget is touched; without this, every call would delete
    // and rebuild the capsule's avatars.
    if (configured_ && signature == lastSignature_ && expanded == expanded_)
        return;
    configured_ = true;
    ++applied_;
    lastSignature_ = std::move(signature);
    expanded_ = expanded;
    tileCount_ = int(people.size());

    // With no camera the card's header shows no number, while the capsule shows 0.
    countLabel_->setText(people.empty() ? QString() : QString::number(people.size()));
    capsuleCount_->setText(QString::number(people.size()));
    for (QWidget *part : {static_cast<QWidget *>(headerLabel_), static_cast<QWidget *>(countLabel_),
                          static_cast<QWidget *>(collapseButton_)})
        part->setVisible(expanded);
    for (QWidget *part : {gripImage_, camBadge_, static_cast<QWidget *>(capsuleCount_), expandPill_})
        part->setVisible(!expanded);

    if (expanded) {
        hideAvatars();
        // Tiles are kept for reuse and the list only grows. Going from three cameras to one leaves
        // three tiles, two of them hidden.
        while (tiles_.size() < people.size()) {
            auto *tile = new MeetingNativeVideoTileView(meetingVideoTile, this);
            // Presses on a tile go to the panel, so the card can be clicked or dragged by its
            // tiles too.
            tile->setAttribute(Qt::WA_TransparentForMouseEvents);
            tiles_.push_back(tile);
        }
        for (std::size_t i = 0; i < tiles_.size(); ++i) {
            if (i >= people.size()) {
                tiles_[i]->hide();
                continue;
            }
            const MeetingNativeParticipant &p = people[i];
            // Only the local participant's picture follows the local preview's mirror mode; the
            // others use Auto.
            tiles_[i]->configure(&p, persons[i].name, persons[i].role, persons[i].speaking,
                                 p.isLocal ? localMirror : livekit::VideoView::MirrorMode::Auto, true);
            tiles_[i]->show();
        }
    } else {
        for (MeetingNativeVideoTileView *tile : tiles_)
            tile->hide();
        // The avatars are made anew in each applied pass, so the old ones must go first or they
        // would pile up.
        hideAvatars();
        // At most two avatars: 0 cameras give 0, 1 gives 1, and 2 to 4 give 2.
        const std::size_t shown = tileCount_ < 2 ? std::min<std::size_t>(people.size(), 1) : 2;
        for (std::size_t i = 0; i < shown; ++i) {
            auto *avatar = new MeetingNativeAvatarView(avatarSize, meetingAvatar, this);
            avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
            avatar->configure(people[i].identity, persons[i].name);
            avatar->show();
            avatars_.push_back(avatar);
        }
    }
    // Has to come after the showing and hiding above, because layoutExpanded skips hidden tiles.
    // The repaint is asked for separately, as the outline depends on the form even when the size
    // stays the same.
    layOut();
    update();
}

void MeetingNativeShareVideosPanelView::hideAvatars()
{
    // Deleting a child also takes it out of the panel's child list. The vector must be emptied
    // along with it, since layoutCapsule goes through these pointers.
    for (MeetingNativeAvatarView *avatar : avatars_)
        delete avatar;
    avatars_.clear();
}

void MeetingNativeShareVideosPanelView::toggle()
{
    // expanded_ is left as it is; without a callback a click has no effect.
    if (onToggle)
        onToggle(!expanded_);
}

void MeetingNativeShareVideosPanelView::layOut()
{
    const int w = width();
    // The labels are sized before anything is placed by them. QRect::right() is one less than x +
    // width, hence the + 1: a header 52 wide at x = 10 ends at 62, and the count starts 4 further
    // on, at 66.
    headerLabel_->adjustSize();
    headerLabel_->move(10, 9);
    countLabel_->adjustSize();
    countLabel_->move(headerLabel_->geometry().right() + 1 + 4,
                      headerLabel_->y() + (headerLabel_->height() - countLabel_->height()) / 2);
    collapseButton_->setGeometry(w - 6 - 22, headerLabel_->y() + (headerLabel_->height() - 22) / 2, 22, 22);
    if (expanded_)
        layoutExpanded();
    else
        layoutCapsule();
}

// Top-left coordinates: the first tile sits under the 32-point header and 6 points of gap.
void MeetingNativeShareVideosPanelView::layoutExpanded()
{
    int y = headerHeight + tileGap;
    for (MeetingNativeVideoTileView *tile : tiles_) {
        // isHidden tells whether the tile itself was hidden, so the layout also works while the
        // panel is not yet on screen; isVisible would be false then.
        if (tile->isHidden())
            continue;
        tile->setGeometry(8, y, tileWidth, tileHeight);
        y += tileHeight + tileGap;
    }
}

// Top-left coordinates, from the top: grip, badge, count, avatars; the pill 7 points off the bottom.
void MeetingNativeShareVideosPanelView::layoutCapsule()
{
    // At 58 × 216 the grip starts at y = 8, the badge at 25, the count at 56, the avatars at 74
    // and 112, and the pill at 187. The second avatar ends at 146, clear of the pill.
    const int w = width(), h = height();
    gripImage_->setGeometry((w - 11) / 2, 8, 11, 11);
    camBadge_->setGeometry((w - 28) / 2, 8 + 11 + 6, 28, 28);
    // In the coordinates of the badge, its parent: the dot ends flush with the badge's bottom
    // edge.
    camDot_->setGeometry(19, 28 - 7, 7, 7);
    const int countTop = camBadge_->geometry().bottom() + 1 + 3;
    capsuleCount_->setGeometry(0, countTop, w, 12);
    int y = countTop + 12 + 6;
    for (MeetingNativeAvatarView *avatar : avatars_) {
        avatar->setGeometry((w - avatarSize) / 2, y, avatarSize, avatarSize);
        y += avatarSize + 4;
    }
    expandPill_->setGeometry((w - 26) / 2, h - 7 - 22, 26, 22);
}

void MeetingNativeShareVideosPanelView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on its path, so the inset of half a pixel keeps the whole border
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    // Until the first configure the panel is a plain rounded box of radius 22; after it the card
    // uses 18 and the capsule its own outline.
    if (!configured_ || expanded_) {
        const double radius = configured_ ? 18 : 22;
        path.addRoundedRect(box, radius, radius);
    } else {
        path = videosCapsuleOutline(box, 22);
    }
    painter.fillPath(path, InClassTokens::glass());
    painter.setPen(QPen(InClassTokens::glassBorder(), 1));
    painter.drawPath(path);
}

void MeetingNativeShareVideosPanelView::resizeEvent(QResizeEvent *)
{
    layOut();
}

void MeetingNativeShareVideosPanelView::mousePressEvent(QMouseEvent *event)
{
    // Kept in the parent's coordinates, because the panel's own coordinates shift with it as it
    // moves.
    lastMouseDown_ = mapToParent(event->position().toPoint());
    lastScreenPoint_ = event->globalPosition().toPoint();
    dragged_ = false;
    initialFrame_ = geometry();
}

void MeetingNativeShareVideosPanelView::mouseMoveEvent(QMouseEvent *event)
{
    if (!lastMouseDown_)
        return;
    // A distance of exactly 4 on either axis is still a click; 5 starts a drag.
    const auto beyondSlop = [](QPoint delta) {
        return std::abs(delta.x()) > dragSlop || std::abs(delta.y()) > dragSlop;
    };
    if (onDragDelta) {
        // Each report is the step since the last one. Until the slop is passed lastScreenPoint_
        // stays at the press, so the first report carries the whole way: pressed at x = 100, a
        // move to 103 reports nothing, 106 reports 6 and 108 reports 2.
        const QPoint screen = event->globalPosition().toPoint();
        const QPoint delta = screen - *lastScreenPoint_;
        if (!dragged_) {
            if (!beyondSlop(delta))
                return;
            dragged_ = true;
        }
        lastScreenPoint_ = screen;
        onDragDelta(delta);
        return;
    }
    // Here the distance is the total since the press and is added to the frame saved then, so no
    // error builds up. Once dragged_ is set, the panel follows even back to within the slop of its
    // start.
    const QPoint delta = mapToParent(event->position().toPoint()) - *lastMouseDown_;
    if (beyondSlop(delta))
        dragged_ = true;
    if (!dragged_)
        return;
    move(initialFrame_.topLeft() + delta);
    if (onMoved)
        onMoved(pos());
}

void MeetingNativeShareVideosPanelView::mouseReleaseEvent(QMouseEvent *)
{
    // dragged_ is cleared only by the next press. Resetting the two points makes mouseMoveEvent
    // ignore moves until then.
    if (!dragged_)
        toggle();
    lastMouseDown_.reset();
    lastScreenPoint_.reset();
}
