/*
 * Holds the zoom, the pan offset and the visibility of a stage's parts, and positions them by
 * hand. The owner pushes state in through configure, setStageChrome or installExternalContent, and
 * clicks go back out through the public callbacks. Pinches, double clicks and the zoom button
 * change the zoom, drags change the offset, and both end in applyTransform, the one place that
 * limits the offset and sizes the zoomed picture. The videos panel and the title and tool row have
 * their own layout passes, which run again on resize because no Qt layout manages the stage
 * itself.
 */
#include "app/RoomViews/Share/MeetingNativeShareStageView.h"

#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/RoomViews/MeetingNativeActionButton.h"
#include "app/RoomViews/MeetingNativeCircleIconButton.h"
#include "app/RoomViews/MeetingNativeLabel.h"
#include "app/RoomViews/MeetingNativeTheme.h"
#include "app/RoomViews/Share/MeetingNativeShareVideosPanelView.h"
#include "app/Shared/InClassIconView.h"
#include "app/Shared/PassThroughViews.h"
#include "livekit/VideoView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QColor pillFill = QColor::fromRgbF(0, 0, 0, 0.55);

// A flat button whose size is its title's plus the margins, fixed at creation.
MeetingNativeActionButton *titledButton(const QString &title, int pixelSize, const QColor &background, double radius,
                                        int marginX, int marginY, QWidget *parent)
{
    auto *button = new MeetingNativeActionButton(meetingActionButton, parent);
    QFont font = button->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    button->setText(title);
    button->setTextColor(Qt::white);
    button->normalBackground = background;
    button->applyNormalBackground();
    button->setCornerRadius(radius);
    // The margins passed in are totals for both sides: the stop button's 36 and 18 become 18 and
    // 9.
    button->setMargins(marginX / 2.0, marginY / 2.0);
    // Measured only now, since the size hint depends on the font, text and margins set above.
    button->setFixedSize(button->sizeHint());
    return button;
}

// The whole picture, letterboxed: the video view never crops a shared screen.
QWidget *filling(QWidget *parent)
{
    auto *host = new QWidget(parent);
    // This also keeps mouse events from everything inside the host, so presses on the picture
    // reach the stage and can pan it.
    host->setAttribute(Qt::WA_TransparentForMouseEvents);
    return host;
}

} // namespace

// Members are initialised in the order the header declares them, and some are parents of later
// ones (canvas host, zoom host, video view; title pill, label), so those declarations must keep
// their order. Creation order is also the stacking order of siblings: canvas at the bottom, then
// placeholder, pill, tools and panel.
MeetingNativeShareStageView::MeetingNativeShareStageView(QWidget *parent)
    : QWidget(parent)
    , canvasHost_(filling(this))
    , zoomHost_(filling(canvasHost_))
    , videoView_(new livekit::VideoView(zoomHost_))
    , localPlaceholder_(new QWidget(this))
    , titlePill_(new PassThroughView({pillFill, Qt::transparent, 0, 12}, this))
    , sharingLabel_(meetingNativeLabel(QString(), 14, QFont::Medium, Qt::white, titlePill_))
    , tools_(new QWidget(this))
    , videosPanel_(new MeetingNativeShareVideosPanelView(this))
{
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, MeetingNativeTheme::stage());
    setPalette(palette);
    videoView_->setLayoutMode(livekit::VideoView::LayoutMode::Fit);
    videoView_->setMirrorMode(livekit::VideoView::MirrorMode::Off);
    videoView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    videoView_->hide();
    buildLocalPlaceholder();
    buildTopChrome();
    buildTools();

    videosPanel_->setGeometry(0, 14, MeetingNativeShareVideosPanelView::capsuleWidth,
                              MeetingNativeShareVideosPanelView::capsuleHeight);
    videosPanel_->raise();
    // The callbacks hold the stage through a QPointer, which turns null once the stage is
    // destroyed, so a late call returns without touching it.
    const QPointer<MeetingNativeShareStageView> self(this);
    videosPanel_->onToggle = [self](bool expanded) {
        if (!self)
            return;
        self->shareVideosExpanded_ = expanded;
        if (self->onShareVideosExpandedChanged)
            self->onShareVideosExpandedChanged(expanded);
        self->layoutVideosPanel(true);
    };
    videosPanel_->onMoved = [self](QPoint origin) {
        // Stored as reported; layoutVideosPanel applies the limits each time it places the panel,
        // so a later resize can still honour the chosen spot.
        if (self)
            self->videosPanelOrigin_ = origin;
    };
}

