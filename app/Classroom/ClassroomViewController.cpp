/*
 * Runs one class in the home window, from the first showing to the way back home, passing work to
 * parts that share the controller's session_ and engine. Construction loads the view and builds
 * the engine; the root view's show event then starts the join, once. A one-second timer refreshes
 * the clock and end-of-class display, while heartbeat replies can move the end time or end the
 * class. Closing the window, taking the view out, leaving and destruction lead to teardownAll,
 * where only the first call does the work.
 */
#include "app/Classroom/ClassroomViewController.h"

#include "app/Classroom/ClassInfoHudView.h"
#include "app/Classroom/ClassroomChromePlacement.h"
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "app/Classroom/ViewController/ClassroomAnnotation.h"
#include "app/Classroom/ViewController/ClassroomAutomation.h"
#include "app/Classroom/ViewController/ClassroomClassEnd.h"
#include "app/Classroom/ViewController/ClassroomDanmaku.h"
#include "app/Classroom/ViewController/ClassroomDock.h"
#include "app/Classroom/ViewController/ClassroomEndChoice.h"
#include "app/Classroom/ViewController/ClassroomEngineEvents.h"
#include "app/Classroom/ViewController/ClassroomHeartbeat.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "app/Classroom/ViewController/ClassroomNetworkQuality.h"
#include "app/Classroom/ViewController/ClassroomParticipantsZero.h"
#include "app/Classroom/ViewController/ClassroomPreview.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomShareChat.h"
#include "app/Classroom/ViewController/ClassroomShareFullscreen.h"
#include "app/Classroom/ViewController/ClassroomShareVideos.h"
#include "app/Classroom/ViewController/ClassroomShareWatchers.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Classroom/ViewController/ClassroomToasts.h"
#include "app/Classroom/ViewController/RepeatingTimer.h"
#include "app/Diagnostics/CrashReporter.h"
#include "app/Diagnostics/ErrorReporter.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/WindowPlacement.h"
#include "livekit/VideoView.h"
#include "platform/base/DebugLog.h"
#include "sdk/KeyCenter.h"
#include "sdk/ScreenShare/CallAwakeGuard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>

namespace {

constexpr std::chrono::milliseconds kElapsedTick {1000};
// The time between the notice that the server ended the class and the leaving itself. teardownAll
// cancels the toasts, so without this gap the notice would be cancelled at once.
constexpr std::chrono::milliseconds kServerEndLeaveDelay {400};
constexpr QSize kHomeMinimumSize {1000, 660};

// The QPointer turns null by itself when the controller is deleted, for example together with its
// window, so current() never returns a dangling pointer.
QPointer<ClassroomViewController> &currentClassroom()
{
    static QPointer<ClassroomViewController> classroom;
    return classroom;
}

} // namespace

// The controller's view: its first showing joins the class.
class ClassroomRootView final : public QWidget {
public:
    explicit ClassroomRootView(ClassroomViewController &controller)
        : controller_(&controller)
    {
        resize(1120, 720);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // The window owns the view and may keep it after the controller is gone; the QPointer is
        // null by then and the event stays a plain widget event.
        if (controller_)
            controller_->viewDidAppear();
    }
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        if (controller_)
            controller_->viewDidDisappear();
    }
    // Taken out of its window, the view has gone from the screen too.
    bool event(QEvent *event) override
    {
        const bool handled = QWidget::event(event);
        // ParentChange is also sent when the view is put into a window. Only the case that leaves
        // it without a parent counts as gone.
        if (event->type() == QEvent::ParentChange && !parentWidget() && controller_)
            controller_->viewDidDisappear();
        return handled;
    }

private:
    QPointer<ClassroomViewController> controller_;
};

ClassroomViewController::Environment ClassroomViewController::Environment::live()
{
    // The values fill Environment in the order its members are declared: the lone {} is the empty
    // showHome and the closing true is refreshBrandBackground. A member added or moved in the
    // struct needs the same change here.
    return {
        qv::Services::live(),
        KeyCenter::BizServerURL(),
        [](const Quorvane::QuorvaneLiveKitInfo &livekit) {
            return std::make_unique<MeetingBackedQuorvaneEngine>(livekit);
        },
        qv::window::PermissionGate::create(),
        [](LessonRatingSheet::Presentation p) { LessonRatingSheet::present(std::move(p)); },
        [](ErrorCategory category, const QString &message, const QString &type, const qv::json::Json &context) {
            ErrorReporter::shared().report(category, message, type, QStringLiteral("classroom"), context);
        },
        {},
        QCoreApplication::arguments(),
        [](QuorvaneEngine &engine) { return Quorvane::createScreenShare(&engine); },
        [] { QApplication::quit(); },
        true,
    };
}

