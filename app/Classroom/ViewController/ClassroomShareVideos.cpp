/*
 * Places the camera pictures over a shared screen and lets the host drag or fold them. The cameras
 * move between the stage and a panel inside the share UI window, while a separate floating window
 * holds the handle: the header bar when expanded, the capsule when folded. One anchor, the top
 * right corner of the visible box, drives the layout. Dragging, folding and content changes go
 * through positionToggleWindow(), which picks or clamps the anchor, and applyFrames(), which
 * derives the geometry from it. buildIfNeeded() must have run before the videos can be hosted.
 */
#include "app/Classroom/ViewController/ClassroomShareVideos.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomAnnotation.h"
#include "app/Classroom/ViewController/ClassroomMediaPart.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Classroom/ViewController/ClassroomStageLayout.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/ShareFloatingPanel.h"
#include "app/Shared/Style/InClassTokens.h"
#include "app/Shared/VideosCapsuleContentView.h"
#include "app/Shared/VideosHeaderContentView.h"
#include "platform/base/DebugLog.h"
#include "platform/window/WindowAlpha.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace L = ClassroomStageLayout;

namespace {

constexpr int kToggleLevel = 1001;

QString whole(QPointF p)
{
    return QStringLiteral("(%1,%2)").arg(std::lround(p.x())).arg(std::lround(p.y()));
}

QString foldWord(bool collapsed)
{
    return collapsed ? QStringLiteral("收起") : QStringLiteral("展开");
}

// The panel's rounded glass card as the share UI window's shape where nothing composites.
QRegion roundedRegion(const QRect &frame, double radius)
{
    // The outline is turned into a polygon with whole-number points, so the region has hard pixel
    // edges at its corners.
    QPainterPath path;
    path.addRoundedRect(QRectF(frame), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

ShareVideosBarView::ShareVideosBarView(QWidget *parent)
    : DragHandleView(parent)
    , content_(new VideosHeaderContentView(false, videosHeader, this))
{
    setObjectName(QStringLiteral("shareVideosBar"));
    setToolTip(QStringLiteral("按住拖动调整位置;右侧箭头收起互动视频"));
    auto *fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(content_);
    // The callback is looked up at the time of the click, so the owner may assign onToggle after
    // construction, as buildIfNeeded() does.
    content_->onToggle = [this] {
        if (onToggle)
            onToggle();
    };
}

ShareVideosCapsuleView::ShareVideosCapsuleView(QWidget *parent)
    : DragHandleView(parent)
    , content_(new VideosCapsuleContentView(videosCapsule, this))
{
    setObjectName(QStringLiteral("shareVideosCapsule"));
    setToolTip(QStringLiteral("按住拖动调整位置;点任意处展开互动视频"));
    auto *fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(content_);
    // An expand request from the content is passed on as a click of the handle, so both ways of
    // opening the capsule end in the same callback.
    content_->onExpand = [this] {
        if (onClick)
            onClick();
    };
}

// The half-pixel inset centres the one-pixel border on whole pixels; on the bare rectangle half of
// the line would fall outside the widget.
void ShareVideosCapsuleView::paintEvent(QPaintEvent *)
{
    // Glass, rounded on the two left corners only: the capsule hangs from the right edge.
    const QPainterPath path = videosCapsuleOutline(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), L::capsuleRadius);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, InClassTokens::glassStrong());
    painter.setPen(QPen(InClassTokens::glassBorder(), 1));
    painter.drawPath(path);
}

QPointF ClassroomShareVideos::defaultAnchor(QSizeF area, QSizeF box, bool collapsed, const QRectF &keepClear)
{
    // The anchor's x is the right edge of the box and its y the top. A folded 200 by 300 box in a
    // 1000 by 800 area gets (1000, 250), flush right and vertically centred; an expanded one
    // stands kExpandedInset further left.
    QPointF anchor(area.width() - (collapsed ? 0 : kExpandedInset), std::max(0.0, (area.height() - box.height()) / 2));
    const QRectF placed(anchor.x() - box.width(), anchor.y(), box.width(), box.height());
    // A box that comes closer than the inset to the controls moves above them. With the controls'
    // top at 500 and a height of 300, y becomes 200 minus the inset; where there is too little
    // room it stops at 0.
    if (!keepClear.isEmpty() && placed.intersects(keepClear.adjusted(0, -kExpandedInset, 0, 0)))
        anchor.setY(std::max(0.0, keepClear.top() - kExpandedInset - box.height()));
    return anchor;
}

QPointF ClassroomShareVideos::clampAnchor(QSizeF area, QSizeF box, QPointF anchor)
{
    // For a 200 by 300 box in a 1000 by 800 area x stays within 200 to 1000 and y within 0 to 500,
    // so (150, 600) becomes (200, 500). The inner min and max keep each lower bound at or below
    // its upper one when the box is larger than the area, as std::clamp requires.
    const double W = area.width(), H = area.height();
    return {std::clamp(anchor.x(), std::min(W, box.width()), W),
            std::clamp(anchor.y(), 0.0, std::max(0.0, H - box.height()))};
}

ClassroomShareVideos::Frames ClassroomShareVideos::frames(QPointF anchor, QSizeF box, bool collapsed)
{
    // Panel and tiles are placed for the full card even while folded; only the handle follows the
    // box. Both hang from the same right edge, so the card unfolds from where the capsule stands.
    const QPointF topLeft(anchor.x() - L::cardSize.width(), anchor.y());
    const L::Card card = L::card(topLeft);
    Frames f;
    f.panel = card.grip;
    f.remoteTile = card.remoteVideo;
    f.localTile = card.localVideo;
    f.handle = collapsed ? QRectF(anchor.x() - box.width(), anchor.y(), box.width(), box.height())
                         : QRectF(topLeft, QSizeF(L::cardSize.width(), L::cardHeaderHeight));
    return f;
}

ClassroomShareVideos::ClassroomShareVideos(ClassroomViewController &controller)
    : controller_(controller)
{}

ClassroomShareVideos::~ClassroomShareVideos()
{
    // The floating window is created without a parent, so it is deleted here. The panel is a child
    // of the share UI window and goes with it.
    delete toggleWindow_.data();
}

QWidget *ClassroomShareVideos::content() const
{
    return shareUi_;
}

void ClassroomShareVideos::buildIfNeeded(QWidget &shareUiWindow)
{
    // The widgets are built once, and for the host alone; later calls return here and keep the
    // first window.
    if (controller_.session().role != Quorvane::Role::host || panel_)
        return;
    shareUi_ = &shareUiWindow;
    panel_ = new QWidget(&shareUiWindow);
    panel_->setObjectName(QStringLiteral("shareUiVideoPanel"));
    panel_->setAttribute(Qt::WA_StyledBackground);
    // The rule names the panel's object, so the camera views placed inside it do not take on its
    // border and background.
    panel_->setStyleSheet(
        QStringLiteral("QWidget#shareUiVideoPanel { background: %1; border: 1px solid %2; "
                       "border-radius: %3px; }")
            .arg(InClassTokens::glassStrong().name(QColor::HexArgb), InClassTokens::glassBorder().name(QColor::HexArgb))
            .arg(L::cardRadius));
    panel_->resize(L::cardSize.toSize());
    // The card's corner radius, as its style draws it, for whoever checks the look.
    panel_->setProperty(kCornerRadiusProperty, L::cardRadius);

    auto *window = new ShareFloatingPanel;
    window->setObjectName(QStringLiteral("shareVideosToggleWindow"));
    QColor base = InClassTokens::glassStrong();
    base.setAlpha(255);
    makeShareFloatingWindow(*window, {kToggleLevel, true, true}, base);
    window->resize(int(L::cardSize.width()), int(L::cardHeaderHeight));
    bar_ = new ShareVideosBarView(window);
    bar_->resize(window->size());
    capsule_ = new ShareVideosCapsuleView(window);
    capsule_->resize(int(L::capsuleWidth), 155);
    capsule_->hide();
    // Both handles fill the window; only the visible one takes room.
    auto *pins = new QVBoxLayout(window);
    pins->setContentsMargins(0, 0, 0, 0);
    pins->setSpacing(0);
    pins->addWidget(bar_);
    pins->addWidget(capsule_);
    toggleWindow_ = window;

    // The handlers are stored in the handles, so they hold this object weakly and do nothing once
    // it is gone.
    QPointer<ClassroomShareVideos> self(this);
    const auto toggle = [self] {
        if (self)
            self->onToggle();
    };
    const auto drag = [self](QPointF delta) {
        if (self)
            self->movePanel(delta);
    };
    bar_->onToggle = toggle;
    capsule_->onClick = toggle;
    bar_->onDragDelta = drag;
    capsule_->onDragDelta = drag;
    // Brings the counts up to date and places the handle at once if the share UI window already
    // has a usable size.
    updateToggleButton();
}

void ClassroomShareVideos::resetPlacement()
{
    // Moves nothing by itself: the next positioning sees that the user has not moved the box and
    // computes the default anchor afresh.
    userMoved_ = false;
    anchor_ = {};
}

void ClassroomShareVideos::hostVideosInShareUi()
{
    ClassroomSession &session = controller_.session();
    // The session flag makes a repeated call harmless, and a missing panel means buildIfNeeded()
    // has not built one.
    if (session.role != Quorvane::Role::host || !shareUi_ || !panel_ || session.hostVideosMovedToShareUi)
        return;
    ClassroomStage &stage = controller_.stage();
    // The member wall may hold the cameras; it lets them go first.
    stage.hideStageWall();
    QWidget &remote = stage.remoteVideoView();
    QWidget &local = stage.localVideoView();
    QWidget &placeholder = stage.remotePlaceholderView();
    QLabel &hand = stage.handBadge();
    // Read before the move, because setParent() hides a widget. isHidden() reports the badge's own
    // state, whereas isVisible() would also depend on its parents.
    const bool handShown = !hand.isHidden();
    for (QWidget *view : {&remote, &local, &placeholder, static_cast<QWidget *>(&hand)})
        view->setParent(panel_);
    remote.show();
    local.show();
    hand.setVisible(handShown);
    // Set before positioning, since applyFrames() lays out the camera views only while this flag
    // says they are in the panel.
    session.hostVideosMovedToShareUi = true;
    panel_->show();
    positionToggleWindow();
    stage.updateStagePlaceholder();
    // The engine is bound to the moved views again; without an engine the widgets still move. Only
    // the first remote user gets a view here.
    if (QuorvaneEngine *engine = controller_.engine()) {
        engine->setupLocalVideo(&local);
        if (!session.remoteUids.empty()) {
            engine->setupRemoteVideo(&remote, session.remoteUids.front());
            // The second camera is left out only when a room is known and its features switch it
            // off; a launch without room data counts as allowed.
            const auto &room = controller_.launch().room;
            if (!room || room->features.dualCamera)
                engine->setupRemoteSecondaryVideo(&stage.remoteSecondaryView(), session.remoteUids.front());
        }
    }
    stage.relayout();
    controller_.refreshCameraOffOverlays();
    const QRect frame = panel_->geometry();
    quorvaneDebugLog(QStringLiteral("overlay: 双端视频已挂载到共享画面叠加窗口(重绑视频结束) panel=(%1,%2) %3x%4")
                         .arg(frame.x())
                         .arg(frame.y())
                         .arg(frame.width())
                         .arg(frame.height()));
}

void ClassroomShareVideos::restoreVideosToStage()
{
    ClassroomSession &session = controller_.session();
    // Returns when the videos are already on the stage, so teardown() can call this without
    // checking.
    if (!session.hostVideosMovedToShareUi || !panel_)
        return;
    ClassroomStage &stage = controller_.stage();
    QWidget &local = stage.localVideoView();
    QWidget &remote = stage.remoteVideoView();
    QWidget &placeholder = stage.remotePlaceholderView();
    QLabel &hand = stage.handBadge();
    const bool handShown = !hand.isHidden();
    for (QWidget *view : {&local, &remote, &placeholder, static_cast<QWidget *>(&hand)})
        view->setParent(&stage.stageBox());
    local.show();
    remote.show();
    hand.setVisible(handShown);
    // Cleared before the stage is laid out, so that from here on applyFrames() leaves the camera
    // views alone.
    session.hostVideosMovedToShareUi = false;
    stage.updateStagePlaceholder();
    if (QuorvaneEngine *engine = controller_.engine()) {
        engine->setupLocalVideo(&local);
        if (!session.remoteUids.empty()) {
            engine->setupRemoteVideo(&remote, session.remoteUids.front());
            const auto &room = controller_.launch().room;
            if (!room || room->features.dualCamera)
                engine->setupRemoteSecondaryVideo(&stage.remoteSecondaryView(), session.remoteUids.front());
        }
    }
    // A controller being torn down leaves its window's layout alone.
    if (!session.engineTeardownDone)
        stage.relayout();
    quorvaneDebugLog(QStringLiteral("overlay: 双端视频已移回教室舞台(重绑视频结束)"));
}

double ClassroomShareVideos::capsuleFittingHeight() const
{
    if (!capsule_)
        return L::capsuleFallbackHeight;
    // A widget without height-for-width support answers -1, and then the size hint is used. The
    // result is rounded and held at kCapsuleMinHeight or more.
    const int fitting = capsule_->heightForWidth(int(L::capsuleWidth));
    const double height = fitting > 0 ? fitting : capsule_->sizeHint().height();
    return std::max(std::round(height), kCapsuleMinHeight);
}

QSizeF ClassroomShareVideos::boxSize() const
{
    if (collapsed_)
        return {L::capsuleWidth, capsuleFittingHeight()};
    // A height of 1 or less is treated as a panel that has not been laid out, so the nominal card
    // size stands in for it.
    if (!panel_ || panel_->height() <= 1)
        return L::cardSize;
    return {L::cardSize.width(), double(panel_->height())};
}

void ClassroomShareVideos::positionToggleWindow()
{
    QWidget *area = content();
    if (!area || !toggleWindow_)
        return;
    const QSizeF size = area->size();
    const QSizeF box = boxSize();
    // Sizes of 1 or less would produce a meaningless anchor, so the previous placement stays until
    // a later call finds real ones.
    if (size.width() <= 1 || size.height() <= 1 || box.width() <= 1 || box.height() <= 1)
        return;
    // The share's controls keep clear: the bar at its own place, and the annotation toolbar over it
    // while that shows.
    QRectF controls;
    const ClassroomShareWindows &windows = controller_.sharing().windows();
    if (const QWidget *bar = windows.controlBar())
        controls = ClassroomShareWindows::defaultControlBarFrame(area->size(), bar->size());
    // The toolbar's geometry is shifted by the share UI window's position, which brings it into
    // the same coordinates as the bar's frame and the anchor.
    if (const QWidget *toolbar = windows.toolbar(); toolbar && controller_.annotation().toolbarShown())
        controls |= QRectF(toolbar->geometry().translated(-area->geometry().topLeft()));
    // A position chosen by the user is clamped again on each pass, because the area or the box may
    // have changed: unfolding into a wider box near the left edge pushes the anchor right. The
    // controls are considered only for the default place.
    anchor_ = userMoved_ ? clampAnchor(size, box, anchor_) : defaultAnchor(size, box, collapsed_, controls);
    applyFrames();
}

void ClassroomShareVideos::applyFrames()
{
    // Reached through positionToggleWindow(), which has already made sure that the floating window
    // exists.
    const Frames f = frames(anchor_, boxSize(), collapsed_);
    if (panel_) {
        panel_->setGeometry(f.panel.toRect());
        ClassroomStage &stage = controller_.stage();
        // While the cameras are on the stage their geometry belongs to the stage's own layout and
        // must not be overwritten from here.
        if (controller_.session().hostVideosMovedToShareUi) {
            // The frames are relative to the share UI window, the child views to the panel. With
            // the panel at (780, 200), a tile at (790, 240) is set at (10, 40) inside it.
            const QPointF origin = f.panel.topLeft();
            stage.remoteVideoView().setGeometry(f.remoteTile.translated(-origin).toRect());
            stage.localVideoView().setGeometry(f.localTile.translated(-origin).toRect());
            stage.remotePlaceholderView().setGeometry(f.remoteTile.translated(-origin).toRect());
            stage.handBadge().adjustSize();
            stage.handBadge().move(f.localTile.translated(-origin).topLeft().toPoint() + QPoint(8, 6));
        }
    }
    if (shareUi_) {
        const QRect handle = f.handle.toRect();
        // The handle is a top-level window, so the share UI window's position is added to its
        // frame.
        toggleWindow_->setGeometry(QRect(shareUi_->geometry().topLeft() + handle.topLeft(), handle.size()));
    }
    // The visible region is made from the panel's geometry, so it has to be applied again whenever
    // that geometry is set.
    setShown(shown_);
}

void ClassroomShareVideos::setShown(bool shown)
{
    // Remembered even when no native window exists yet; the next applyFrames() applies it once
    // there is one.
    shown_ = shown;
    if (toggleWindow_ && toggleWindow_->windowHandle()) {
        qv::window::setWindowAlpha(*toggleWindow_->windowHandle(), shown ? 1 : 0);
        // The handle is hidden through its opacity, so it must also let input through, or the
        // invisible window would keep catching clicks.
        toggleWindow_->windowHandle()->setFlag(Qt::WindowTransparentForInput, !shown);
    }
    // Over the shared content the share UI window shows only the expanded panel.
    if (shareUi_ && shareUi_->windowHandle() && panel_) {
        // While folded the region is empty, since the capsule is drawn by the floating window and
        // nothing of the panel should show.
        const QRegion drawn = collapsed_ ? QRegion() : roundedRegion(panel_->geometry(), L::cardRadius);
        qv::window::setWindowAlpha(*shareUi_->windowHandle(), shown ? 1 : 0, drawn);
    }
}

void ClassroomShareVideos::onToggle()
{
    if (!controller_.session().screenSharing || !panel_)
        return;
    collapsed_ = !collapsed_;
    // The panel is hidden but keeps the camera views as children, so unfolding needs no new video
    // binding.
    panel_->setHidden(collapsed_);
    // Swaps the handles and positions them for the new box size, so the anchor logged below is the
    // one after folding.
    updateToggleButton();
    controller_.showToast(collapsed_ ? QStringLiteral("已收起双端视频流") : QStringLiteral("已展开双端视频流"));
    quorvaneDebugLog(QStringLiteral("overlay: 双端视频流") + foldWord(collapsed_) + QStringLiteral(" panelHidden=") +
                     (panel_->isHidden() ? QStringLiteral("true") : QStringLiteral("false")) +
                     QStringLiteral(" anchor=") + whole(anchor_));
}

void ClassroomShareVideos::movePanel(QPointF delta)
{
    const ClassroomSession &session = controller_.session();
    QWidget *area = content();
    if (session.role != Quorvane::Role::host || !session.screenSharing || !area)
        return;
    const QSizeF size = area->size();
    const QSizeF box = boxSize();
    if (size.width() <= 1 || size.height() <= 1 || box.width() <= 1 || box.height() <= 1)
        return;
    // Must be set before positionToggleWindow(), which would otherwise replace the dragged anchor
    // with the default one.
    userMoved_ = true;
    // Each step is clamped, so movement past an edge is not saved up: in a 1000 wide area an
    // anchor at 990 moved by +30 stops at 1000, and a following -30 gives 970.
    anchor_ = clampAnchor(size, box, anchor_ + delta);
    positionToggleWindow();
    quorvaneDebugLog(QStringLiteral("overlay: 双端视频面板已拖动(") + foldWord(collapsed_) +
                     QStringLiteral(") anchor=") + whole(anchor_) +
                     QStringLiteral(" 区域=%1x%2").arg(std::lround(size.width())).arg(std::lround(size.height())));
}

namespace {

// The handle that takes input now and the point a check presses it at, in global coordinates.
std::optional<std::pair<DragHandleView *, QPointF>> pressPoint(DragHandleView *bar, DragHandleView *capsule,
                                                               bool collapsed)
{
    DragHandleView *handle = collapsed ? capsule : bar;
    if (!handle || handle->isHidden())
        return std::nullopt;
    return std::make_pair(handle, handle->mapToGlobal(QPointF(handle->width() / 2.0, 10)));
}

void sendMouse(DragHandleView &handle, QEvent::Type type, QPointF global)
{
    // Qt reports the buttons still held after an event, so a release carries none.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // The local position is worked out at sending time, because the handle may have moved since
    // the previous event. sendEvent() delivers before returning, so the event can live on the
    // stack.
    QMouseEvent event(type, handle.mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&handle, &event);
}

} // namespace

bool ClassroomShareVideos::simulateDragForCheck(QPointF delta)
{
    const auto press = pressPoint(bar_, capsule_, collapsed_);
    if (!press)
        return false;
    // The handle is held: the points are fixed in global terms while it moves under them.
    DragHandleView &handle = *press->first;
    const QPointF start = press->second;
    sendMouse(handle, QEvent::MouseButtonPress, start);
    // The moves are measured from the fixed start. For a delta of (100, -40) the pointer goes to
    // offsets (25, -10), (50, -20), (75, -30) and (100, -40), so the steps add up to the delta.
    for (const double part : {0.25, 0.5, 0.75, 1.0})
        sendMouse(handle, QEvent::MouseMove, start + delta * part);
    sendMouse(handle, QEvent::MouseButtonRelease, start + delta);
    return true;
}

bool ClassroomShareVideos::simulateClickForCheck()
{
    const auto press = pressPoint(bar_, capsule_, collapsed_);
    if (!press)
        return false;
    sendMouse(*press->first, QEvent::MouseButtonPress, press->second);
    sendMouse(*press->first, QEvent::MouseButtonRelease, press->second);
    return true;
}

ClassroomShareVideos::Participants ClassroomShareVideos::participants() const
{
    const ClassroomSession &session = controller_.session();
    const bool host = session.role == Quorvane::Role::host;
    Participants p;
    // This side's own initial comes first, then the peer's once somebody has joined. More than one
    // remote user still counts as a single peer, so the total is 2.
    p.initials << (host ? QStringLiteral("主") : QStringLiteral("参"));
    if (!session.remoteUids.empty()) {
        p.initials << (host ? QStringLiteral("参") : QStringLiteral("主"));
        p.count = 2;
    }
    // Shown as off only when the own camera is off and the remote one is reported off as well.
    p.camOn = controller_.media().cameraOnState() || !session.remoteCameraOffState;
    return p;
}

void ClassroomShareVideos::updateToggleButton()
{
    // The bar and the capsule are created together with this window, so the one test covers them
    // too.
    if (!toggleWindow_)
        return;
    bar_->setHidden(collapsed_);
    capsule_->setHidden(!collapsed_);
    const Participants p = participants();
    bar_->content().countLabel().setText(QString::number(p.count));
    capsule_->content().update(p.count, p.initials, p.camOn);
    // Comes last because the capsule's height depends on the content just set, and the box is
    // measured from it.
    positionToggleWindow();
}

void ClassroomShareVideos::teardown()
{
    // The cameras go back to the stage first. The panel and the handle are kept for the next
    // share, and a dragged position stays until resetPlacement().
    restoreVideosToStage();
    if (toggleWindow_)
        toggleWindow_->hide();
    collapsed_ = false;
    // Set before the update below, whose positioning ends in setShown(shown_) and would otherwise
    // make the windows opaque again.
    shown_ = false;
    if (panel_)
        panel_->show();
    updateToggleButton();
}
