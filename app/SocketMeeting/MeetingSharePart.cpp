/*
 * Runs the local user's screen share: a source is picked from a menu, the client starts it, and
 * share mode minimises the meeting window and floats the brackets, HUD and control bar over the
 * shared area. While shareModeActive_ is set, a timer that rearms itself re-reads the source's
 * frame into shareFrame_, and the floating windows are placed from that rectangle. They are built
 * on first need, hidden between shares and deleted with the part. Restoring the meeting window
 * during a share hides them and minimising it brings them back. Timer, menu and button callbacks
 * reach the part through a QPointer to the view, so they do nothing once the view is gone.
 */
#include "app/SocketMeeting/MeetingSharePart.h"

#include "app/Meeting/Media/MeetingScreenCapture.h"
#include "app/RoomViews/Share/MeetingShareHudView.h"
#include "app/RoomViews/Share/MeetingShareWindows.h"
#include "app/RoomViews/Share/ScreenReadingHelp.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/CornerBracketsView.h"
#include "app/Shared/DraggableStackView.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/InClassDock.h"
#include "app/Shared/InClassHud.h"
#include "app/Shared/MenuPopUp.h"
#include "app/Shared/Style/InClassTokens.h"
#include "app/SocketMeeting/MeetingClient.h"
#include "app/SocketMeeting/MeetingSessionPart.h"
#include "app/SocketMeeting/MeetingVideoArea.h"
#include "app/SocketMeeting/MeetingViewController.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/capture/ScreenCapturer.h"
#include "platform/window/Translucency.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainterPathStroker>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Pixels between the edge of the shared area and the HUD at its top or the control bar at its
// bottom.
constexpr int kEdgeGap = 10;

// Hands the events of one object to a callback; deleted with its owner's watch.
class EventWatch final : public QObject {
public:
    // Parented to the watched object, so it dies with it at the latest. Deleting it earlier ends
    // the watch, since Qt drops a destroyed filter.
    EventWatch(QObject &watched, QEvent::Type type, std::function<void()> onEvent)
        : QObject(&watched)
        , type_(type)
        , onEvent_(std::move(onEvent))
    {
        watched.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The filter runs before the watched object handles the event, but Qt sends Move, Resize
        // and WindowStateChange after storing the new values, so the callback already reads the
        // new position, size or state.
        if (event->type() == type_)
            onEvent_();
        // The event goes on to the watched object; true would swallow it and the window would miss
        // its own move, resize or state change.
        return false;
    }

private:
    QEvent::Type type_;
    std::function<void()> onEvent_;
};

// Without a compositing manager the bracket window is shaped to its strokes, so that it does not
// cover the shared content.
void shapeToBrackets(QWidget &window)
{
    // The mask is computed for the window's present size, so it has to be made again after each
    // resize.
    QPainterPathStroker stroker;
    // Two pixels wider than the line, one to spare on each side, so that the hard edge of the mask
    // falls outside the stroke.
    stroker.setWidth(cornerBrackets.lineWidth + 2);
    stroker.setCapStyle(Qt::RoundCap);
    const QPainterPath stroke = stroker.createStroke(CornerBracketsView::bracketsPath(window.rect()));
    window.setMask(QRegion(stroke.toFillPolygon().toPolygon()));
}

} // namespace

MeetingSharePart::MeetingSharePart(MeetingViewController &view, qv::Scheduler &scheduler, const qv::Clock &clock)
    : view_(view)
    , scheduler_(scheduler)
    , clock_(clock)
{}

MeetingSharePart::~MeetingSharePart()
{
    if (shareTimer_)
        shareTimer_->cancel();
    // The watch on the meeting window is a child of a window this part does not own and would
    // otherwise outlive the part. Watches go before the floating windows; the pointer of one that
    // died with its window is null, and deleting null does nothing.
    for (const QPointer<QObject> &observer : observers_)
        delete observer.data();
    // The floating windows have no parent, so nothing else in this part's ownership frees them.
    // The HUD view and the control cells go with the windows that contain them.
    for (QWidget *window : {static_cast<QWidget *>(overlayWindow_.data()), static_cast<QWidget *>(hudWindow_.data()),
                            static_cast<QWidget *>(controlWindow_.data())})
        delete window;
}