ClassroomViewController::Environment ClassroomViewController::Environment::offline()
{
    Environment environment = live();
    environment.bizServerUrl.clear();
    environment.refreshBrandBackground = false;
    return environment;
}

// Each part receives *this while the controller is still being built. engine_, media_, sharing_,
// shareWatchers_ and automation_ are null until viewDidLoad makes them, so a part's constructor
// may keep the reference but must not reach for those. reports_ and rating_ read the member
// environment_, since the parameter has already been moved from; this relies on environment_ being
// declared before them.
ClassroomViewController::ClassroomViewController(const ClassroomLaunch &launch, Environment environment,
                                                 QObject *parent)
    : QObject(parent)
    , launch_(launch)
    , environment_(std::move(environment))
    , reports_(environment_.services, environment_.bizServerUrl, environment_.reportError)
    , rating_(environment_.presentRating)
    , stage_(std::make_unique<ClassroomStage>(*this))
    , toasts_(std::make_unique<ClassroomToasts>(*this))
    , heartbeat_(std::make_unique<ClassroomHeartbeat>(*this))
    , networkQuality_(std::make_unique<ClassroomNetworkQuality>(*this))
    , events_(std::make_unique<ClassroomEngineEvents>(*this))
    , leaving_(std::make_unique<ClassroomLeaving>(*this))
    , endChoice_(std::make_unique<ClassroomEndChoice>(*this))
    , classEnd_(std::make_unique<ClassroomClassEnd>(*this))
    , participantsZero_(std::make_unique<ClassroomParticipantsZero>(*this))
    , rosterChat_(std::make_unique<ClassroomRosterChat>(*this))
    , dock_(std::make_unique<ClassroomDock>(*this))
    , preview_(std::make_unique<ClassroomPreview>(*this))
    , shareVideos_(std::make_unique<ClassroomShareVideos>(*this))
    , shareChat_(std::make_unique<ClassroomShareChat>(*this))
    , annotation_(std::make_unique<ClassroomAnnotation>(*this))
    , danmaku_(std::make_unique<ClassroomDanmaku>(*this))
    , elapsedTimer_(std::make_unique<RepeatingTimer>(environment_.services.scheduler))
{
    // A room description's role decides when it names one: "host" exactly, else participant.
    session_.role = launch.role;
    if (launch.room && !launch.room->role.isEmpty())
        session_.role = launch.room->role == QLatin1String("host") ? Quorvane::Role::host : Quorvane::Role::participant;
    session_.classEndAt = launch.classEndAt;
    session_.joinDeadline = launch.joinDeadline;
    // Comes last because loading builds the views and arms the automation, which may read the role
    // and the end times set above.
    viewDidLoad();
}

ClassroomViewController::~ClassroomViewController()
{
    // Does nothing when the class was already left. Otherwise it must run here, in the
    // destructor's body, while the parts and the engine it calls still exist.
    teardownAll();
    // Deletion follows leaving with a delay, and another class may have been presented in between.
    // The check keeps this destructor from clearing the newer entry.
    if (currentClassroom() == this)
        currentClassroom() = nullptr;
    // A view no window took is the controller's own.
    if (root_ && !root_->parent())
        delete root_.data();
}

ClassroomViewController *ClassroomViewController::present(const ClassroomLaunch &launch, QMainWindow &window,
                                                          Environment environment)
{
    // The window is the controller's parent, so closing down the window object deletes the
    // controller too. The view gets its own owner on the next line, when it becomes the central
    // widget.
    auto *classroom = new ClassroomViewController(launch, std::move(environment), &window);
    window.setCentralWidget(classroom->view());
    currentClassroom() = classroom;
    return classroom;
}

ClassroomViewController *ClassroomViewController::current()
{
    return currentClassroom();
}