MeetingNativeShareStageView::~MeetingNativeShareStageView() = default;

void MeetingNativeShareStageView::buildLocalPlaceholder()
{
    localPlaceholder_->hide();
    localPlaceholder_->setAutoFillBackground(true);
    QPalette palette = localPlaceholder_->palette();
    palette.setColor(QPalette::Window, MeetingNativeTheme::stage());
    localPlaceholder_->setPalette(palette);
    auto *column = new QVBoxLayout(localPlaceholder_);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(10);
    auto *icon = new InClassIconView(localPlaceholder_);
    icon->setIcon(InClassIcon::share);
    icon->setIconSize(42);
    icon->setTint(MeetingNativeTheme::accent());
    icon->setFixedSize(42, 42);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(meetingNativeLabel(QStringLiteral("你正在共享屏幕"), 19, QFont::DemiBold,
                                         MeetingNativeTheme::stageText(), localPlaceholder_),
                      0, Qt::AlignHCenter);
    auto *hint = meetingNativeLabel(QStringLiteral("共享期间请勿在本机显示敏感内容"), 14, QFont::Normal,
                                    QColor::fromRgbF(1, 1, 1, 0.6), localPlaceholder_);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    // Adds to the column's own spacing of 10, giving 16 between hint and button.
    column->addSpacing(16 - 10);
    stopButton_ =
        titledButton(QStringLiteral("停止共享"), 16, MeetingNativeTheme::danger(), 15, 36, 18, localPlaceholder_);
    const QPointer<MeetingNativeShareStageView> self(this);
    // Only reports the click: the placeholder stays until configure gets a model that is no longer
    // sharing locally.
    stopButton_->onClick = [self] {
        if (self && self->onStopShare)
            self->onStopShare();
    };
    column->addWidget(stopButton_, 0, Qt::AlignHCenter);
}

void MeetingNativeShareStageView::buildTopChrome()
{
    titlePill_->setFixedHeight(28);
}

void MeetingNativeShareStageView::buildTools()
{
    toolsRow_ = new QHBoxLayout(tools_);
    toolsRow_->setContentsMargins(0, 0, 0, 0);
    toolsRow_->setSpacing(8);
    const QPointer<MeetingNativeShareStageView> self(this);
    // The button's size stays the one measured for "100%". It shows only above 1.01 and zoom ends
    // at 5, so its visible texts run from 101% to 500%, three digits as well.
    zoomButton_ = titledButton(QStringLiteral("100%"), 13, pillFill, 13, 18, 12, tools_);
    zoomButton_->hide();
    zoomButton_->onClick = [self] {
        if (self)
            self->resetZoom();
    };
    focusChatButton_ =
        new MeetingNativeCircleIconButton(InClassIcon::chat, 32, Qt::white, pillFill, meetingCircleIconButton, tools_);
    focusChatButton_->onClick = [self] {
        if (!self)
            return;
        // Flips the local copy at once; the next configure overwrites it with the owner's value,
        // so the owner has to record the toggle.
        self->focusChat_ = !self->focusChat_;
        if (self->onToggleFocusChat)
            self->onToggleFocusChat();
        self->refreshTools();
    };
    fullscreenButton_ = new MeetingNativeCircleIconButton(InClassIcon::fullscreen, 32, Qt::white, pillFill,
                                                          meetingCircleIconButton, tools_);
    fullscreenButton_->onClick = [self] {
        if (self && self->onToggleFullscreen)
            self->onToggleFullscreen();
    };
    toolsRow_->addWidget(zoomButton_, 0, Qt::AlignVCenter);
    toolsRow_->addWidget(focusChatButton_, 0, Qt::AlignVCenter);
    toolsRow_->addWidget(fullscreenButton_, 0, Qt::AlignVCenter);
}