QString MeetingSharePart::clockText(double elapsedSeconds)
{
    // Anything under one second, negative values included, counts as 0; fractions are cut, not
    // rounded. 59.9 gives "00:59" and 3725 gives "62:05".
    const auto s = elapsedSeconds < 1 ? 0LL : static_cast<long long>(elapsedSeconds);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString MeetingSharePart::emptySourcesText()
{
    return QStringLiteral("没有可共享的屏幕或窗口(") + screenReadingHelp() + QStringLiteral(")");
}

void MeetingSharePart::styleShareCell(ControlCell &cell, bool sharing)
{
    cell.setState(sharing ? InClassControlState::on : InClassControlState::normal);
    cell.label()->setText(sharing ? QStringLiteral("停止共享") : QStringLiteral("共享屏幕"));
    IconOnlyButton &button = *cell.button();
    // Takes its text from the label, so the caption has to be changed first; size and tint are the
    // ones the cell and button already have.
    button.setIcon(sharing ? InClassIcon::stopshare : InClassIcon::share, cell.label()->text(), cell.controlSize().icon,
                   button.tint());
}

void MeetingSharePart::setCellEnabled(ControlCell &cell, bool enabled)
{
    cell.button()->setEnabled(enabled);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(cell.graphicsEffect());
    // The effect is made once and reused on later calls. The cell owns it, and Qt deletes an
    // effect of another kind when this one replaces it.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(&cell);
        cell.setGraphicsEffect(effect);
    }
    effect->setOpacity(enabled ? 1.0 : 0.35);
}

QWidget *MeetingSharePart::meetingWindow() const
{
    // QWidget::window() returns the widget itself when it has no parent window, so a view not yet
    // placed in one gives null here. Callers then skip minimising, restoring and watching.
    QWidget *window = view_.window();
    return window && window != &view_ ? window : nullptr;
}

std::optional<QRect> MeetingSharePart::sourceFrame() const
{
    // Asked anew on each call instead of cached, which is how a source that moves or changes size
    // is followed.
    if (!currentShareSource_)
        return std::nullopt;
    return currentShareSource_->appKitFrame(*view_.client().screenCapturer());
}

void MeetingSharePart::onShare()
{
    MeetingClient &client = view_.client();
    if (client.isScreenOn()) {
        client.stopScreenShare();
        view_.session().videoArea().removeScreenTile();
        return;
    }
    const std::shared_ptr<qv::capture::ScreenCapturer> capturer = client.screenCapturer();
    if (!capturer->isSupported()) {
        view_.session().alert(QStringLiteral("当前系统不支持屏幕共享(需要 X11 图形会话)"));
        return;
    }
    // Set before the refresh so that the buttons are redrawn with the flag in force. The callback
    // clears it before looking at the list, so an empty result cannot leave it set.
    sourcesLoading_ = true;
    view_.session().refreshButtons();
    const QPointer<MeetingViewController> view(&view_);
    MeetingScreenCapture::loadSources(capturer, [view](std::vector<MeetingScreenSource> sources) {
        if (!view)
            return;
        MeetingSharePart &share = view->share();
        share.sourcesLoading_ = false;
        view->session().refreshButtons();
        if (sources.empty()) {
            view->session().alert(emptySourcesText());
            return;
        }
        QMenu menu;
        for (const MeetingScreenSource &source : sources) {
            QAction *item = menu.addAction(source.title);
            // The source is captured by value because the list belongs to this callback. The view
            // is checked again, as the choice comes later than the check above.
            QObject::connect(item, &QAction::triggered, &menu, [view, source] {
                if (view)
                    view->share().onPickSource(source);
            });
        }
        // Next to the whole cell: below its circle the menu would lie on the dock's captions.
        popUpMenu(menu, view->session().shareCell(), 4, 8);
    });
}

void MeetingSharePart::onPickSource(const MeetingScreenSource &source)
{
    // Stored before the client is asked to start, so that an enterShareMode following the start
    // finds the source and its frame.
    currentShareSource_ = source;
    view_.session().showHint(QStringLiteral("正在启动屏幕共享…"), MeetingSessionPart::secondaryLabel());
    view_.client().startScreenShare(source);
    const QPointer<MeetingViewController> view(&view_);
    // Looks at the client once, 600 ms after the request: the tile and the sharing hint appear
    // only if the share is on by then, while the buttons are refreshed either way.
    scheduler_.after(std::chrono::milliseconds(600), qv::mainExecutor(), [view, title = source.title] {
        if (!view)
            return;
        if (view->client().isScreenOn()) {
            view->session().videoArea().showLocalShareTile(title);
            view->session().showHint(QStringLiteral("正在共享:") + title, MeetingSessionPart::secondaryLabel());
        }
        view->session().refreshButtons();
    });
}