ClassroomLaunch ClassroomViewController::previewLaunch(bool asHost)
{
    ClassroomLaunch launch;
    launch.roomId = QStringLiteral("UI-PREVIEW");
    launch.uid = 12345;
    launch.role = asHost ? Quorvane::Role::host : Quorvane::Role::participant;
    launch.roomToken = QStringLiteral("ui-preview");
    launch.roomName = QStringLiteral("课堂共享手势测试");
    launch.videoProfile = {960, 720, 15};
    launch.interactiveStreamProfile = {960, 720, 15};
    // The "invalid" top-level domain is reserved and never resolves, so the sample launch cannot
    // reach a real server even if something tries to connect with it.
    launch.livekit = {QStringLiteral("wss://ui-preview.invalid"), QStringLiteral("ui-preview"),
                      QStringLiteral("ui-preview-token")};
    return launch;
}

QWidget *ClassroomViewController::view() const
{
    return root_;
}

QuorvaneEngineDelegate &ClassroomViewController::engineEvents() const
{
    return *events_;
}

QString ClassroomViewController::title() const
{
    return QStringLiteral("教室 · ") + (launch_.roomName.isEmpty() ? launch_.roomId : launch_.roomName);
}

// The order matters. The engine comes first because the share service is made from it, and the
// stage is built before media_ because media_ takes its microphone and camera cells. The first
// relayout runs while sharing_ is still null, which is why code reachable from it has to check
// hasSharing() or the pointer. The automation is armed last, when the other parts exist.
void ClassroomViewController::viewDidLoad()
{
    root_ = new ClassroomRootView(*this);
    root_->setWindowTitle(title());
    quorvaneDebugLog(QStringLiteral("classroom viewDidLoad, roomId=") + launch_.roomId);
    setupEngine();
    stage_->buildUI(*root_);
    media_ =
        std::make_unique<ClassroomMediaPart>(*this, environment_.permissions, stage_->micCell(), stage_->cameraCell());
    rosterChat_->buildViews(stage_->topBarBox(), stage_->panelBox());
    stage_->relayout();
    sharing_ = std::make_unique<ClassroomSharing>(*this);
    if (environment_.makeScreenShare)
        sharing_->setService(environment_.makeScreenShare(*engine_));
    dock_->wireControlCells();
    danmaku_->refreshLayers();
    shareWatchers_ = std::make_unique<ClassroomShareWatchers>(*this);
    // The connection is kept so that teardownAll can cut it: the controller can outlive the class
    // for a while, and returning to the application must not check the microphone for an ended
    // class.
    becomeActiveObserver_ =
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && media_->waitsForGrant())
                media_->checkMicrophoneGrant();
        });
    // Starts at load, not at join; until joinTimeMs is set the ticks show "00:00". Capturing this
    // is sound because the controller owns the timer and teardownAll stops it.
    elapsedTimer_->start(kElapsedTick, [this] { elapsedTick(); });
    automation_ = std::make_unique<ClassroomAutomation>(*this);
    automation_->armAtViewLoad();
}

void ClassroomViewController::setupEngine()
{
    engine_ = environment_.makeEngine(launch_.livekit);
    // The delegate is set before any join, so the first events of the room already find their
    // receiver. The engine gets a plain pointer; events_ stays owned here.
    engine_->setDelegate(events_.get());
    annotation_->setUp();
}

void ClassroomViewController::setAnnotationEnabled(bool on)
{
    annotation_->setAnnotationEnabled(on);
}

void ClassroomViewController::startParticipantAnnotation()
{
    annotation_->startParticipantAnnotation();
}

void ClassroomViewController::viewDidAppear()
{
    // A view shown on its own is its own window(). It then gets no minimum size, close watch or
    // fullscreen watch, but the join below still goes ahead.
    if (QWidget *window = root_->window(); window != root_) {
        QScreen *screen = window->screen() ? window->screen() : quorvaneDesktopScreen();
        window->setMinimumSize(ClassroomChromePlacement::minimumContentSize(
            screen ? std::optional<QRectF>(screen->availableGeometry()) : std::nullopt));
        // The view is shown again whenever the window comes back, so the filter is installed only
        // when the window differs from the one already watched.
        if (watchedWindow_ != window) {
            watchedWindow_ = window;
            window->installEventFilter(this);
        }
        sharing_->fullscreen().watch(*window);
        window->setWindowTitle(title());
    }
    if (session_.didStartJoin)
        return;
    // Set before join() so that another show event during the call cannot join a second time. It
    // is also set in preview mode, where turning previewNoJoin off after the first showing no
    // longer leads to a join.
    session_.didStartJoin = true;
    dock_->startHostBackgroundRefresh();
    if (!session_.previewNoJoin)
        join();
}