void MeetingNativeShareStageView::configure(const MeetingNativeRoomModel &model, bool fullscreenNow, bool focusChatNow)
{
    fullscreen = fullscreenNow;
    focusChat_ = focusChatNow;
    localSharing_ = model.localSharing();
    // Another share starts unzoomed and with the panel back in its default corner, while repeated
    // calls for the same share keep the viewer's zoom, pan and panel position. The flag forces the
    // first call through, when the stored identity is still empty and could equal that of a model
    // without a share.
    if (!configured_ || model.activeScreenIdentity() != lastShareIdentity_) {
        configured_ = true;
        lastShareIdentity_ = model.activeScreenIdentity();
        zoom_ = 1;
        offset_ = {};
        applyTransform();
        refreshTools();
        videosPanelOrigin_.reset();
    }
    localPlaceholder_->setVisible(localSharing_);
    const std::shared_ptr<livekit::VideoTrack> &track = model.activeScreenTrack();
    // The same track object is not handed over twice, so configure can run for unrelated changes
    // without disturbing the picture.
    if (track != videoView_->track())
        videoView_->setTrack(track);
    hasScreen_ = bool(track);
    videoView_->setVisible(hasScreen_);
    canvasHost_->setVisible(!localSharing_);
    titlePill_->setVisible(!localSharing_ && hasScreen_);
    const QString name = model.activeScreenName().isEmpty() ? QStringLiteral("参会人") : model.activeScreenName();
    sharingLabel_->setText(name + QStringLiteral(" 正在共享"));
    tools_->setVisible(!localSharing_ && toolsEnabled_);

    const auto cameras = model.roster().cameraParticipants();
    if (cameras.empty()) {
        videosPanel_->hide();
    } else {
        // The model's value replaces the one set by the panel's toggle, so an owner that ignores
        // onShareVideosExpandedChanged sees the panel revert here.
        shareVideosExpanded_ = model.shareVideosExpanded();
        videosPanel_->configure(model, shareVideosExpanded_);
        // Must come before the layout call, which skips a hidden panel.
        videosPanel_->setVisible(videosPanelEnabled_);
        layoutVideosPanel(false);
    }
    refreshTools();
    layoutChrome();
}

// The two flags are kept, and configure and refreshTools respect them later. Without a title the
// pill is hidden and its old text stays; a panel without tiles remains hidden even when videos are
// wanted.
void MeetingNativeShareStageView::setStageChrome(const std::optional<QString> &title, bool showsTools, bool showsVideos)
{
    toolsEnabled_ = showsTools;
    videosPanelEnabled_ = showsVideos;
    titlePill_->setVisible(title && !localSharing_);
    if (title)
        sharingLabel_->setText(*title);
    tools_->setVisible(showsTools && !localSharing_);
    videosPanel_->setVisible(showsVideos && videosPanel_->tileCount() > 0);
    layoutChrome();
}

void MeetingNativeShareStageView::installExternalContent(QWidget *content, bool stageZoom)
{
    if (content == externalContent_) {
        stageZoomEnabled_ = stageZoom;
        return;
    }
    // The previous content is detached, not deleted, so it no longer goes down with the stage and
    // its lifetime is the caller's matter again. Content still installed is a child of the zoom
    // host and is destroyed with it.
    if (externalContent_)
        externalContent_->setParent(nullptr);
    externalContent_ = content;
    stageZoomEnabled_ = stageZoom;
    // The stage's own parts stay hidden, also when null content merely removes the old one, until
    // a later call shows them again.
    for (QWidget *part : {static_cast<QWidget *>(videoView_), localPlaceholder_, titlePill_, tools_,
                          static_cast<QWidget *>(videosPanel_)})
        part->hide();
    if (content) {
        content->setParent(zoomHost_);
        content->setGeometry(zoomHost_->rect());
        // Needed because setParent hides a widget.
        content->show();
    }
    applyTransform();
}

