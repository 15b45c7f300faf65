/*
 * Runs the local side of a screen share in a meeting: choosing a source, checking permission, and
 * the floating windows that stand in for the room window while it is minimized. A pick goes
 * through startShare to the model; handleShareMode then minimizes the room and, after a short
 * delay, showShareBar builds the bar, status HUD, videos and live overlay. shareSource_,
 * shareScreen_ and shareSourceFrame_ say what is shared and where, and annotation starts from
 * them. The bar, or the annotation toolbar while annotating, is the base for placing the chat
 * panel and network banner, so these are placed again when it changes.
 */
#include "app/MeetingRoom/ViewController/MeetingRoomSharePart.h"

#include "app/Meeting/Media/MeetingScreenCapture.h"
#include "app/MeetingRoom/MeetingNativeLocalAnnotationTransport.h"
#include "app/MeetingRoom/MeetingNativeRoomViewController.h"
#include "app/MeetingRoom/ViewController/MeetingRoomDialogsPart.h"
#include "app/MeetingRoom/ViewController/MeetingRoomWindowEvents.h"
#include "app/RoomViews/MeetingNativeLiveLayerView.h"
#include "app/RoomViews/MeetingNativeTheme.h"
#include "app/RoomViews/Share/MeetingNativeShareVideosPanelView.h"
#include "app/RoomViews/Share/MeetingShareChromeGeometry.h"
#include "app/RoomViews/Share/MeetingShareHudView.h"
#include "app/RoomViews/Share/MeetingShareWindows.h"
#include "app/RoomViews/Share/ScreenReadingHelp.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/DraggableStackView.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/InClassDock.h"
#include "app/Shared/MenuPopUp.h"
#include "app/Shared/SharePermissionGate.h"
#include "app/Shared/Style/AnnotationStyles.h"
#include "app/Shared/Style/InClassStyles.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/capture/ScreenCapturer.h"
#include "platform/window/FloatingPanel.h"
#include "platform/window/PermissionGate.h"
#include "platform/window/Translucency.h"
#include "platform/window/WindowLevel.h"
#include "sdk/Annotation/AnnotationOverlayView.h"
#include "sdk/Annotation/ShapeToDrawn.h"

#include <QAbstractButton>
#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using Permission = qv::window::Permission;
using Style = MeetingNativeDialog::Style;
namespace Geometry = MeetingShareChromeGeometry;

// How long handleShareMode waits between minimizing the room window and asking for the share bar.
constexpr auto shareBarDelay = std::chrono::milliseconds(250);
// Shapes a window to `drawn` (window coordinates). An empty mask would be no mask at all: one
// pixel outside the window stands for nothing.
void shapeWindow(QWidget &window, const QRegion &drawn)
{
    window.setMask(drawn.isEmpty() ? QRegion(-1, -1, 1, 1) : drawn);
}

// Without a compositing manager a window's clear parts are opaque: the live overlay's window is
// shaped to the layer's shown children (the bullet comments, the subtitles), so that it covers
// nothing else. Goes with the layer.
class ShapeToChildren final : public QObject {
public:
    ShapeToChildren(QWidget &window, QWidget &layer)
        : QObject(&layer)
        , window_(window)
        , layer_(layer)
    {
        // Watches the layer itself for added and removed children and for its own moves, since the
        // mask is offset by the layer's position.
        layer.installEventFilter(this);
        for (QObject *child : layer.children())
            child->installEventFilter(this);
        // Children that exist already send no ChildAdded, so the first shape is worked out here.
        apply();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            // A child added later needs the filter too; without it its moves, resizes, shows and
            // hides would leave the mask stale. Grandchildren are not watched, as the mask is
            // built from direct children only.
            if (watched == &layer_)
                static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
            apply();
            break;
        case QEvent::ChildRemoved:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            apply();
            break;
        default:
            break;
        }
        // Only listens: false lets the event go on to its target.
        return false;
    }

private:
    // Joins the rectangles of the layer's direct children that are not hidden. isVisibleTo asks
    // relative to the layer, so children count even before the window is shown, which the call
    // from the constructor needs. A child at (10, 20) in a layer at (0, 0) adds its rectangle at
    // (10, 20) in window coordinates.
    void apply()
    {
        QRegion drawn;
        for (const QWidget *child : layer_.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->isVisibleTo(&layer_))
                drawn += child->geometry().translated(layer_.pos());
        shapeWindow(window_, drawn);
    }

    QWidget &window_;
    QWidget &layer_;
};

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

MeetingRoomSharePart::MeetingRoomSharePart(MeetingNativeRoomViewController &room)
    : room_(room)
{}

MeetingRoomSharePart::~MeetingRoomSharePart()
{
    // The room's model may be gone by now: end the service and the windows without a refresh.
    if (annotService_)
        annotService_->stop();
    // The service goes before the overlay and toolbar windows: it made the overlay's view, and the
    // toolbar's buttons call it through a plain pointer.
    annotService_.reset();
    delete annotOverlayWindow_;
    delete annotToolbarWindow_;
    delete shareBar_;
    delete shareHud_;
    delete shareVideosWindow_;
    delete shareLiveWindow_;
    delete sharePanelWindow_;
    delete networkWindow_;
}

// QWidget::window() gives the widget itself when it has no parent window. That case becomes null
// here, so callers minimize, restore or present only on a real window around the room.
QWidget *MeetingRoomSharePart::roomWindow() const
{
    QWidget *window = room_.window();
    return window == &room_ ? nullptr : window;
}

// Made on first use and kept in gates_; a capturer already put there is used as it is.
qv::capture::ScreenCapturer &MeetingRoomSharePart::capturer()
{
    if (!gates_.capturer)
        gates_.capturer = qv::capture::ScreenCapturer::create();
    return *gates_.capturer;
}

qv::window::PermissionGate &MeetingRoomSharePart::permissions()
{
    if (!gates_.permissions)
        gates_.permissions = qv::window::PermissionGate::create();
    return *gates_.permissions;
}

// Asks the gate afresh on each call, so a permission granted in between is seen on the next try. A
// state other than authorized counts as not granted.
bool MeetingRoomSharePart::screenCaptureGranted()
{
    return permissions().state(Permission::screenCapture) == qv::window::PermissionState::authorized;
}

QString MeetingRoomSharePart::permissionHelpText()
{
    return screenReadingHelp();
}

QString MeetingRoomSharePart::permissionRetryText()
{
    return QStringLiteral("需要重启青岚书苑,才能重新检查能否读取屏幕。\n") + screenReadingHelp() +
           QStringLiteral("\n重启青岚书苑会退出当前会议,需要重新进入。");
}