void ClassroomViewController::viewDidDisappear()
{
    // Taken out of its window, the view ends the class; hidden in it, only the window's own timer
    // stops, while the class's clock and heartbeat run on.
    if (!root_ || !root_->parentWidget())
        return teardownAll();
    quorvaneDebugLog(QStringLiteral("viewDidDisappear(窗口仍在):保留会话级课程计时/心跳,只停窗口级计时器"));
    toasts_->cancel();
}

bool ClassroomViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the close before the window handles it, so the class is torn down while its
    // widgets still exist. The base call returns false and lets the close go on.
    if (watched == watchedWindow_ && event->type() == QEvent::Close)
        teardownAll();
    return QObject::eventFilter(watched, event);
}

void ClassroomViewController::join()
{
    Quorvane::JoinOptions options(launch_.roomId, launch_.uid);
    // Taken from the session, not from launch_, because the constructor may have replaced the role
    // with the one in the room description.
    options.role = session_.role;
    options.roomToken = launch_.roomToken;
    options.interactiveStreamProfile = launch_.interactiveStreamProfile;
    options.preferRemoteLow = true;
    session_.joinOptions = options;
    engine_->setupLocalVideo(&stage_->localVideoView());
    // The camera is switched off before joinRoom, so that the class is not entered with it on.
    if (environment_.arguments.contains(QStringLiteral("-noCamera"))) {
        engine_->setCameraEnabled(false);
        quorvaneDebugLog(QStringLiteral("join: -noCamera 已关闭摄像头采集"));
    }
    // isJoined is not set here. Until it is, teardownAll skips leaveClassroom and only destroys
    // the engine.
    engine_->joinRoom(options);
    engine_->setVirtualBackground(dock_->virtualBg());
}

void ClassroomViewController::elapsedTick()
{
    stage_->refreshTopBar();
    classEnd_->refreshClassEndUI();
}

void ClassroomViewController::updateClassInfoHud()
{
    QWidget *window = toasts_->hudWindow();
    ClassInfoHudView *hud = toasts_->hudView();
    if (session_.role != Quorvane::Role::host || !window || !hud)
        return;
    // The texts go in first, since the wanted size is asked for afterwards and is to fit the new
    // content.
    hud->update(elapsedText(), session_.participantCount(), classCountdownText());
    const QSize wanted = hud->wantedSize();
    // The view is its window's whole content: grown for a notice or a countdown, it would clip
    // them at the size it first showed with.
    hud->resize(wanted);
    // Both sizes are whole numbers, so the half-point tolerance amounts to equality: widths of 240
    // and 241 differ by 1 and resize the window. A new width also shifts the centre, hence the
    // repositioning afterwards.
    if (std::abs(window->width() - wanted.width()) <= 0.5 && std::abs(window->height() - wanted.height()) <= 0.5)
        return;
    window->resize(wanted);
    positionClassInfoHudWindow();
}

void ClassroomViewController::positionClassInfoHudWindow()
{
    QWidget *window = toasts_->hudWindow();
    QWidget *overlay = leaving_->overlayWindow();
    if (!window || !overlay)
        return;
    const QRectF shared(overlay->frameGeometry());
    const QSizeF size(window->size());
    // The plain place, before any notch is considered. For a shared area from x 0, 1440 wide, and
    // a HUD 300 wide, x is 720 - 150 = 570 and y is the area's top plus 10.
    const QPointF proposed(shared.center().x() - size.width() / 2, shared.top() + 10);
    const auto bands = InClassHud::screenNotchBands();
    const QPointF placed = ClassroomChromePlacement::hudOrigin(shared, size, bands);
    window->move(placed.toPoint());
    // Any difference from the plain place counts as avoiding a notch, so the offset of 10 above
    // has to match the one hudOrigin starts from. The flag begins as false, so a first placement
    // without a notch logs nothing.
    const bool avoided = placed != proposed;
    if (avoided == classInfoHudAvoidedNotch_)
        return;
    classInfoHudAvoidedNotch_ = avoided;
    if (avoided)
        quorvaneDebugLog(QStringLiteral("hud: 顶部居中落在刘海里,信息条下移到刘海之下 y=%1→%2(屏幕 ")
                             .arg(qRound(proposed.y()))
                             .arg(qRound(placed.y())) +
                         InClassHud::notchBandDescription(bands) + QLatin1Char(')'));
    else
        quorvaneDebugLog(QStringLiteral("hud: 无刘海遮挡,信息条回到被共享区域顶部居中 y=%1").arg(qRound(placed.y())));
}