void MeetingSharePart::enterShareMode()
{
    // A second entry must stop here: it would find the window already minimised, record that as
    // its state before the share, and restoreAfterShare would then leave it minimised.
    if (!view_.session().joined() || shareModeActive_)
        return;
    // Set before the window is minimised, because the resulting state change can call
    // showShareOverlays, which does nothing without the flag. shareFrame_ is filled before the
    // minimising for the same reason.
    shareModeActive_ = true;
    // The HUD shows the time since the meeting was joined, not since the share began.
    hudStartedAtMs_ = view_.session().joinedAtMs();
    controlUserMoved_ = false;
    controlDragOffset_.reset();
    // Falls back from the source's frame to the primary screen, then to an empty rectangle, for
    // which positionShareOverlays moves nothing.
    const std::optional<QRect> frame = sourceFrame();
    if (frame)
        shareFrame_ = *frame;
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        shareFrame_ = screen->geometry();
    else
        shareFrame_ = QRect();
    if (QWidget *window = meetingWindow()) {
        // Set even if the window was minimised beforehand; wasMinimizedBeforeShare_ then keeps
        // restoreAfterShare from opening it.
        minimizedForShare_ = true;
        wasMinimizedBeforeShare_ = window->isMinimized();
        if (!wasMinimizedBeforeShare_)
            window->showMinimized();
        quorvaneDebugLog(QStringLiteral("meeting share: 会议窗口已自动最小化(不遮挡共享内容)"));
    }
    updateShareHud();
    showShareOverlays();
    refreshShareControls();
    startShareTimer();
    quorvaneDebugLog(QStringLiteral("meeting share: 进入共享态 source=") +
                     (currentShareSource_ ? currentShareSource_->title : QStringLiteral("-")) +
                     QStringLiteral(" frame=") + QString::number(shareFrame_.width()) + QLatin1Char('x') +
                     QString::number(shareFrame_.height()));
}

void MeetingSharePart::exitShareMode()
{
    if (!shareModeActive_) {
        hideShareOverlays();
        return;
    }
    // Cleared before the window is restored, so that the state change this causes is ignored, and
    // so is a tick that still arrives.
    shareModeActive_ = false;
    if (shareTimer_)
        shareTimer_->cancel();
    shareTimer_.reset();
    hideShareOverlays();
    restoreAfterShare();
    currentShareSource_.reset();
    quorvaneDebugLog(QStringLiteral("meeting share: 退出共享态"));
}

void MeetingSharePart::restoreAfterShare()
{
    // Reopens only a window that entering share mode minimised and that is still minimised. One
    // the user had minimised before stays down, and one the user has already reopened is left as
    // it is.
    if (!minimizedForShare_)
        return;
    minimizedForShare_ = false;
    QWidget *window = meetingWindow();
    if (!window || wasMinimizedBeforeShare_ || !window->isMinimized())
        return;
    window->showNormal();
    quorvaneDebugLog(QStringLiteral("meeting share: 会议窗口已恢复"));
}

void MeetingSharePart::buildShareWindowsIfNeeded()
{
    // Each window is checked by its own QPointer, so one that has been destroyed is built again
    // without touching the others.
    if (!overlayWindow_) {
        auto *window = new MeetingScreenOverlayWindow;
        window->setWindowTitle(QStringLiteral("会议共享边框"));
        // The brackets and the HUD let the mouse through to the content beneath them; only the
        // control bar takes it. The brackets have the lowest level of the three.
        makeShareFloatingWindow(*window, {.level = 1000, .leftOutOfCapture = true, .ignoresMouse = true},
                                Qt::transparent);
        auto *fill = new QVBoxLayout(window);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(new CornerBracketsView(window));
        if (!qv::window::seeThroughWindows())
            observers_.emplace_back(new EventWatch(*window, QEvent::Resize, [window] { shapeToBrackets(*window); }));
        overlayWindow_ = window;
    }
    if (!hudWindow_) {
        auto *window = new MeetingShareHudWindow;
        window->setWindowTitle(QStringLiteral("会议共享状态"));
        makeShareFloatingWindow(*window, {.level = 1001, .leftOutOfCapture = true, .ignoresMouse = true},
                                QColor::fromRgbF(0.04, 0.04, 0.04));
        auto *hud = new MeetingShareHudView(scheduler_, window);
        hudWindow_ = window;
        hudView_ = hud;
        // Brings the layout up to date before it is measured, since the window has not been shown
        // yet.
        hud->layout()->activate();
        const QSize size = hud->stack().sizeHint();
        hud->setGeometry(0, 0, size.width(), size.height());
        window->resize(size);
    }
    if (!controlWindow_) {
        auto *window = new MeetingShareControlWindow;
        window->setWindowTitle(QStringLiteral("会议共享控制"));
        makeShareFloatingWindow(*window, {.level = 1001, .leftOutOfCapture = true, .ignoresMouse = false},
                                QColor(0x0a, 0x1a, 0x29));
        // Assigned before observeShareControlDragging, which dereferences it.
        controlWindow_ = window;
        buildShareControlBar(*window);
        observeShareControlDragging();
    }
}