// One button, three outcomes: a running local share is stopped; with no active screen the picker
// opens; with another screen active the model is marked as waiting for an answer and its listeners
// are told.
void MeetingRoomSharePart::onShare()
{
    MeetingNativeRoomModel &model = room_.model();
    if (model.localSharing()) {
        model.stopShare();
        return;
    }
    if (!model.activeScreenIdentity()) {
        presentSharePicker();
        return;
    }
    // The flag is set before the callbacks run, so that what they read from the model already
    // shows the pending interruption.
    model.setShareInterruptPending(true);
    if (model.onShareInterrupt)
        model.onShareInterrupt();
    if (model.onChange)
        model.onChange();
}

void MeetingRoomSharePart::presentSharePicker()
{
    // This call also fills gates_.capturer, which is handed to loadSources directly further down;
    // it has to come first.
    if (!capturer().isSupported()) {
        room_.showToast(QStringLiteral("屏幕共享需要 X11 图形会话"));
        return;
    }
    if (!screenCaptureGranted()) {
        SharePermissionGate::logSnapshot(QStringLiteral("meeting-share-gate"));
        // The answer is not waited for. The help card comes up at once, and its recheck button
        // reads the state again through retryScreenCapturePermission.
        permissions().request(Permission::screenCapture, [](bool) {});
        presentScreenCapturePermissionHelp();
        return;
    }
    // The sources arrive in a callback, by which time the room may be gone; the guarded pointer
    // turns null then and the callback gives up.
    const QPointer<MeetingNativeRoomViewController> room(&room_);
    MeetingScreenCapture::loadSources(gates_.capturer, [room](std::vector<MeetingScreenSource> sources) {
        if (!room)
            return;
        if (sources.empty()) {
            room->showToast(QStringLiteral("没有可共享的屏幕或窗口"));
            return;
        }
        // The menu lives on the stack and is also the context of the connections below, so a pick
        // counts only until this callback returns.
        QMenu menu;
        for (const MeetingScreenSource &source : sources) {
            QString title = source.title;
            if (title.isEmpty())
                title = source.kind == MeetingScreenSource::Kind::window ? QStringLiteral("窗口")
                                                                         : QStringLiteral("整个屏幕");
            QAction *item = menu.addAction(title);
            // Each action holds its own copy of the source, so the list may go away while a share
            // is being started.
            QObject::connect(item, &QAction::triggered, &menu, [room, source] {
                if (room)
                    room->share().startShare(source);
            });
        }
        // Next to the whole cell: below its circle the menu would lie on the dock's captions.
        popUpMenu(menu, room->shareCell(), 4, 8);
    });
}

// Needs a window around the room and dialogs that can present just now. If either is missing, a
// toast with the short hint takes the place of the card, and the log says which one it was.
void MeetingRoomSharePart::presentScreenCapturePermissionHelp()
{
    QWidget *window = roomWindow();
    const bool present = canPresent();
    if (!present || !window) {
        quorvaneDebugLog(QStringLiteral("perm[meeting-help]: 无法展示弹层(canPresent=") + boolText(present) +
                         QStringLiteral(" window=") + boolText(window) + QStringLiteral(")"));
        room_.showToast(QStringLiteral("无法读取屏幕:") + screenReadingHint());
        return;
    }
    const QPointer<MeetingNativeRoomViewController> room(&room_);
    room_.dialogs().presentCard(
        {QStringLiteral("无法读取屏幕"),
         permissionHelpText(),
         {{QStringLiteral("打开系统设置"), Style::primary,
           [] { SharePermissionGate::openSettingsPane(QStringLiteral("Privacy_ScreenCapture")); }},
          {QStringLiteral("重新检查"), Style::normal,
           [room] {
               if (room)
                   room->share().retryScreenCapturePermission();
           }},
          {QStringLiteral("取消"), Style::normal, {}}}});
}

// Reached from the help card's recheck button. When the permission is there by now it goes on to
// the picker; otherwise a second card offers a restart. Without a window around the room there is
// nothing to put that card on and the call ends.
void MeetingRoomSharePart::retryScreenCapturePermission()
{
    SharePermissionGate::logSnapshot(QStringLiteral("meeting-retry"));
    if (screenCaptureGranted()) {
        presentSharePicker();
        return;
    }
    if (!roomWindow())
        return;
    // A relaunch action set in gates_ wins over the default, which restarts the app through
    // SharePermissionGate.
    std::function<void()> relaunch = gates_.relaunch;
    if (!relaunch)
        relaunch = [] { SharePermissionGate::relaunchApp(); };
    room_.dialogs().presentCard(
        {QStringLiteral("仍无法读取屏幕"),
         permissionRetryText(),
         {{QStringLiteral("立即重启"), Style::primary, relaunch}, {QStringLiteral("稍后"), Style::normal, {}}}});
}

// Records what is shared and where, then asks the model to start. On success the record stays for
// the bar, the annotation and the window tracking; on failure it is cleared again, a toast is
// shown and the failure is reported with the kind of source.
void MeetingRoomSharePart::startShare(const MeetingScreenSource &source)
{
    // Annotation windows of an earlier share are placed over the old source, so they go before the
    // new one is recorded.
    stopAnnotation();
    const std::optional<QRect> frame = logicalFrame(source.appKitFrame(capturer()));
    // Recorded before the model is asked: a failure that comes back at once then clears these
    // values, instead of being overwritten by them.
    shareSource_ = source;
    shareScreen_ = screenFor(frame);
    // Only a shared window has a frame to follow. For a screen it stays empty, and annotation
    // takes the screen's whole geometry.
    shareSourceFrame_ = source.kind == MeetingScreenSource::Kind::window ? frame : std::nullopt;
    const QPointer<MeetingNativeRoomViewController> room(&room_);
    room_.model().share().startShare(source, [room, source](qv::Result<void> outcome) {
        if (!room || outcome.ok())
            return;
        MeetingRoomSharePart &share = room->share();
        share.shareSource_.reset();
        share.shareScreen_ = nullptr;
        share.shareSourceFrame_.reset();
        // The engine's failures carry no business error: the general sentence.
        room->showToast(QStringLiteral("屏幕共享启动失败,请稍后重试"));
        qv::json::Json context = qv::json::Json::object();
        context["sourceKind"] = MeetingScreenSource::rawValue(source.kind).toStdString();
        room->model().reportFailure(ErrorCategory::share, QStringLiteral("屏幕共享启动失败:") + outcome.error().message,
                                    outcome.error(), context);
    });
}