QString ClassroomViewController::elapsedText() const
{
    // Whole seconds, rounded down, and never below zero if the clock is set back after the join.
    // Minutes do not roll over into hours: 3,725,000 ms gives 3725 s and "62:05".
    const std::int64_t seconds =
        session_.joinTimeMs ? std::max<std::int64_t>(0, (clock().nowMs() - *session_.joinTimeMs) / 1000) : 0;
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(seconds / 60),
                             static_cast<long long>(seconds % 60));
}

void ClassroomViewController::teardownAll()
{
    if (session_.engineTeardownDone)
        return;
    // Set before anything else, so a call that comes back here during the teardown returns at
    // once. From this point engine() gives null to the parts, while the code below still uses
    // engine_ directly.
    session_.engineTeardownDone = true;
    // The flag pairs each release with a hold, so a class that never took the guard does not
    // release it.
    if (session_.callAwakeHeld) {
        session_.callAwakeHeld = false;
        CallAwakeGuard::release();
    }
    CrashReporter::shared().leaveClass();
    ErrorReporter::shared().leaveClass();
    heartbeat_->stop();
    elapsedTimer_->stop();
    toasts_->cancel();
    networkQuality_->reset();
    events_->dropFreezeTimer();
    reports_.reportLeave(seat());
    // Orders every share-mode window and in-class card out, then stops the share service.
    sharing_->teardown();
    annotation_->teardown();
    shareWatchers_->teardown();
    // The window lives on as the home window; with the filter left in place its later close would
    // still be sent to this controller.
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    disconnect(becomeActiveObserver_);
    // Leaving the room needs a completed join, but destroy() runs in either case and so also
    // covers a join that had not finished. Sharing and annotation were torn down above, while the
    // engine was still whole.
    if (session_.isJoined) {
        engine_->leaveClassroom();
        session_.isJoined = false;
    }
    engine_->destroy();
}

std::optional<QRect> ClassroomViewController::shareOverlayFrame() const
{
    return sharing_->overlayFrame();
}

void ClassroomViewController::flushLeave()
{
    reports_.flushLeave(seat());
}

void ClassroomViewController::performLeaveClassroomNow()
{
    // Comes before the window is handed over: when showHome replaces the content, the view loses
    // its parent and asks for a teardown again, which then finds the work done.
    teardownAll();
    // Looked up before showHome, because afterwards the view may no longer be in the window.
    // Without a QMainWindow the hand-back is skipped, yet left() is still emitted and the
    // controller still deleted.
    auto *window = qobject_cast<QMainWindow *>(root_ ? root_->window() : nullptr);
    if (currentClassroom() == this)
        currentClassroom() = nullptr;
    if (window) {
        // Replaces the minimum that viewDidAppear set for the class.
        window->setMinimumSize(kHomeMinimumSize);
        if (window->isMinimized())
            window->showNormal();
        if (environment_.showHome)
            environment_.showHome(*window);
    }
    emit left();
    // Never inside the callback that led here.
    deleteLater();
}

void ClassroomViewController::startHeartbeat()
{
    heartbeat_->start();
}

void ClassroomViewController::applyHeartbeat(const HeartbeatReply &reply)
{
    // A field missing from the reply leaves the earlier value alone, and a maximum of 0 or less
    // counts as missing. The maximum and the auto-end switch are stored before the new end time is
    // applied, so that step already finds this reply's values.
    if (reply.maxEndAt && *reply.maxEndAt > 0)
        session_.classEndMaxAt = reply.maxEndAt;
    if (reply.autoEnd)
        session_.classEndAutoEnd = *reply.autoEnd;
    if (reply.classEndAt)
        applyClassEndAt(*reply.classEndAt, QStringLiteral("heartbeat"));
    // When one reply says both, the end of the class wins: the user sees the end notice and the
    // rating, not the message about another device.
    if (reply.ended)
        handleServerEnded(reply.endedReason);
    else if (reply.kicked)
        handleKicked(QStringLiteral("heartbeat"));
}

void ClassroomViewController::applyClassEndAt(std::int64_t endAt, const QString &source)
{
    classEnd_->applyClassEndAt(endAt, source);
}

std::optional<QString> ClassroomViewController::classCountdownText() const
{
    return classEnd_->classCountdownText();
}

QRect ClassroomViewController::dialogHostFrame() const
{
    if (const auto overlay = shareOverlayFrame())
        return *overlay;
    if (const QWidget *window = root_ ? root_->window() : nullptr; window && window->isVisible())
        return window->frameGeometry();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return {0, 0, 1280, 800};
}