// Brings the row in line with the zoom and the full-screen flag. It ends in layoutChrome because
// showing or hiding the zoom button changes the row's width, and the row is aligned to the right
// edge.
void MeetingNativeShareStageView::refreshTools()
{
    tools_->setVisible(toolsEnabled_ && !localSharing_);
    zoomButton_->setVisible(stageZoomEnabled_ && zoom_ > unzoomed);
    zoomButton_->setText(QString::number(std::lround(zoom_ * 100)) + QLatin1Char('%'));
    setFullscreenGlyph();
    layoutChrome();
}

void MeetingNativeShareStageView::setFullscreenGlyph()
{
    // Follows the public flag, which a click does not change here: after setting it directly, call
    // refreshTools to update the glyph.
    fullscreenButton_->setGlyph(
        inClassIconImage(fullscreen ? InClassIcon::close : InClassIcon::fullscreen, 15, Qt::white));
}

void MeetingNativeShareStageView::magnify(double magnification)
{
    if (!stageZoomEnabled_)
        return;
    // Each delta scales the current zoom, so 0.1 takes 2 to 2.2. A result up to 1.01 snaps to
    // exactly 1 and drops the pan, so pinching out ends on the whole, centred picture.
    zoom_ = std::clamp(zoom_ * (1 + magnification), minZoom, maxZoom);
    if (zoom_ <= unzoomed) {
        zoom_ = 1;
        offset_ = {};
    }
    applyTransform();
    refreshTools();
}

void MeetingNativeShareStageView::resetZoom()
{
    zoom_ = 1;
    offset_ = {};
    applyTransform();
    refreshTools();
}

// The zoom host is the canvas scaled about its centre and moved by the offset; the offset is kept
// within the limits where the zoomed picture's edge meets the stage's.
void MeetingNativeShareStageView::applyTransform()
{
    const QSizeF size = canvasHost_->size();
    // Without stage zoom the picture just fills the canvas, whatever zoom and offset are stored.
    if (!stageZoomEnabled_) {
        zoomHost_->setGeometry(canvasHost_->rect());
    } else {
        const double s = std::clamp(zoom_, minZoom, maxZoom);
        // Half of what overhangs the canvas on each axis. For an 800 x 600 canvas at zoom 2 the
        // limits are 400 and 300; the origin is then -400 plus the x offset, so 400 puts the left
        // edges together and -400 the right ones. At zoom 1 both limits are 0, which centres the
        // picture.
        const double maxX = std::max(size.width() * (s - 1) * 0.5, 0.0);
        const double maxY = std::max(size.height() * (s - 1) * 0.5, 0.0);
        offset_ = {std::clamp(offset_.x(), -maxX, maxX), std::clamp(offset_.y(), -maxY, maxY)};
        const QSizeF scaled = size * s;
        const QPointF origin((size.width() - scaled.width()) / 2 + offset_.x(),
                             (size.height() - scaled.height()) / 2 + offset_.y());
        zoomHost_->setGeometry(QRectF(origin, scaled).toRect());
    }
    // The zoom host has no layout, so its children are resized along with it here.
    videoView_->setGeometry(zoomHost_->rect());
    if (externalContent_)
        externalContent_->setGeometry(zoomHost_->rect());
}