// Switches the desktop between room window and share windows. Both directions need a window around
// the room. Starting minimizes it and brings the bar later; stopping ends annotation, removes the
// share windows, restores the room and forgets the source.
void MeetingRoomSharePart::handleShareMode(bool sharing)
{
    QWidget *window = roomWindow();
    if (!window)
        return;
    if (sharing) {
        // The flag is set only when the window is minimized here. A window the user had already
        // minimized is therefore not brought up when the share ends.
        if (!window->isMinimized()) {
            minimizedForShare_ = true;
            window->showMinimized();
        }
        const QPointer<MeetingNativeRoomViewController> room(&room_);
        // A share can end within the delay. showShareBar asks the model again, so no bar appears
        // for a share that stopped after, say, 100 ms.
        room_.scheduler().after(shareBarDelay, qv::mainExecutor(), [room] {
            if (room)
                room->share().showShareBar();
        });
        return;
    }
    stopAnnotation();
    hideShareBar();
    if (minimizedForShare_) {
        minimizedForShare_ = false;
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
    // With the source and screen cleared, startAnnotation refuses with a beep until the next
    // startShare.
    shareSource_.reset();
    shareScreen_ = nullptr;
    shareSourceFrame_.reset();
}

// Follows a shared window as it moves, changes size or leaves the screen. Takes capture pixels and
// works in Qt's logical coordinates; an empty value means the window is not on screen. Frames that
// arrive for a screen share, or with no source recorded, are ignored.
void MeetingRoomSharePart::handleShareSourceFrame(const std::optional<QRect> &pixels)
{
    const std::optional<QRect> frame = logicalFrame(pixels);
    if (!shareSource_ || shareSource_->kind != MeetingScreenSource::Kind::window)
        return;
    // Kept even when empty: startAnnotation reads it to tell that the window cannot be annotated
    // now.
    shareSourceFrame_ = frame;
    if (!frame) {
        // Gone from the screen: the annotation windows wait for it, annotation stays on.
        for (QWidget *window :
             {static_cast<QWidget *>(annotOverlayWindow_.data()), static_cast<QWidget *>(annotToolbarWindow_.data())})
            if (window)
                window->hide();
        return;
    }
    QScreen *target = nullptr;
    // The first screen touched wins, not the one holding the larger part. With two 1920-wide
    // screens side by side, a window from x 1800 to 2200 belongs to whichever is listed first.
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->geometry().intersects(*frame)) {
            target = screen;
            break;
        }
    if (!target)
        target = shareScreen_ ? shareScreen_.data() : QGuiApplication::primaryScreen();
    // The share windows are moved only when the screen changes, so following a window within one
    // screen leaves them in place.
    if (target && target != shareScreen_)
        repositionShareChrome(target);
    if (annotating_ && annotOverlayWindow_) {
        const double scale = target ? target->devicePixelRatio() : 2.0;
        // The frame may be reported again without a change; an equal one does not touch the
        // window's geometry.
        if (annotOverlayWindow_->geometry() != *frame)
            annotOverlayWindow_->setGeometry(*frame);
        // The overlay window has no layout, so its view has to be resized by hand to fill it.
        for (QWidget *view : annotOverlayWindow_->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            view->setGeometry(0, 0, frame->width(), frame->height());
        const QSize pixels = pixelSize(frame->size(), scale);
        // The service exists whenever annotating_ is true: startAnnotation sets the flag after
        // making it, and stopAnnotation clears the flag before dropping it.
        annotService_->onVideoSizeChanged(pixels.width(), pixels.height());
        // Brings back the windows hidden while the shared window was off screen. The toolbar is
        // raised last so the overlay does not cover it.
        annotOverlayWindow_->show();
        if (annotToolbarWindow_) {
            annotToolbarWindow_->show();
            annotToolbarWindow_->raise();
        }
    }
}

// Moves the share windows to another screen. Bar and annotation toolbar go first, because the
// videos are placed with the bar in mind and the panel and network banner are placed from
// whichever of the two is their base.
void MeetingRoomSharePart::repositionShareChrome(QScreen *screen)
{
    shareScreen_ = screen;
    const QRect area = screen->availableGeometry();
    if (shareBar_)
        shareBar_->move(Geometry::barOrigin(area, shareBar_->width()));
    positionShareHud();
    if (shareLiveWindow_) {
        shareLiveWindow_->setGeometry(area);
        shareLiveLayer_->setGeometry(0, 0, area.width(), area.height());
        shareLiveLayer_->configure(room_.model());
    }
    // A position the user dragged the videos to belongs to the old screen, so it is dropped and
    // the default place is worked out again.
    shareVideosOrigin_.reset();
    refreshShareVideosOverlay(screen);
    if (annotating_ && annotToolbarWindow_)
        annotToolbarWindow_->move(Geometry::annotationToolbarOrigin(area, annotToolbarWindow_->size()));
    positionSharePanelWindow();
    updateNetworkWindow();
}

void MeetingRoomSharePart::presentShareInterrupt()
{
    const QPointer<MeetingNativeRoomViewController> room(&room_);
    room_.dialogs().presentShareInterrupt([room] {
        if (room)
            room->share().presentSharePicker();
    });
}

bool MeetingRoomSharePart::canPresent() const
{
    return room_.dialogs().canPresent();
}

// Asks only the model to stop. The windows come down in handleShareMode(false), which also
// restores the room window.
void MeetingRoomSharePart::onShareBarStop()
{
    room_.model().stopShare();
}

// Builds the bar and the windows around it. Does nothing when the share has already ended or a bar
// is up, so a late or repeated call makes no second set.
void MeetingRoomSharePart::showShareBar()
{
    if (!room_.model().localSharing() || shareBar_)
        return;
    QScreen *screen = shareScreen_ ? shareScreen_.data() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPointer<MeetingNativeRoomViewController> room(&room_);
    auto *window = new MeetingShareControlWindow;
    window->setWindowTitle(QStringLiteral("会议共享控制"));
    makeShareFloatingWindow(*window, {.level = 1001, .leftOutOfCapture = true, .ignoresMouse = false},
                            QColor(0x0a, 0x1a, 0x29));
    // Moved by its background: presses the cells leave unused reach the draggable root.
    auto *root = new DraggableStackView(window);
    auto *fill = new QVBoxLayout(root);
    fill->setContentsMargins(0, 0, 0, 0);
    // The bar's width is known only once its cells are made, so root and window are sized from it
    // afterwards.
    const auto [bar, width] = makeShareControlBar(*root);
    fill->addWidget(bar);
    root->setGeometry(0, 0, width, Geometry::barHeight);
    window->resize(width, Geometry::barHeight);
    window->move(Geometry::barOrigin(screen->availableGeometry(), width));
    window->show();
    window->raise();
    shareBar_ = window;
    shareBarVisible_ = true;
    showShareHud(screen);
    if (!shareVideosWindow_) {
        auto *videos = new MeetingShareVideosOverlayWindow;
        videos->setWindowTitle(QStringLiteral("会议视频"));
        makeShareFloatingWindow(*videos, {.level = 1001, .leftOutOfCapture = true, .ignoresMouse = false},
                                QColor(0x0a, 0x1a, 0x29));
        auto *panel = new MeetingNativeShareVideosPanelView(videos);
        panel->onToggle = [room](bool expanded) {
            if (room)
                room->model().share().setShareVideosExpanded(expanded);
        };
        // Moves the window by the drag and remembers where it ended: from (100, 100) a step of (5,
        // -3) gives (105, 97). Without the remembered origin the next refresh would work out the
        // place as if nothing had been dragged.
        panel->onDragDelta = [room](QPoint delta) {
            if (!room)
                return;
            MeetingRoomSharePart &share = room->share();
            if (!share.shareVideosWindow_)
                return;
            const QPoint origin = share.shareVideosWindow_->pos() + delta;
            share.shareVideosWindow_->move(origin);
            share.shareVideosOrigin_ = origin;
        };
        shareVideosWindow_ = videos;
        shareVideosPanel_ = panel;
    }
    showShareLiveOverlay(screen);
    // An open chat panel would be out of sight in the minimized room window, so it moves to a
    // floating one.
    if (room_.model().chat().panelOpen) {
        movePanelToShareWindow();
        if (room_.panelHosted())
            showPanelWindow(true);
    }
    // The cells were made with first icons only; this gives them their on, off and panel-open
    // states.
    refreshShareBar();
    refreshShareVideosOverlay(screen);
    if (shareLiveLayer_)
        shareLiveLayer_->configure(room_.model());
}

QScreen *MeetingRoomSharePart::chromeScreen() const
{
    return shareScreen_ ? shareScreen_.data() : QGuiApplication::primaryScreen();
}

// Lays a click-through layer for live messages over the usable part of the screen. It is made once
// per bar and removed by hideShareOverlays.
void MeetingRoomSharePart::showShareLiveOverlay(QScreen *screen)
{
    if (shareLiveWindow_ || !screen)
        return;
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(QStringLiteral("会议弹幕"));
    // Level 1000 is one below the bar, HUD, videos, panel and network windows at 1001, so a
    // message passing by does not cover the controls.
    makeShareFloatingWindow(*window, {.level = 1000, .leftOutOfCapture = true, .ignoresMouse = true}, Qt::transparent);
    auto *layer = new MeetingNativeLiveLayerView(window);
    layer->setBottomInset(114);
    const QRect area = screen->availableGeometry();
    window->setGeometry(area);
    layer->setGeometry(0, 0, area.width(), area.height());
    // Owned by the layer, so the pointer need not be kept.
    if (!qv::window::seeThroughWindows())
        new ShapeToChildren(*window, *layer);
    window->show();
    window->raise();
    shareLiveWindow_ = window;
    shareLiveLayer_ = layer;
}

// Fits the videos window to the cameras that are on. With none it is hidden but kept, ready for
// the next camera.
void MeetingRoomSharePart::refreshShareVideosOverlay(QScreen *screen)
{
    if (!shareVideosWindow_ || !shareVideosPanel_ || !screen)
        return;
    const MeetingNativeRoomModel &model = room_.model();
    if (model.roster().cameraParticipants().empty()) {
        shareVideosWindow_->hide();
        return;
    }
    // Must run before the size is computed: expanded() and tileCount() are read from the panel
    // just below.
    shareVideosPanel_->configure(model, model.shareVideosExpanded());
    const QSize size = Geometry::videosSize(shareVideosPanel_->expanded(), shareVideosPanel_->tileCount());
    shareVideosWindow_->resize(size);
    shareVideosPanel_->setGeometry(0, 0, size.width(), size.height());
    const std::optional<QRect> bar = shareBar_ ? std::optional(shareBar_->geometry()) : std::nullopt;
    // Takes the bar's frame and the dragged origin when they exist, so both can bear on the place.
    shareVideosWindow_->move(Geometry::videosOrigin(screen->availableGeometry(), size, bar, shareVideosOrigin_));
    // Shown and raised only when it was hidden; a plain refresh leaves the stacking order alone.
    if (!shareVideosWindow_->isVisible()) {
        shareVideosWindow_->show();
        shareVideosWindow_->raise();
    }
}

// Gives the room's panel to a floating window. That window is made once and then only hidden
// between shares, unlike the bar, which is built anew each time. A panel that is already hosted
// stays where it is.
void MeetingRoomSharePart::movePanelToShareWindow()
{
    if (room_.panelHosted())
        return;
    if (!sharePanelWindow_) {
        auto *window = new ShareChatPanelWindow;
        window->setWindowTitle(QStringLiteral("会议聊天"));
        makeShareFloatingWindow(*window, {.level = 1001, .leftOutOfCapture = true, .ignoresMouse = false},
                                MeetingNativeTheme::panel());
        window->resize(Geometry::panelWidth, 520);
        auto *column = new QVBoxLayout(window);
        column->setContentsMargins(0, 0, 0, 0);
        const QPointer<MeetingNativeRoomViewController> room(&room_);
        // Closing this window goes through the room's closePanel, the same way the bar's chat and
        // members cells close it.
        window->onPerformClose = [room] {
            if (room)
                room->closePanel();
        };
        sharePanelWindow_ = window;
    }
    room_.hostPanel(sharePanelWindow_);
}

void MeetingRoomSharePart::movePanelBackToRoom()
{
    if (room_.panelHosted())
        room_.hostPanel(nullptr);
}

// Without a bar there is nothing to stand on and the window stays put. As the bar is checked here,
// floatingBase() cannot be null below.
void MeetingRoomSharePart::positionSharePanelWindow()
{
    if (!sharePanelWindow_ || !shareBar_)
        return;
    QScreen *screen = chromeScreen();
    const QRect area = screen ? screen->availableGeometry() : shareBar_->geometry();
    sharePanelWindow_->setGeometry(Geometry::panelFrame(area, floatingBase()->geometry()));
}

// What the panel and the network banner are placed from: the annotation toolbar while annotating,
// otherwise the bar. Null when there is neither.
const QWidget *MeetingRoomSharePart::floatingBase() const
{
    if (annotating_ && annotToolbarWindow_)
        return annotToolbarWindow_;
    return shareBar_;
}

// Placed only on the way from hidden to visible; a panel already on screen is neither moved nor
// raised.
void MeetingRoomSharePart::showPanelWindow(bool shown)
{
    if (!sharePanelWindow_)
        return;
    if (!shown) {
        sharePanelWindow_->hide();
        return;
    }
    if (sharePanelWindow_->isVisible())
        return;
    positionSharePanelWindow();
    sharePanelWindow_->show();
    sharePanelWindow_->raise();
}

void MeetingRoomSharePart::hideShareOverlays()
{
    for (QWidget *window : {static_cast<QWidget *>(shareVideosWindow_.data()), shareLiveWindow_.data()})
        if (window) {
            window->hide();
            window->deleteLater();
        }
    // Cleared at once, although the windows die later, so the next showShareBar builds new ones
    // and a refresh in between leaves the old ones alone.
    shareVideosWindow_ = nullptr;
    shareVideosPanel_ = nullptr;
    shareVideosOrigin_.reset();
    shareLiveWindow_ = nullptr;
    shareLiveLayer_ = nullptr;
}

// Makes the row of cells and returns it with its width. Cells are children of the background,
// which belongs to the given parent, so they go when the bar does. Their pointers stay in
// shareControlCells_ for refreshShareBar.
std::pair<InClassDockBackgroundView *, int> MeetingRoomSharePart::makeShareControlBar(QWidget &parent)
{
    auto *background = new InClassDockBackgroundView(&parent);
    InClassDock::style(*background, InClassTokens::ControlSize::dock, InClassDock::Variant::solid);
    auto *stack = new QHBoxLayout(background);
    stack->setContentsMargins(10, 0, 10, 0);
    stack->setSpacing(4);
    const QPointer<MeetingNativeRoomViewController> room(&room_);
    const auto cell = [&](InClassIcon icon, const QString &title, void (MeetingRoomSharePart::*action)()) {
        auto *made = new ControlCell(icon, title, InClassTokens::ControlSize::dock, controlCell, background);
        // The background is the connection's context, so the handler ends with the bar; the
        // guarded room pointer covers the room going first.
        QObject::connect(made->button(), &QAbstractButton::clicked, background, [room, action] {
            if (room)
                (room->share().*action)();
        });
        stack->addWidget(made, 0, Qt::AlignVCenter);
        return made;
    };
    const MeetingNativeRoomModel &model = room_.model();
    ShareControlCells cells {};
    cells.mic = cell(model.micActive() ? InClassIcon::mic : InClassIcon::micOff, QStringLiteral("麦克风"),
                     &MeetingRoomSharePart::onShareBarMic);
    cells.camera = cell(model.cameraActive() ? InClassIcon::cam : InClassIcon::camOff, QStringLiteral("摄像头"),
                        &MeetingRoomSharePart::onShareBarCamera);
    cells.stop = cell(InClassIcon::stopshare, QStringLiteral("停止共享"), &MeetingRoomSharePart::onShareBarStop);
    cells.annotate = cell(InClassIcon::pen, QStringLiteral("标注"), &MeetingRoomSharePart::onShareBarAnnotate);
    cells.chat = cell(InClassIcon::chat, QStringLiteral("聊天"), &MeetingRoomSharePart::onShareBarMessages);
    cells.members = cell(InClassIcon::users, QStringLiteral("成员"), &MeetingRoomSharePart::onShareBarMembers);
    // Made without the helper above: its handler belongs to the dialogs part and needs the button
    // itself, to open the menu next to it.
    cells.more = new ControlCell(InClassIcon::more, QStringLiteral("更多"), InClassTokens::ControlSize::dock,
                                 controlCell, background);
    QObject::connect(cells.more->button(), &QAbstractButton::clicked, background, [room, more = cells.more] {
        if (room)
            room->dialogs().onMore(*more->button());
    });
    stack->addWidget(cells.more, 0, Qt::AlignVCenter);
    cells.back = cell(InClassIcon::back, QStringLiteral("返回会议"), &MeetingRoomSharePart::onShareBarBack);

    // Annotation needs a recorded source. Without one the cell is disabled and dimmed to 0.35 but
    // keeps its place in the row and its tooltip.
    const bool annotatable = shareSource_.has_value();
    cells.annotate->button()->setEnabled(annotatable);
    auto *dim = new QGraphicsOpacityEffect(cells.annotate);
    dim->setOpacity(annotatable ? 1.0 : 0.35);
    cells.annotate->setGraphicsEffect(dim);
    cells.annotate->setToolTip(QStringLiteral("在自己的共享画面上标注"));
    cells.annotate->button()->setToolTip(QStringLiteral("在自己的共享画面上标注"));
    // Plain pointers, good only as long as this bar; hideShareBar resets them when it lets the bar
    // go.
    shareControlCells_ = cells;

    const int width = int(std::ceil(stack->sizeHint().width())) + 20;
    background->setGeometry(0, 0, width, Geometry::barHeight);
    // Lays the cells out now instead of on the first event, so the bar has its final shape before
    // it is shown.
    stack->activate();
    return {background, width};
}

// Brings the cells in line with the model and with annotating_. Returns at once when no bar
// exists, so it may be called at other times too.
void MeetingRoomSharePart::refreshShareBar()
{
    if (!shareControlCells_)
        return;
    const ShareControlCells &cells = *shareControlCells_;
    const MeetingNativeRoomModel &model = room_.model();
    using State = InClassControlState;
    const auto apply = &MeetingNativeRoomViewController::applyCell;
    apply(*cells.mic, model.micActive() ? InClassIcon::mic : InClassIcon::micOff,
          model.micActive() ? State::on : State::off);
    apply(*cells.camera, model.cameraActive() ? InClassIcon::cam : InClassIcon::camOff,
          model.cameraActive() ? State::on : State::off);
    apply(*cells.stop, InClassIcon::stopshare, State::on);
    // The pen is drawn for the state it is given.
    cells.annotate->setState(annotating_ ? State::on : State::normal);
    apply(*cells.annotate, InClassIcon::pen, annotating_ ? State::on : State::normal);
    const auto &chat = model.chat();
    const bool chatTab =
        chat.panelTab == MeetingNativePanelTab::chat || chat.panelTab == MeetingNativePanelTab::transcript;
    // The transcript lights the chat cell as well, since it has no cell of its own on the bar.
    cells.chat->setState(chat.panelOpen && chatTab ? State::panelOpen : State::normal);
    cells.members->setState(chat.panelOpen && chat.panelTab == MeetingNativePanelTab::members ? State::panelOpen
                                                                                              : State::normal);
    cells.back->setState(State::normal);
    room_.renderMicAndUnread(*cells.mic, *cells.chat);
}

void MeetingRoomSharePart::onShareBarMic()
{
    room_.onMic();
}

// Goes through qv::onMain rather than calling the room directly; the room is checked again when
// the call is run.
void MeetingRoomSharePart::onShareBarCamera()
{
    const QPointer<MeetingNativeRoomViewController> room(&room_);
    qv::onMain([room] {
        if (room)
            room->onCamera();
    });
}

void MeetingRoomSharePart::onShareBarAnnotate()
{
    if (annotating_)
        stopAnnotation();
    else
        startAnnotation();
}

// Logical size to device pixels, each side rounded to the nearest, halves up: 1366 by 768 at a
// ratio of 1.25 is 1707.5 by 960 and gives 1708 by 960.
QSize MeetingRoomSharePart::pixelSize(QSize points, double scale)
{
    return {int(std::lround(points.width() * scale)), int(std::lround(points.height() * scale))};
}

// Starts the service, lays a drawing window over the shared source and puts the tool bar beside
// it. Needs a recorded source and screen, and for a shared window also its current frame;
// otherwise it beeps and changes nothing. Called only when not annotating, which
// onShareBarAnnotate checks.
void MeetingRoomSharePart::startAnnotation()
{
    if (!shareSource_ || !shareScreen_) {
        QApplication::beep();
        return;
    }
    QRect target;
    if (shareSource_->kind == MeetingScreenSource::Kind::window) {
        if (!shareSourceFrame_) {
            QApplication::beep();
            room_.showToast(QStringLiteral("共享窗口当前不在屏幕上,切回该窗口后再标注"));
            return;
        }
        target = *shareSourceFrame_;
    } else {
        target = shareScreen_->geometry(); // the whole screen, not only its usable part
    }
    // stopAnnotation drops the service, so a new round of annotating starts with a fresh one.
    if (!annotService_)
        annotService_ = std::make_unique<ScreenAnnotationService>(room_.clock(), room_.scheduler());
    QWidget *overlay = annotService_->createOverlayView();
    const auto &join = room_.model().join();
    Quorvane::ScreenAnnotationConfig config(QStringLiteral("meeting-") + join.info.meetingNo,
                                            QStringLiteral("mac-meeting-") + QString::number(join.uid),
                                            std::make_shared<MeetingNativeLocalAnnotationTransport>());
    config.isAnnotator = true;
    annotService_->start(config);

    // The recorded screen is the fallback. The search picks the screen under the target, whose
    // ratio gives the pixel size and whose usable area places the toolbar.
    QScreen *screen = shareScreen_;
    for (QScreen *candidate : QGuiApplication::screens())
        if (candidate->geometry().intersects(target)) {
            screen = candidate;
            break;
        }
    // The service is told device pixels, while the windows are set in logical units: a 1920 by
    // 1080 target at ratio 2 is reported as 3840 by 2160.
    const QSize pixels = pixelSize(target.size(), screen->devicePixelRatio());
    annotService_->onVideoSizeChanged(pixels.width(), pixels.height());

    // Has to agree with the pen given to the tool row below. The row reports changes through its
    // callbacks, so the starting values are set here.
    annotService_->setTool(Quorvane::AnnotationTool::pen);
    annotService_->setColor(AnnotationToolRow::paletteColors().front());
    annotService_->setStrokeWidth(AnnotationToolRow::lastStrokeWidth());

    auto *window = new MeetingAnnotationOverlayWindow;
    window->setWindowTitle(MeetingScreenCapture::kAnnotationOverlayTitle);
    // Unlike the other floating windows made here, the drawing surface is not left out of the
    // capture; its toolbar is.
    makeShareFloatingWindow(*window,
                            {.level = qv::window::kOverlayLevel, .leftOutOfCapture = false, .ignoresMouse = false},
                            Qt::transparent);
    // From here the window owns the view and takes it along when it is deleted.
    overlay->setParent(window);
    window->setGeometry(target);
    overlay->setGeometry(0, 0, target.width(), target.height());
    // Where windows cannot be seen through, a full-size overlay would hide the source, so the
    // window is cut to the region ShapeToDrawn reports.
    if (!qv::window::seeThroughWindows())
        if (auto *view = qobject_cast<AnnotationOverlayView *>(overlay))
            new ShapeToDrawn(*window, *view, [window](const QRegion &shape) { shapeWindow(*window, shape); });
    overlay->show();
    window->show();
    annotOverlayWindow_ = window;
    // Runs after show and after the member is set: it reads the window's native handle through
    // annotOverlayWindow_.
    refreshOverlayInput();
    const QPointer<MeetingNativeRoomViewController> room(&room_);

    // The row's buttons hold this plain pointer. It is good until stopAnnotation resets the
    // service, and that same call hides the toolbar.
    ScreenAnnotationService *service = annotService_.get();
    auto *toolbar = new MeetingAnnotationToolbarWindow;
    toolbar->setWindowTitle(QStringLiteral("标注工具"));
    makeShareFloatingWindow(*toolbar, {.level = 1002, .leftOutOfCapture = true, .ignoresMouse = false},
                            InClassTokens::paper());
    auto *row = new AnnotationToolRow(
        false, Quorvane::AnnotationTool::pen, InClassTokens::TraySize::regular, [service] { service->undo(); },
        [service] { service->redo(); }, [service] { service->clear(); }, [service] { service->deleteSelected(); },
        annotationRow, toolbar);
    row->onClose = [room] {
        if (room)
            room->share().stopAnnotation();
    };
    // Runs on each change of tool. The service learns it first; then the pointer tool lets the
    // mouse through to what lies below, while the others make the overlay take it.
    row->onToolChanged = [room](Quorvane::AnnotationTool tool) {
        if (!room)
            return;
        MeetingRoomSharePart &share = room->share();
        if (!share.annotService_ || !share.annotOverlayWindow_)
            return;
        share.annotService_->setTool(tool);
        QWidget *overlayWindow = share.annotOverlayWindow_;
        share.setOverlayPassThrough(tool == Quorvane::AnnotationTool::pointer);
        // Text needs the keyboard, so the overlay window has to become the active one.
        if (tool == Quorvane::AnnotationTool::text)
            overlayWindow->activateWindow();
    };
    row->onColorChanged = [room](const QColor &color) {
        if (room && room->share().annotService_)
            room->share().annotService_->setColor(color);
    };
    row->onStrokeWidthChanged = [room](double width) {
        if (room && room->share().annotService_)
            room->share().annotService_->setStrokeWidth(width);
    };
    const QSize rowSize(row->sizeHint().width(), int(InClassTokens::TraySize::regular.height));
    row->setGeometry(QRect(QPoint(0, 0), rowSize));
    toolbar->resize(rowSize);
    const QRect area = screen->availableGeometry();
    toolbar->move(Geometry::annotationToolbarOrigin(area, rowSize));
    toolbar->show();
    toolbar->raise();
    annotToolbarWindow_ = toolbar;
    annotToolRow_ = row;

    // Set only once both windows exist. From here floatingBase() answers with the toolbar, which
    // is why the panel and an open network banner are placed again right after.
    annotating_ = true;
    positionSharePanelWindow();
    if (networkWindow_)
        updateNetworkWindow();
    refreshShareBar();
}

// The overlay must have been shown before, since the flag is set on its native window. Without an
// overlay the call does nothing.
void MeetingRoomSharePart::setOverlayPassThrough(bool passThrough)
{
    if (QWidget *window = annotOverlayWindow_) {
        // The overlay is no window manager's, click-through or not: only where it takes the mouse changes.
        window->windowHandle()->setFlag(Qt::WindowTransparentForInput, passThrough);
        refreshOverlayInput();
    }
}

// No overlay counts as passing through. refreshOverlayInput relies on that: its window is null in
// this case and must not be followed.
bool MeetingRoomSharePart::overlayPassesThrough() const
{
    return !annotOverlayWindow_ || annotOverlayWindow_->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput);
}