void MeetingSharePart::buildShareControlBar(MeetingShareControlWindow &window)
{
    // Moved by its background: presses the cells leave unused reach the draggable root.
    auto *root = new DraggableStackView(&window);
    auto *fill = new QVBoxLayout(root);
    fill->setContentsMargins(0, 0, 0, 0);
    auto *background = new InClassDockBackgroundView(root);
    InClassDock::style(*background, InClassTokens::ControlSize::dock, InClassDock::Variant::glass);
    fill->addWidget(background);
    auto *stack = new QHBoxLayout(background);
    stack->setContentsMargins(10, 6, 10, 6);
    stack->setSpacing(4);
    const QPointer<MeetingViewController> view(&view_);
    const auto cell = [&](InClassIcon icon, const QString &title, void (MeetingSharePart::*action)()) {
        auto *made = new ControlCell(icon, title, InClassTokens::ControlSize::dock, controlCell, background);
        // The click goes through the view to the part, with the cell as context, so the connection
        // ends with the cell.
        QObject::connect(made->button(), &QAbstractButton::clicked, made, [view, action] {
            if (view)
                (view->share().*action)();
        });
        stack->addWidget(made, 0, Qt::AlignVCenter);
        return made;
    };
    Cells cells {};
    cells.mic = cell(InClassIcon::mic, QStringLiteral("麦克风"), &MeetingSharePart::onShareBarMic);
    cells.camera = cell(InClassIcon::cam, QStringLiteral("摄像头"), &MeetingSharePart::onShareBarCamera);
    cells.share = cell(InClassIcon::stopshare, QStringLiteral("停止共享"), &MeetingSharePart::onShareBarStop);
    cells.members = cell(InClassIcon::users, QStringLiteral("成员"), &MeetingSharePart::onShareBarMembers);
    auto *divider = new QWidget(background);
    divider->setFixedSize(1, 36);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(InClassTokens::dockDivider().name(QColor::HexArgb)));
    stack->addWidget(divider, 0, Qt::AlignVCenter);
    // Adds 2 to the stack's own spacing of 4, which makes the gap after the divider 6.
    stack->addSpacing(6 - stack->spacing());
    cells.leave = cell(InClassIcon::end, QStringLiteral("离开"), &MeetingSharePart::onShareBarLeave);
    cells.leave->setState(InClassControlState::danger);
    stack->activate();
    // The hint includes the margins (10 + 10 and 6 + 6), taken off here and added back below, with
    // a minimum height of 78. A hint of 340 x 70 gives 320 x 58 and then a window of 340 x 78.
    const QSize fitting = stack->sizeHint() - QSize(20, 12);
    const QSize size(fitting.width() + 20, std::max(fitting.height() + 12, 78));
    root->setGeometry(0, 0, size.width(), size.height());
    window.resize(size);
    controlStack_ = stack;
    // Set before the refresh, which returns at once while there are no cells.
    controlCells_ = cells;
    refreshShareControls();
}

void MeetingSharePart::observeShareControlDragging()
{
    const QPointer<MeetingViewController> view(&view_);
    observers_.emplace_back(new EventWatch(*controlWindow_, QEvent::Move, [view] {
        if (view)
            view->share().controlWindowMoved();
    }));
}