void MeetingNativeShareStageView::layoutVideosPanel(bool animated)
{
    // isHidden reports an explicit hide, so a panel whose stage is not on screen yet is still
    // placed.
    if (!videosPanelEnabled_ || videosPanel_->isHidden())
        return;
    const QSize size =
        videosPanel_->expanded()
            ? QSize(MeetingNativeShareVideosPanelView::expandedWidth,
                    MeetingNativeShareVideosPanelView::expandedHeight(videosPanel_->tileCount()))
            : QSize(MeetingNativeShareVideosPanelView::capsuleWidth, MeetingNativeShareVideosPanelView::capsuleHeight);
    // Until the panel is moved, its place is worked out from the current size, so it keeps 14 from
    // the right and bottom edges whether expanded or not.
    const QPoint origin = videosPanelOrigin_.value_or(
        QPoint(width() - size.width() - panelMargin, height() - size.height() - panelMargin));
    // Keeps 8 to the edges. On a stage too small for the panel the inner maximum becomes 8, so the
    // top left corner stays in view and the rest overflows.
    const QPoint clamped(
        std::min(std::max(origin.x(), panelInset), std::max(width() - size.width() - panelInset, panelInset)),
        std::min(std::max(origin.y(), panelInset), std::max(height() - size.height() - panelInset, panelInset)));
    QRect frame(clamped, size);
    if (dock_) {
        const QRect dock(width() / 2 - dock_->width() / 2, height() - 10 - dock_->height(), dock_->width(),
                         dock_->height());
        // In a stage 800 high, a dock 60 high has its top at 730, so a panel 100 high that meets
        // it moves to 622 and ends 8 above it. Only this frame changes, not the stored origin, so
        // the panel returns to its place when the dock goes.
        if (frame.intersects(dock.adjusted(-8, -8, 8, 8)))
            frame.moveTop(std::max(dock.top() - 8 - size.height(), panelInset));
    }
    if (!animated) {
        videosPanel_->setGeometry(frame);
        return;
    }
    // With no start value set, it runs from the panel's current geometry; it deletes itself when
    // finished.
    auto *animation = new QPropertyAnimation(videosPanel_, "geometry", videosPanel_);
    animation->setDuration(160);
    animation->setEndValue(frame);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MeetingNativeShareStageView::keepVideosClearOfDock(std::optional<QSize> dock)
{
    if (dock == dock_)
        return;
    // Remembered even while the panel is hidden, for the next time it is laid out.
    dock_ = dock;
    layoutVideosPanel(false);
}

void MeetingNativeShareStageView::layoutChrome()
{
    sharingLabel_->adjustSize();
    // The extra 20 is 10 on each side of the text, so the label must be measured first.
    titlePill_->setGeometry(12, 12, sharingLabel_->width() + 20, 28);
    sharingLabel_->move(10, (28 - sharingLabel_->height()) / 2);
    tools_->adjustSize();
    tools_->move(width() - 12 - tools_->width(), 12);
    // Raised in this order, the panel ends up above the tool row where they overlap.
    tools_->raise();
    videosPanel_->raise();
}

bool MeetingNativeShareStageView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture && stageZoomEnabled_) {
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnify(gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

void MeetingNativeShareStageView::resizeEvent(QResizeEvent *)
{
    // The canvas goes first: applyTransform reads its size, and limits the offset anew for it.
    canvasHost_->setGeometry(rect());
    localPlaceholder_->setGeometry(rect());
    applyTransform();
    layoutVideosPanel(false);
    layoutChrome();
}

void MeetingNativeShareStageView::mousePressEvent(QMouseEvent *event)
{
    // With zoom off, QWidget's handler ignores the press, so it can travel on to the parent.
    if (!stageZoomEnabled_)
        return QWidget::mousePressEvent(event);
    dragging_ = true;
    lastDragPoint_ = event->position();
}

void MeetingNativeShareStageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!stageZoomEnabled_)
        return QWidget::mouseDoubleClickEvent(event);
    // Ends the drag, so moves before the button is released do not pan.
    dragging_ = false;
    // From 1.6 it goes back to 1, from 1.5 or less up to 2. The click's position plays no part:
    // zooming in keeps the current offset.
    if (zoom_ > 1.5) {
        zoom_ = 1;
        offset_ = {};
    } else {
        zoom_ = 2;
    }
    applyTransform();
    refreshTools();
}

void MeetingNativeShareStageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!stageZoomEnabled_)
        return QWidget::mouseMoveEvent(event);
    if (!dragging_ || zoom_ <= unzoomed)
        return;
    offset_ += event->position() - lastDragPoint_;
    lastDragPoint_ = event->position();
    // Writes the limited offset back, so dragging past an edge builds up no surplus and the
    // picture follows at once when the drag turns round.
    applyTransform();
}

void MeetingNativeShareStageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!stageZoomEnabled_)
        return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
}