// Keeps one input feeder on the overlay, and only while the overlay takes the mouse and windows
// cannot be seen through. There the window is cut to a shape, so the mouse has to reach the view
// by another way.
void MeetingRoomSharePart::refreshOverlayInput()
{
    QWidget *window = annotOverlayWindow_;
    const bool wanted = !overlayPassesThrough() && !qv::window::seeThroughWindows();
    // The one of the overlay's current native window; a new one is made with the window.
    if (annotInput_ && (!wanted || annotInput_->parent() != window->windowHandle()))
        delete annotInput_;
    // After the delete above annotInput_ has to read as null, or a feeder left from an older
    // native window would block the new one.
    if (!wanted || annotInput_)
        return;
    if (QWidget *view = window->findChild<AnnotationOverlayView *>(QString(), Qt::FindDirectChildrenOnly))
        annotInput_ = makeInputFeeding(*window, *view);
}

// Ends annotation from whatever state it is in and may be called when there is none: starting a
// share, ending it and going back to the room all call it first.
void MeetingRoomSharePart::stopAnnotation()
{
    if (!annotating_ && !annotService_)
        return;
    // Cleared before the windows go, so that floatingBase() falls back to the bar when the panel
    // and banner are placed below.
    annotating_ = false;
    delete annotInput_;
    if (annotService_) {
        annotService_->stop();
        annotService_.reset();
    }
    for (QWidget *window :
         {static_cast<QWidget *>(annotOverlayWindow_.data()), static_cast<QWidget *>(annotToolbarWindow_.data())})
        if (window) {
            window->hide();
            // Deleted later, not now: the toolbar's own close button leads here, and its handler
            // is still running inside that window.
            window->deleteLater();
        }
    annotOverlayWindow_ = nullptr;
    annotToolbarWindow_ = nullptr;
    annotToolRow_ = nullptr;
    positionSharePanelWindow();
    if (networkWindow_)
        updateNetworkWindow();
    // Puts the annotate cell back to normal. hideShareBar clears the flag along with the cells, so
    // nothing is refreshed after the bar is gone.
    if (shareBarVisible_)
        refreshShareBar();
}