// Tells a user's drag from this part's own placing. The flag covers move events sent during
// moveControlWindow; the comparison with controlPlacedAt_ covers those delivered after it has
// returned.
void MeetingSharePart::controlWindowMoved()
{
    if (!controlWindow_)
        return;
    // A move to where this part placed the bar is its own.
    if (controlInternallyMoving_ || controlWindow_->pos() == controlPlacedAt_)
        return;
    // Without a frame there is nothing to measure the drag from, so it is not kept and a later
    // placing moves the bar back.
    const std::optional<QRect> frame = sourceFrame();
    if (!frame)
        return;
    controlUserMoved_ = true;
    // Measured from the live frame, as shareFrame_ can lag by a tick. With the source at (100, 50)
    // and the bar dropped at (400, 600) the offset is (300, 550); if the source moves to (200,
    // 50), the bar follows to (500, 600).
    controlDragOffset_ = controlWindow_->pos() - frame->topLeft();
    quorvaneDebugLog(QStringLiteral("meeting share: 控制栏已拖动 offset=") + QString::number(controlDragOffset_->x()) +
                     QLatin1Char(',') + QString::number(controlDragOffset_->y()));
}

void MeetingSharePart::installShareWindowObserversIfNeeded()
{
    QWidget *window = meetingWindow();
    // While the view has no window the flag stays false, so a later call can still install the
    // watch; after that, repeated calls add no second one.
    if (observersInstalled_ || !window)
        return;
    observersInstalled_ = true;
    const QPointer<MeetingViewController> view(&view_);
    observers_.emplace_back(new EventWatch(*window, QEvent::WindowStateChange, [view] {
        if (view)
            view->share().meetingWindowStateChanged();
    }));
}

void MeetingSharePart::meetingWindowStateChanged()
{
    QWidget *window = meetingWindow();
    if (!shareModeActive_ || !window)
        return;
    // The overlays stand in for the meeting window, so they are visible only while it is
    // minimised. The share itself goes on either way.
    if (window->isMinimized())
        showShareOverlays();
    else
        hideShareOverlays();
}

void MeetingSharePart::updateShareHud()
{
    if (!hudView_ || !hudWindow_)
        return;
    const double elapsed = double(clock_.monotonicMs() - hudStartedAtMs_) / 1000.0;
    hudView_->update(clockText(elapsed), int(view_.session().roster().size()));
    hudView_->layout()->activate();
    const QSize target = hudView_->stack().sizeHint();
    // The sizes are whole pixels, so the 0.5 limit means any difference at all. The HUD is resized
    // only when its text needs another size, not at each tick.
    if (std::abs(hudWindow_->width() - target.width()) > 0.5 ||
        std::abs(hudWindow_->height() - target.height()) > 0.5) {
        hudView_->setGeometry(0, 0, target.width(), target.height());
        hudWindow_->resize(target);
    }
}

void MeetingSharePart::showShareOverlays()
{
    if (!shareModeActive_)
        return;
    // Built, filled and placed before being shown, so that the windows appear at their final size
    // and position.
    buildShareWindowsIfNeeded();
    updateShareHud();
    positionShareOverlays();
    controlWindow_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    for (QWidget *window : {static_cast<QWidget *>(overlayWindow_.data()), static_cast<QWidget *>(hudWindow_.data()),
                            static_cast<QWidget *>(controlWindow_.data())}) {
        window->setWindowOpacity(1);
        window->show();
        window->raise();
    }
}