void ClassroomViewController::refreshTopBar()
{
    rosterChat_->refreshTopBar();
}

void ClassroomViewController::handleServerEnded(const std::optional<QString> &reason)
{
    if (session_.hasLeft)
        return;
    quorvaneDebugLog(QStringLiteral("classEnded: 心跳 ended=true(reason=") + reason.value_or(QStringLiteral("-")) +
                     QStringLiteral(") → 离室"));
    classEnd_->dismissClassEndDialog(false, QStringLiteral("服务端已结束"));
    // Only the reason "timeout" gets the text about the scheduled end; a missing reason falls to
    // the general one.
    showToast(reason == QLatin1String("timeout") ? QStringLiteral("课程已到结束时间,你已退出教室")
                                                 : QStringLiteral("课程已结束,你已退出教室"));
    // Taken now rather than inside the delayed task, so the rating gets the moment the end was
    // learned, in seconds, without the 400 ms wait.
    const std::int64_t endedAt = clock().nowMs() / 1000;
    QPointer<ClassroomViewController> guard(this);
    scheduler().after(kServerEndLeaveDelay, qv::mainExecutor(), [guard, endedAt] {
        if (!guard)
            return;
        // The class may have been left in another way during the delay. In that case only the
        // rating remains to be shown.
        if (!guard->session_.hasLeft) {
            guard->session_.hasLeft = true;
            guard->dismissEndChoiceDialog();
            guard->performLeaveClassroomNow();
        }
        // Works after the leave because deleteLater keeps the object alive until control returns
        // to the event loop; launch_ and session_ can still be read.
        guard->presentClassRating(endedAt);
    });
}

void ClassroomViewController::handleKicked(const QString &source)
{
    if (session_.hasLeft)
        return;
    if (session_.kickPromptShown) {
        quorvaneDebugLog(QStringLiteral("kicked(") + source +
                         QStringLiteral("): 已处理过被踢,本次回调忽略(心跳保持运行)"));
        return;
    }
    session_.kickPromptShown = true;
    heartbeat_->stop();
    quorvaneDebugLog(QStringLiteral("kicked(") + source +
                     QStringLiteral("): 立即完整离室关 RTC/共享/录课(不等弹窗),随后提示"));
    // Marks the class as left before the dialogs close and the teardown runs, so a server end or a
    // second kick arriving meanwhile is ignored.
    session_.hasLeft = true;
    dismissEndChoiceDialog();
    performLeaveClassroomNow();
    // Shown last, so the class is already off while the alert waits for an answer. A nested event
    // loop, such as a modal dialog runs, does not carry out the earlier deleteLater, so leaving_
    // still exists here.
    leaving_->runAlert(QStringLiteral("该账号已在其他设备进入教室,此设备已被踢出"), QString(), {}, std::nullopt,
                       std::nullopt);
}

void ClassroomViewController::presentClassRating(std::int64_t endedAt)
{
    rating_.presentClassRating(
        ClassRatingRule::ClassValues::of(launch_, session_.role, std::int64_t(session_.localUid)), endedAt);
}

void ClassroomViewController::dismissEndChoiceDialog()
{
    endChoice_->dismissEndChoiceDialog();
}

void ClassroomViewController::onHandToggled()
{
    dock_->onHandToggled();
}

int ClassroomViewController::runModalAboveOverlay(QMessageBox &alert)
{
    return leaving_->runModalAboveOverlay(alert);
}

void ClassroomViewController::refreshSpeakingIndicators()
{
    stage_->refreshSpeakingIndicators();
}

void ClassroomViewController::refreshShareControlBar()
{
    // Null until viewDidLoad gets past the first layout, so an early refresh has no bar to update.
    if (!sharing_)
        return;
    sharing_->windows().refreshControlBar();
    shareChat_->refreshBarCells();
}

void ClassroomViewController::refreshCameraOffOverlays()
{
    stage_->refreshCameraOffOverlays();
    // The share videos' handles show who is there and whether a camera is on.
    shareVideos_->updateToggleButton();
}

void ClassroomViewController::showToast(const QString &text)
{
    toasts_->showToast(text);
}

int ClassroomViewController::runAlert(const QString &message, const QString &informative, const QStringList &buttons)
{
    return leaving_->runAlert(message, informative, buttons, std::nullopt, 0);
}