// Closes the panel when it already shows the chat, otherwise opens it there. On the transcript tab
// the cell is lit too, but a press switches to the chat instead of closing.
void MeetingRoomSharePart::onShareBarMessages()
{
    auto &chat = room_.model().chat();
    if (chat.panelOpen && chat.panelTab == MeetingNativePanelTab::chat) {
        room_.closePanel();
        return;
    }
    chat.focusChatOpen = false;
    chat.panelOpen = true;
    chat.panelTab = MeetingNativePanelTab::chat;
    chat.clearUnreadChat();
    // Hosted in the floating window before the render, as the room window is normally minimized
    // during a share.
    movePanelToShareWindow();
    room_.render();
}

void MeetingRoomSharePart::onShareBarMembers()
{
    auto &chat = room_.model().chat();
    if (chat.panelOpen && chat.panelTab == MeetingNativePanelTab::members) {
        room_.closePanel();
        return;
    }
    chat.focusChatOpen = false;
    chat.panelOpen = true;
    chat.panelTab = MeetingNativePanelTab::members;
    movePanelToShareWindow();
    room_.render();
}

// Brings the room back and removes the share windows while the share itself goes on; the model is
// not asked to stop.
void MeetingRoomSharePart::onShareBarBack()
{
    stopAnnotation();
    if (QWidget *window = roomWindow()) {
        window->showNormal();
        window->raise();
        window->activateWindow();
    }
    hideShareBar();
}