void MeetingSharePart::hideShareOverlays()
{
    // exitShareMode calls this without an active share too, when the windows may never have been
    // built, hence the null checks.
    for (QWidget *window : {static_cast<QWidget *>(overlayWindow_.data()), static_cast<QWidget *>(hudWindow_.data()),
                            static_cast<QWidget *>(controlWindow_.data())})
        if (window)
            window->hide();
    // Undone by showShareOverlays; without that the bar would come back deaf to clicks.
    if (controlWindow_)
        controlWindow_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void MeetingSharePart::positionShareOverlays()
{
    // An empty or one-pixel frame is no usable area, so the windows stay where they were.
    if (!shareModeActive_ || shareFrame_.width() <= 1 || shareFrame_.height() <= 1)
        return;
    if (overlayWindow_) {
        overlayWindow_->setGeometry(shareFrame_);
        overlayWindow_->update();
    }
    if (hudWindow_) {
        // QRect's centre and bottom count the last pixel as inside, hence the + 1. For a 1920 x
        // 1080 area at the origin the centre is 959 + 1 = 960, so a HUD 200 wide is proposed at
        // (860, 10).
        const QPointF proposed(shareFrame_.center().x() + 1 - hudWindow_->width() / 2.0, shareFrame_.top() + kEdgeGap);
        const QPointF origin =
            InClassHud::classInfoHudOrigin(proposed, QSizeF(hudWindow_->size()), InClassHud::screenNotchBands());
        hudWindow_->move(origin.toPoint());
    }
    if (controlWindow_) {
        // For the same area a bar 78 high gets y = 1079 + 1 - 10 - 78 = 992. A kept drag offset
        // replaces this default place altogether.
        QPoint origin(int(std::lround(shareFrame_.center().x() + 1 - controlWindow_->width() / 2.0)),
                      shareFrame_.bottom() + 1 - kEdgeGap - controlWindow_->height());
        if (controlUserMoved_ && controlDragOffset_)
            origin = shareFrame_.topLeft() + *controlDragOffset_;
        moveControlWindow(origin);
    }
}

void MeetingSharePart::moveControlWindow(QPoint origin)
{
    // Flag and position are both recorded before the move, because Qt may send the move event
    // within the call or, for a hidden window, only when it is shown. Otherwise the placing would
    // pass for a user's drag.
    controlInternallyMoving_ = true;
    controlPlacedAt_ = origin;
    controlWindow_->move(origin);
    controlInternallyMoving_ = false;
}

void MeetingSharePart::startShareTimer()
{
    // The timer fires once, and shareTick starts the next one. Cancelling a pending one keeps a
    // single chain of ticks.
    if (shareTimer_)
        shareTimer_->cancel();
    const QPointer<MeetingViewController> view(&view_);
    shareTimer_ = scheduler_.after(std::chrono::seconds(1), qv::mainExecutor(), [view] {
        if (view)
            view->share().shareTick();
    });
}

void MeetingSharePart::shareTick()
{
    // Returning without rearming is what ends the chain after share mode is left.
    if (!shareModeActive_)
        return;
    // A source without a frame (a closed window) keeps the last one.
    if (const std::optional<QRect> frame = sourceFrame();
        frame && frame->width() > 1 && frame->height() > 1 && *frame != shareFrame_)
        shareFrame_ = *frame;
    // Comes before the positioning, since a changed text can change the HUD's width and it is
    // centred by that width.
    updateShareHud();
    positionShareOverlays();
    refreshShareControls();
    startShareTimer();
}

void MeetingSharePart::refreshShareControls()
{
    if (!controlCells_)
        return;
    const MeetingClient &client = view_.client();
    controlCells_->mic->setState(client.isMuted() ? InClassControlState::off : InClassControlState::on);
    controlCells_->camera->setState(client.isCameraOn() ? InClassControlState::on : InClassControlState::off);
    // Follows the client's state, not shareModeActive_, so the cell shows whether a share is
    // really running.
    styleShareCell(*controlCells_->share, client.isScreenOn());
    controlCells_->members->setState(InClassControlState::normal);
    controlCells_->leave->setState(InClassControlState::danger);
}

void MeetingSharePart::onShareBarMic()
{
    view_.client().setMuted(!view_.client().isMuted());
    refreshShareControls();
    // The meeting window has cells for the same controls, so both sets are refreshed to agree when
    // the user switches between them.
    view_.session().refreshButtons();
}

void MeetingSharePart::onShareBarCamera()
{
    MeetingClient &client = view_.client();
    if (client.isCameraOn())
        client.stopCamera();
    else
        client.startCamera();
    refreshShareControls();
    view_.session().refreshButtons();
}

void MeetingSharePart::onShareBarStop()
{
    view_.client().stopScreenShare();
    view_.session().videoArea().removeScreenTile();
    // The client decides what follows: if it still reports a share, enterShareMode keeps or
    // resumes share mode, returning at once when already active; otherwise the mode ends.
    if (view_.client().isScreenOn())
        enterShareMode();
    else
        exitShareMode();
}

void MeetingSharePart::onShareBarMembers()
{
    QWidget *window = meetingWindow();
    if (!window)
        return;
    // Brings the meeting window back without ending the share. The state change hides the
    // overlays, and minimising the window again shows them.
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

void MeetingSharePart::onShareBarLeave()
{
    view_.session().onLeave();
}

MeetingShareHudView *MeetingSharePart::prepareShareHudPreview(int elapsedSeconds, int online)
{
    // Builds the windows without showing them or entering share mode, and leaves hudStartedAtMs_
    // alone. The returned view still belongs to the HUD window.
    buildShareWindowsIfNeeded();
    if (!hudView_)
        return nullptr;
    hudView_->update(clockText(elapsedSeconds), online);
    hudView_->layout()->activate();
    const QSize size = hudView_->stack().sizeHint();
    hudView_->resize(size);
    return hudView_;
}