// Takes down the bar, HUD, overlays and network banner. The panel window is the exception: it is
// hidden and kept, and its content goes back to the room.
void MeetingRoomSharePart::hideShareBar()
{
    shareBarVisible_ = false;
    shareControlCells_.reset();
    for (QWidget *window : {static_cast<QWidget *>(shareBar_.data()), static_cast<QWidget *>(shareHud_.data())})
        if (window) {
            window->hide();
            // The bar's own back button reaches this from its click handler, so the window must
            // outlive the call.
            window->deleteLater();
        }
    shareBar_ = nullptr;
    shareHud_ = nullptr;
    shareHudView_ = nullptr;
    hideShareOverlays();
    if (sharePanelWindow_)
        sharePanelWindow_->hide();
    movePanelBackToRoom();
    hideNetworkWindow();
}

// Turns capture pixels into Qt's logical coordinates. A screen keeps its top-left corner in both
// systems and only its size grows by the ratio, so distances are measured from that corner. With
// no screens the rectangle comes back unchanged.
QRect MeetingRoomSharePart::logicalFrame(const QRect &pixels, const std::vector<ScreenScale> &screens)
{
    if (screens.empty())
        return pixels;
    // The screen is chosen by the rectangle's centre, so a window reaching over an edge is scaled
    // as a whole by one ratio.
    const auto holder = std::ranges::find_if(screens, [&](const ScreenScale &screen) {
        const QRect native(screen.geometry.topLeft(),
                           (QSizeF(screen.geometry.size()) * screen.devicePixelRatio).toSize());
        return native.contains(pixels.center());
    });
    // A centre outside the listed screens falls to the first one, which the other overload makes
    // the primary.
    const ScreenScale &screen = holder == screens.end() ? screens.front() : *holder;
    const QPoint origin = screen.geometry.topLeft();
    // A ratio of zero or less would break the division; it counts as 1.
    const double ratio = screen.devicePixelRatio > 0 ? screen.devicePixelRatio : 1;
    // On a screen at (1920, 0) with ratio 2, an 800 by 600 rectangle at (2120, 100) lies (200,
    // 100) from the corner; halved, that gives (2020, 50) and a size of 400 by 300.
    const QPointF topLeft = QPointF(origin) + QPointF(pixels.topLeft() - origin) / ratio;
    const QSizeF size = QSizeF(pixels.size()) / ratio;
    return QRect(QPoint(int(std::lround(topLeft.x())), int(std::lround(topLeft.y()))),
                 QSize(int(std::lround(size.width())), int(std::lround(size.height()))));
}

std::optional<QRect> MeetingRoomSharePart::logicalFrame(const std::optional<QRect> &pixels)
{
    if (!pixels)
        return std::nullopt;
    std::vector<ScreenScale> screens;
    QList<QScreen *> all = QGuiApplication::screens();
    // The primary screen goes to the front because the first entry is the fallback. If it is not
    // found in the list, indexOf gives -1 and the max turns the move into one from 0 to 0.
    if (QScreen *primary = QGuiApplication::primaryScreen())
        all.move(std::max<qsizetype>(all.indexOf(primary), 0), 0);
    for (const QScreen *screen : all)
        screens.push_back({screen->geometry(), screen->devicePixelRatio()});
    return logicalFrame(*pixels, screens);
}

// The screen holding the centre of the source. No frame, or a centre on none of the screens, gives
// the primary one.
QScreen *MeetingRoomSharePart::screenFor(const std::optional<QRect> &sourceFrame)
{
    if (sourceFrame) {
        const QPoint centre = sourceFrame->center();
        for (QScreen *screen : QGuiApplication::screens())
            if (screen->geometry().contains(centre))
                return screen;
    }
    return QGuiApplication::primaryScreen();
}

// Makes the HUD on first use, then fills, places and shows it. The place comes from shareScreen_
// through positionShareHud, not from the argument.
void MeetingRoomSharePart::showShareHud(QScreen *)
{
    if (!shareHud_) {
        auto *window = new MeetingShareHudWindow;
        auto *view = new MeetingShareHudView(room_.scheduler(), window);
        // The window does not follow its view by itself: when the view reports a new layout, it is
        // sized and placed again.
        view->onLayoutChanged = [self = QPointer(view), this] {
            if (self)
                positionShareHud();
        };
        window->setWindowTitle(QStringLiteral("会议共享状态"));
        makeShareFloatingWindow(*window, {.level = 1001, .leftOutOfCapture = true, .ignoresMouse = true},
                                QColor::fromRgbF(0.04, 0.04, 0.04));
        shareHud_ = window;
        shareHudView_ = view;
    }
    const MeetingNativeRoomModel &model = room_.model();
    shareHudView_->update(model.share().shareElapsedText(), model.roster().onlineCount());
    positionShareHud();
    shareHud_->show();
    shareHud_->raise();
}

void MeetingRoomSharePart::positionShareHud()
{
    if (!shareHud_ || !shareHudView_)
        return;
    QScreen *screen = shareScreen_ ? shareScreen_.data() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Changed texts leave the layout pending; it is brought up to date first so the hint below is
    // the current one.
    shareHudView_->layout()->activate();
    // The labels' row with its insets: 12 on either side, 6 above and below.
    const QSize size = shareHudView_->stack().sizeHint();
    shareHud_->resize(size);
    shareHudView_->setGeometry(0, 0, size.width(), size.height());
    shareHud_->move(Geometry::hudOrigin(screen->availableGeometry(), size));
}

// Brings the open share windows in line with the model. Steps whose window is missing do nothing,
// except the last, which makes the network banner when a warning is on.
void MeetingRoomSharePart::refresh()
{
    refreshShareBar();
    refreshShareVideosOverlay(chromeScreen());
    if (shareLiveLayer_)
        shareLiveLayer_->configure(room_.model());
    if (shareHudView_) {
        const MeetingNativeRoomModel &model = room_.model();
        shareHudView_->update(model.share().shareElapsedText(), model.roster().onlineCount());
    }
    updateNetworkWindow();
}

// Ties the banner to the model's warning: made when the warning appears, placed again on each call
// while it lasts, and removed when it ends.
void MeetingRoomSharePart::updateNetworkWindow()
{
    if (!room_.model().clock().networkWarning()) {
        hideNetworkWindow();
        return;
    }
    if (!networkWindow_) {
        auto *window = new QWidget(nullptr, Qt::Window);
        window->setWindowTitle(QStringLiteral("会议网络提示"));
        makeShareFloatingWindow(*window, {.level = 1001, .leftOutOfCapture = true, .ignoresMouse = true},
                                meetingNetworkBanner.box.fill);
        window->resize(360, 60);
        networkWindowView_ = new MeetingNativeNetworkBannerView(meetingNetworkBanner, window);
        networkWindow_ = window;
    }
    const QSize size = networkWindowView_->sizeHint();
    networkWindowView_->setGeometry(0, 0, size.width(), size.height());
    networkWindow_->resize(size);
    QScreen *screen = chromeScreen();
    const QWidget *standsOn = floatingBase();
    // Taken from the toolbar or the bar as it stands now, so callers move those first. With
    // neither, the place is worked out from the screen alone.
    const std::optional<QRect> base = standsOn ? std::optional(standsOn->geometry()) : std::nullopt;
    networkWindow_->move(Geometry::networkWarningOrigin(screen ? screen->availableGeometry() : QRect(), size, base));
    // A banner already on screen is only moved; raising it on each refresh would disturb the order
    // of the windows.
    if (networkWindow_->isVisible())
        return;
    networkWindow_->show();
    networkWindow_->raise();
    // Front of its level: the annotation toolbar, a level higher, stays above it.
    if (annotToolbarWindow_ && annotToolbarWindow_->isVisible())
        annotToolbarWindow_->raise();
}

void MeetingRoomSharePart::hideNetworkWindow()
{
    if (networkWindow_) {
        networkWindow_->hide();
        networkWindow_->deleteLater();
    }
    networkWindow_ = nullptr;
    networkWindowView_ = nullptr;
}

// Shows a notice in the HUD for five seconds while the bar is up. False means it was not shown, so
// the caller can present it in another way.
bool MeetingRoomSharePart::showNotice(const QString &text)
{
    if (!shareBarVisible_ || !shareHudView_)
        return false;
    shareHudView_->showNotice(text, std::chrono::seconds(5));
    return true;
}
