/*
 * Runs class screen sharing in both directions: sending a local screen or window and showing one
 * that arrives. A toggle passes a picker and a permission check to startScreenShareSenderNow();
 * for a host, overlay windows go up and must be registered before the service starts, and
 * stopScreenSharing() undoes it all. The service's reports return through a forwarding delegate to
 * the did...() methods, which update stage, overlays, annotation and sound. shareSessionId_ marks
 * a local share and remoteShareSessionId_ a remote one, while the session's screenSharing flag
 * means either for a participant. Delayed steps check again that the share still stands.
 */
#include "app/Classroom/ViewController/ClassroomSharing.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ShareResumeStore.h"
#include "app/Classroom/ViewController/ClassroomAnnotation.h"
#include "app/Classroom/ViewController/ClassroomDanmaku.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "app/Classroom/ViewController/ClassroomShareFullscreen.h"
#include "app/Classroom/ViewController/ClassroomSharePermission.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomShareZoom.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Classroom/ViewController/RepeatingTimer.h"
#include "app/Diagnostics/ErrorCategory.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/SharePermissionGate.h"
#include "platform/base/DebugLog.h"
#include "platform/base/UserDefaults.h"
#include "platform/window/WindowAlpha.h"
#include "sdk/KeyCenter.h"
#include "sdk/ScreenShare/ShareReceiveView.h"
#include "sdk/ScreenShare/WsScreenShareTransport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>
#include <QWidget>

using Quorvane::Role;
using Quorvane::ScreenShareConfig;
using Quorvane::ScreenShareRole;

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString idList(const std::vector<std::uint64_t> &ids)
{
    QStringList texts;
    for (std::uint64_t id : ids)
        texts << QString::number(id);
    return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The service's reports, forwarded while the sharing part exists.
class ShareEvents final : public Quorvane::ScreenShareDelegate {
public:
    // The pointer is guarded and turns null with the sharing part, so a report that comes late is
    // dropped; each handler tests it before use.
    explicit ShareEvents(ClassroomSharing &sharing)
        : sharing_(&sharing)
    {}
    void onConnect(Quorvane::ScreenShare &, const QString &roomId) override
    {
        if (sharing_)
            sharing_->didConnect(roomId);
    }
    void onError(Quorvane::ScreenShare &, const Quorvane::QuorvaneError &error) override
    {
        if (sharing_)
            sharing_->didError(error.code, error.reason);
    }
    void onStart(Quorvane::ScreenShare &) override
    {
        if (sharing_)
            sharing_->didStart();
    }
    void onStop(Quorvane::ScreenShare &) override
    {
        if (sharing_)
            sharing_->didStop();
    }
    void onResize(Quorvane::ScreenShare &, std::int64_t width, std::int64_t height) override
    {
        if (sharing_)
            sharing_->didResize(width, height);
    }
    void onTrackWindowFrame(Quorvane::ScreenShare &, const std::optional<QRect> &frame) override
    {
        if (sharing_)
            sharing_->didTrackWindowFrame(frame);
    }
    void onStartRemoteShare(Quorvane::ScreenShare &, const QString &id) override
    {
        if (sharing_)
            sharing_->didStartRemoteShare(id);
    }
    void onEndRemoteShare(Quorvane::ScreenShare &, const QString &id) override
    {
        if (sharing_)
            sharing_->didEndRemoteShare(id);
    }
    void onReplaceShare(Quorvane::ScreenShare &, const QString &oldId, const QString &newId) override
    {
        if (sharing_)
            sharing_->didReplaceShare(oldId, newId);
    }
    // Sound may arrive on another thread; the player is the main thread's.
    void onReceiveShareAudio(Quorvane::ScreenShare &, const QByteArray &pcm, int sampleRate, int) override
    {
        // The guarded pointer is copied and tested only on the main thread, inside the queued
        // call, because the sharing part may go away in between. The samples travel by value with
        // it.
        QPointer<ClassroomSharing> sharing = sharing_;
        qv::onMain([sharing, pcm, sampleRate] {
            if (sharing)
                sharing->didReceiveShareAudio(pcm, sampleRate);
        });
    }

private:
    QPointer<ClassroomSharing> sharing_;
};

bool windowViewable(std::uint32_t id)
{
    return qv::window::windowViewable(id);
}

} // namespace

ClassroomSharing::ClassroomSharing(ClassroomViewController &controller)
    : controller_(controller)
    , windows_(std::make_unique<ClassroomShareWindows>(controller))
    , permission_(std::make_unique<ClassroomSharePermission>(controller, *this))
    , fullscreen_(std::make_unique<ClassroomShareFullscreen>(controller))
    , hostShareStateTimer_(std::make_unique<RepeatingTimer>(controller.scheduler()))
{
    // A copy of the argument list goes into the flag gate, so the gate does not reach back into
    // the controller's environment.
    const QStringList arguments = controller.environment().arguments;
    // The values are matched to the gates by position, so their order must follow the struct's
    // fields. The null capturer and the empty picker are filled in by setGates().
    setGates({
        nullptr,
        {},
        [](std::function<void(bool)> done) { SharePermissionGate::screenCaptureUsable(std::move(done)); },
        [](const QString &anchor) { SharePermissionGate::openSettingsPane(anchor); },
        [] { SharePermissionGate::relaunchApp(); },
        [] { return SharePermissionGate::isRelaunching(); },
        [](int sampleRate) { return Quorvane::ShareAudioPlayer::create(sampleRate, 1, 180); },
        [](std::uint64_t id) { qv::window::requestActiveWindow(std::uint32_t(id)); },
        [arguments](const QString &flag) { return arguments.contains(flag); },
        &windowViewable,
    });
}

ClassroomSharing::~ClassroomSharing()
{
    // The service is shared and may live on after this object, so it must not keep reporting to
    // the delegate.
    if (service_)
        service_->setDelegate(nullptr);
    // A receive view no stage took is ours.
    if (remoteScreenView_ && !remoteScreenView_->parent())
        delete remoteScreenView_.data();
}

// Replaces the whole set. Only the capturer and the picker have a default; others, such as hasFlag
// and windowRegistered, are called without a test, so a set passed in has to fill them.
void ClassroomSharing::setGates(Gates gates)
{
    gates_ = std::move(gates);
    if (!gates_.capturer)
        gates_.capturer = qv::capture::ScreenCapturer::create();
    if (!gates_.pick)
        gates_.pick = [this](ClassroomSharePicker::Completion completion) {
            // The alert may be asked for after the controller has gone; it then answers -1 instead
            // of running. The capturer, in contrast, is read when the picker opens, so it is the
            // one set at that time.
            QPointer<ClassroomViewController> owner(&controller_);
            ClassroomSharePicker::prompt(
                gates_.capturer,
                [owner](QMessageBox &alert) { return owner ? owner->runModalAboveOverlay(alert) : -1; },
                std::move(completion));
        };
}

// The old service is detached before the new one is stored, so it cannot report into the new
// state.
void ClassroomSharing::setService(std::shared_ptr<Quorvane::ScreenShare> service)
{
    if (service_)
        service_->setDelegate(nullptr);
    service_ = std::move(service);
    if (!service_)
        return;
    // Kept as a member as well as handed over, so the delegate stays alive however the service
    // holds it.
    delegate_ = std::make_shared<ShareEvents>(*this);
    service_->setDelegate(delegate_);
    // The new view has no owner until a stage takes it; the destructor deletes it only if it is
    // still without a parent.
    remoteScreenView_ = service_->createReceiveView();
    if (remoteScreenView_)
        remoteScreenView_->setObjectName(QStringLiteral("remoteScreenView"));
}

QString ClassroomSharing::relayUrl()
{
    return KeyCenter::MediaRelayURL();
}

// Describes an outgoing share: a window or a display ID is filled in by the selection's kind, not
// both. The rate starts at 5 frames a second and may move between 5 and 25. Sound is on unless the
// command line turns it off.
ScreenShareConfig ClassroomSharing::senderConfig(const ScreenShareSelection &selection) const
{
    ScreenShareConfig config(controller_.launch().roomId, ScreenShareRole::sender,
                             Quorvane::WsScreenShareTransport::create(relayUrl()));
    config.width = 2560;
    config.height = 1440;
    config.frameRate = 5;
    config.minFrameRate = 5;
    config.maxFrameRate = 25;
    if (selection.kind == ScreenShareSelection::Kind::window)
        config.shareWindowId = selection.id;
    if (selection.kind == ScreenShareSelection::Kind::display)
        config.shareDisplayId = selection.id;
    // shareSessionId_ must be set before this runs. didStartRemoteShare() compares reported IDs
    // with it to recognise our own share.
    config.sessionId = shareSessionId_;
    config.roomToken = controller_.launch().roomToken;
    config.shareAudio = !gates_.hasFlag(QStringLiteral("-noShareAudio"));
    return config;
}

// Unlike the sender's, this carries no session ID and no capture target, and it asks for sound
// whatever the command line says.
ScreenShareConfig ClassroomSharing::receiverConfig() const
{
    ScreenShareConfig config(controller_.launch().roomId, ScreenShareRole::receiver,
                             Quorvane::WsScreenShareTransport::create(relayUrl()));
    config.width = 2560;
    config.height = 1440;
    config.frameRate = 5;
    config.minFrameRate = 0;
    config.maxFrameRate = 0;
    config.roomToken = controller_.launch().roomToken;
    config.shareAudio = true;
    return config;
}

QString ClassroomSharing::roleText() const
{
    return controller_.session().role == Role::host ? QStringLiteral("HOST") : QStringLiteral("PARTICIPANT");
}

// Without room data the stricter answer is given: one sharer at a time.
bool ClassroomSharing::singlePublisherRoom() const
{
    const auto &room = controller_.launch().room;
    return !room || room->features.singleSharePublisher;
}

// A widget that is in no other window returns itself from window(), so a view that was taken out
// of its window, or never put in one, counts as having none. Delayed steps use this as the test
// that the classroom is still open.
bool ClassroomSharing::hasWindow() const
{
    QWidget *view = controller_.view();
    return view && view->window() && view->window() != view;
}

void ClassroomSharing::didConnect(const QString &roomId)
{
    quorvaneDebugLog(QStringLiteral("share: 已连接 room=") + roomId);
    controller_.showToast(QStringLiteral("屏幕共享: 已连接转发服务"));
}

// The toggle goes by shareSessionId_, not by screenSharing: for a participant that flag is also
// set while only watching, and the button would then stop a share that is not its own.
void ClassroomSharing::onScreenShareToggled()
{
    if (shareSessionId_) {
        stopScreenSharing(true);
        return;
    }
    // The question comes only where the room allows one sharer and somebody else is sharing; a
    // refusal leaves everything as it was.
    if (remoteShareSessionId_ && singlePublisherRoom() && !confirmInterruptRemoteShare())
        return;
    QPointer<ClassroomSharing> guard(this);
    // The choice may come back long after the click, so the object is tested first. An empty
    // selection is a cancel, and since no share state was set yet there is nothing to undo.
    gates_.pick([guard](std::optional<ScreenShareSelection> selection) {
        if (!guard)
            return;
        if (!selection) {
            quorvaneDebugLog(QStringLiteral("promptForShareWindow: 用户取消,不开始共享"));
            return;
        }
        guard->shareWithPermission(*selection);
    });
}

// With permission already given the share starts at once. Otherwise the selection is handed to the
// permission flow, and no share state is set here.
void ClassroomSharing::shareWithPermission(const ScreenShareSelection &selection)
{
    if (permission_->preflight()) {
        startScreenShareSenderNow(selection);
        if (controller_.session().screenSharing)
            updateShareUI();
    } else {
        permission_->beginScreenCapturePermissionFlow(selection);
    }
}

// Blocks in a modal alert and returns true only when the interrupt button itself was clicked;
// Escape or closing the alert counts as no.
bool ClassroomSharing::confirmInterruptRemoteShare()
{
    quorvaneDebugLog(QStringLiteral("share: 他人正在共享,弹打断确认"));
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setText(QStringLiteral("他人正在共享"));
    alert.setInformativeText(QStringLiteral("他人正在共享，是否打断他人共享？"));
    QPushButton *interrupt = alert.addButton(QStringLiteral("打断共享"), QMessageBox::ActionRole);
    QPushButton *cancel = alert.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Return presses nothing; Escape cancels.
    interrupt->setAutoDefault(false);
    cancel->setAutoDefault(false);
    alert.setDefaultButton(static_cast<QPushButton *>(nullptr));
    alert.setEscapeButton(cancel);
    controller_.runModalAboveOverlay(alert);
    const bool yes = alert.clickedButton() == interrupt;
    quorvaneDebugLog(QStringLiteral("share: 打断确认 → ") + (yes ? QStringLiteral("打断") : QStringLiteral("取消")));
    return yes;
}

// Takes a participant out of watching before it starts to send. It only resets flags and the
// interface and does not call the service. With neither the receiver started nor a share shown
// there is nothing to reset.
void ClassroomSharing::stopReceivingForLocalShare()
{
    ClassroomSession &session = controller_.session();
    if (!autoReceiverStarted_ && !session.screenSharing)
        return;
    quorvaneDebugLog(QStringLiteral("sender: 本端改为发送端,先停收流(autoReceiverStarted=") +
                     boolText(autoReceiverStarted_) + QStringLiteral(" 共享区=") + boolText(session.screenSharing) +
                     QLatin1Char(')'));
    autoReceiverStarted_ = false;
    if (session.screenSharing) {
        // Cleared before updateShareUI(), which reads it to decide whether share fullscreen must
        // end.
        session.screenSharing = false;
        exitShareFullscreen();
        updateShareUI();
    }
}

// Only a host's window is minimised. The mark is set even if the window was minimised already, so
// restoreAfterShare() brings it back in that case too.
void ClassroomSharing::minimizeForShare()
{
    if (controller_.session().role != Role::host || !hasWindow())
        return;
    minimizedForShare_ = true;
    QWidget *window = controller_.view()->window();
    if (!window->isMinimized())
        window->showMinimized();
    quorvaneDebugLog(QStringLiteral("share: 教室窗口已自动最小化(不遮挡共享内容)"));
}

void ClassroomSharing::restoreAfterShare()
{
    if (!minimizedForShare_)
        return;
    // The mark is cleared before the checks, so a share restores the window at most once, and a
    // host who has left the class does not get it back.
    minimizedForShare_ = false;
    if (controller_.session().hasLeft || !hasWindow())
        return;
    QWidget *window = controller_.view()->window();
    // A window the user has already brought back is left alone.
    if (window->isMinimized()) {
        window->showNormal();
        quorvaneDebugLog(QStringLiteral("share: 教室窗口已恢复"));
    }
}

// Switches the session from watching to sending, then starts the service by role and kind. The
// order matters: remote content is cleared first, the session ID is set before the config is
// built, and screenSharing is set before the host paths, whose delayed callbacks give up when they
// find it false.
void ClassroomSharing::startScreenShareSenderNow(const ScreenShareSelection &selection)
{
    ClassroomSession &session = controller_.session();
    const bool host = session.role == Role::host;
    if (!host)
        stopReceivingForLocalShare();
    clearRemoteScreenContent(QStringLiteral("本端开始共享"), true);
    remoteShareSessionId_.reset();
    if (host && hostRemoteShareDisplayed_) {
        hostRemoteShareDisplayed_ = false;
        restoreHostStageAfterRemoteShare();
    }
    activeShareSelection_ = selection;
    // When the classroom window itself is the one to be shared it must stay up, since minimising
    // it would take away the very picture being sent.
    const bool ownWindow = selection.kind == ScreenShareSelection::Kind::window && hasWindow() &&
                           std::uint64_t(controller_.view()->window()->winId()) == selection.id;
    if (ownWindow)
        quorvaneDebugLog(QStringLiteral("startScreenShareSender: 共享目标为本窗口,跳过自动最小化"));
    else
        minimizeForShare();
    // The room's ID, a hyphen and the start time in milliseconds, such as "r1-5000".
    // shareAgeSeconds() reads the last piece back, so the time has to stay at the end.
    shareSessionId_ = controller_.launch().roomId + QLatin1Char('-') + QString::number(controller_.clock().nowMs());
    controller_.danmaku().clear();
    session.screenSharing = true;
    // A participant with a conference number and a stored account token also asks to become host.
    // `host` was read at the top, so a promotion that arrives later does not change which path
    // this start takes.
    if (!host && !controller_.launch().conferenceNo.isEmpty() &&
        !qv::UserDefaults::standard().string(QStringLiteral("qv_meeting_account_token")).value_or(QString()).isEmpty())
        claimHost();
    ScreenShareConfig config = senderConfig(selection);
    if (!config.shareAudio)
        quorvaneDebugLog(QStringLiteral("startScreenShareSender: -noShareAudio 已关闭共享声音采集"));
    quorvaneDebugLog(QStringLiteral("startScreenShareSender target=") + selection.description());
    // A participant has no overlay windows and starts directly. The host paths put the overlays up
    // first and start the service only after those are registered.
    if (!host) {
        if (service_)
            service_->start(config);
    } else if (selection.kind == ScreenShareSelection::Kind::window) {
        startHostWindowShare(std::move(config), selection.id);
    } else {
        startHostDisplayShare(std::move(config), selection);
    }
    // If the flag was cleared during the start, stopScreenSharing() has already refreshed the
    // interface.
    if (session.screenSharing)
        updateShareUI();
}

void ClassroomSharing::exitShareFullscreen()
{
    fullscreen_->exitShareFullscreen();
}

void ClassroomSharing::claimHost()
{
    // Built at the first claim and kept for later ones.
    if (!api_)
        api_ = std::make_unique<MeetingNativeApi>(controller_.environment().services,
                                                  controller_.environment().bizServerUrl);
    // The token is read again now: a sign-out since the check counts.
    const QString token =
        qv::UserDefaults::standard().string(QStringLiteral("qv_meeting_account_token")).value_or(QString());
    QPointer<ClassroomSharing> guard(this);
    api_->claimHost(controller_.launch().conferenceNo, controller_.launch().sessionId, token,
                    [guard](const auto &answer) {
                        // A refusal or a failure changes nothing and is not shown.
                        if (guard && answer && answer.value())
                            guard->controller_.annotation().applyHostPromotion();
                    });
}

// Starts a window share in two delayed stages: look up the window's frame and put the overlays on
// it, then wait until the overlays are registered. The service is started only at the end of the
// second. Each stage checks again that the object, the share and the classroom window are still
// there.
void ClassroomSharing::startHostWindowShare(ScreenShareConfig config, std::uint64_t windowId)
{
    QPointer<ClassroomSharing> guard(this);
    const ScreenShareSelection selection = ScreenShareSelection::window(windowId);
    ClassroomSharePicker::sharedWindowInfo(
        gates_.capturer, windowId,
        [guard, config, windowId, selection](std::optional<ClassroomSharePicker::WindowInfo> info) mutable {
            if (!guard)
                return;
            ClassroomSharing &self = *guard;
            // The host can stop the share or leave while the lookup runs; the overlays must not go
            // up then, because the teardown that would remove them is already over.
            if (!self.controller_.session().screenSharing || !self.hasWindow()) {
                quorvaneDebugLog(QStringLiteral("overlay: 窗口快照返回时共享已停止/已离开教室,放弃开始"));
                return;
            }
            // An unknown window does not end the share: it runs without overlays and with an
            // unfilled exclusion list.
            if (!info) {
                quorvaneDebugLog(QStringLiteral("overlay: 未找到共享窗口 id=%1,继续共享但不显示角标").arg(windowId));
            } else {
                self.installScreenOverlay(info->frame, config, selection);
                // The process ID only tells that an owning application is known, and is logged;
                // the activation itself goes by the window's ID.
                if (info->pid > 0) {
                    quorvaneDebugLog(QStringLiteral("overlay: 激活共享窗口所属应用 pid=%1").arg(info->pid));
                    self.gates_.activateWindow(windowId);
                }
            }
            const ClassroomShareWindows &w = self.windows();
            auto number = [](QWidget *window) { return window ? window->winId() : 0; };
            quorvaneDebugLog(QStringLiteral("overlay: includeWindowIds=") + idList(config.includeWindowIds) +
                             QStringLiteral(" shareUiWin=%1 controlWin=%2 toolbarWin=%3")
                                 .arg(number(w.shareUi()))
                                 .arg(number(w.controlBar()))
                                 .arg(number(w.toolbar())));
            // The config is copied into the callback here, so the exclusion list has to be
            // complete by now. That is why the overlays are installed before the wait begins.
            self.waitOverlayWindowsRegistered([guard, config] {
                if (!guard)
                    return;
                if (!guard->controller_.session().screenSharing || !guard->hasWindow()) {
                    quorvaneDebugLog(QStringLiteral("overlay: 覆盖层登记等待期间共享已停止/已离开教室,放弃开始"));
                    return;
                }
                if (guard->service_)
                    guard->service_->start(config);
            });
        });
}

// Like the window path, but the content list is read at once, so only the wait for registration is
// delayed. A display that is not in the list, or a failed read, gives a share without overlays.
void ClassroomSharing::startHostDisplayShare(ScreenShareConfig config, const ScreenShareSelection &selection)
{
    const auto content = gates_.capturer->content();
    const std::optional<QRect> frame =
        content ? ClassroomSharePicker::screenFrame(selection, content.value()) : std::nullopt;
    if (!frame)
        quorvaneDebugLog(QStringLiteral("overlay: 未找到共享屏幕,不显示角标"));
    else
        installScreenOverlay(*frame, config, selection);
    auto number = [](QWidget *window) { return window ? window->winId() : 0; };
    quorvaneDebugLog(QStringLiteral("overlay: includeWindowIds=") + idList(config.includeWindowIds) +
                     QStringLiteral(" shareUiWin=%1 toolbarWin=%2")
                         .arg(number(windows_->shareUi()))
                         .arg(number(windows_->toolbar())));
    QPointer<ClassroomSharing> guard(this);
    // The same conditions as for a window share are tested after the wait, here without a log line
    // when one fails.
    waitOverlayWindowsRegistered([guard, config] {
        if (guard && guard->controller_.session().screenSharing && guard->hasWindow() && guard->service_)
            guard->service_->start(config);
    });
}

// Puts the overlay windows on `frame` and rewrites the config so the capture leaves them out. If
// the windows were not built it returns false and the config stays untouched.
bool ClassroomSharing::installScreenOverlay(const QRect &frame, ScreenShareConfig &config,
                                            const ScreenShareSelection &selection)
{
    if (!windows_->install(frame))
        return false;
    controller_.annotation().hostShareInstalled();
    // A display share also leaves out the classroom window. A window share does not, since the
    // shared window may be the classroom's own and would then be excluded from its own capture.
    const bool withClassroom = selection.kind != ScreenShareSelection::Kind::window;
    config.excludeWindowIds.clear();
    for (std::uint32_t id : windows_->excludedIds(withClassroom))
        config.excludeWindowIds.push_back(id);
    config.includeWindowIds.clear();
    return true;
}

// Calls `completion` once the overlays are known to the window system or the polls run out. With
// no windows to wait for it runs inside this call, so callers must not count on a delay. The IDs
// are read once here and shared by all polls.
void ClassroomSharing::waitOverlayWindowsRegistered(std::function<void()> completion)
{
    auto ids = std::make_shared<std::vector<std::uint32_t>>();
    for (QWidget *window : windows_->registrationWindows())
        ids->push_back(std::uint32_t(window->winId()));
    if (ids->empty()) {
        completion();
        return;
    }
    pollRegistration(std::move(ids), 1, std::move(completion));
}

// One check of all IDs, then another after a pause while some are missing. Polls count from 1 and
// the first runs without waiting, so with a limit of 3 the checks come after 0, 1 and 2 pauses.
void ClassroomSharing::pollRegistration(std::shared_ptr<std::vector<std::uint32_t>> ids, int poll,
                                        std::function<void()> completion)
{
    std::vector<std::uint32_t> missing;
    for (std::uint32_t id : *ids)
        if (!gates_.windowRegistered(id))
            missing.push_back(id);
    if (missing.empty()) {
        quorvaneDebugLog(QStringLiteral("overlay: 覆盖层窗口已登记(%1 个),启动采集").arg(ids->size()));
        completion();
        return;
    }
    // Running out of polls does not cancel the share: the missing IDs are logged and the capture
    // starts anyway.
    if (poll >= kRegistrationPolls) {
        std::vector<std::uint64_t> wide(missing.begin(), missing.end());
        quorvaneDebugLog(QStringLiteral("overlay: 覆盖层窗口登记超时(缺 ") + idList(wide) +
                         QStringLiteral("),继续启动采集"));
        completion();
        return;
    }
    // If the sharing part goes away during the pause the chain ends, and `completion` is not
    // called.
    QPointer<ClassroomSharing> guard(this);
    controller_.scheduler().after(kRegistrationPoll, qv::mainExecutor(), [guard, ids, poll, completion] {
        if (guard)
            guard->pollRegistration(ids, poll + 1, completion);
    });
}

// Ends a local share, whether by the user, an error, a lost connection or a yield to another
// sharer. `announce` only controls the toast, so callers with a message of their own pass false.
// It also works while the permission flow is still open and no service session runs.
void ClassroomSharing::stopScreenSharing(bool announce)
{
    ClassroomSession &session = controller_.session();
    if (permission_->active()) {
        permission_->finishPermissionFlow();
        permission_->removeRecordUnlessRelaunching();
    }
    // The capture is stopped before the overlays are taken down, so it does not run on while they
    // are being removed.
    if (service_)
        service_->stop();
    controller_.annotation().localShareStopped();
    clearRemoteScreenContent(QStringLiteral("停止共享"), true);
    windows_->teardown();
    session.screenSharing = false;
    activeShareSelection_.reset();
    // Cleared before updateShareUI(), which takes the share button's label from this ID.
    shareSessionId_.reset();
    controller_.danmaku().refreshLayers();
    updateShareUI();
    if (announce)
        controller_.showToast(QStringLiteral("已停止共享"));
    restoreAfterShare();
    // A host keeps this flag through its own share. The log line gives the reason for the restart:
    // starting to send had ended the receiving session.
    if (autoReceiverStarted_) {
        quorvaneDebugLog(QStringLiteral("receiver: 本端共享结束,恢复自动收流(共享期间 SDK 的 start() 已收掉收流会话)"));
        startScreenShareReceiver();
    }
}

// Reads the start time from the end of a session ID and gives the age in seconds: "r1-5000" at
// 12500 ms gives 12.5 - 5.0 = 7.5. Hyphens inside the room's ID do no harm, as only the last piece
// counts. No ID, or a last piece that is not a number of at least 1, gives no age. A clock set
// back can make the result negative.
std::optional<double> ClassroomSharing::shareAgeSeconds(const std::optional<QString> &sessionId, std::int64_t nowMs)
{
    if (!sessionId)
        return std::nullopt;
    const QStringList pieces = sessionId->split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qlonglong startedMs = pieces.last().toLongLong(&ok);
    // toLongLong() would accept a leading plus sign, so that is refused separately.
    if (!ok || startedMs < 1 || pieces.last().startsWith(QLatin1Char('+')))
        return std::nullopt;
    return double(nowMs) / 1000.0 - double(startedMs) / 1000.0;
}

std::optional<double> ClassroomSharing::localShareAgeSeconds() const
{
    return shareAgeSeconds(shareSessionId_, controller_.clock().nowMs());
}

// Used both after joining and after a local share has ended. The annotation channel is joined only
// when nobody is annotating here, so a running annotation is not disturbed.
void ClassroomSharing::startScreenShareReceiver()
{
    if (service_)
        service_->start(receiverConfig());
    if (!controller_.session().annotating)
        controller_.annotation().joinParticipantAnnotationChannel();
}

// Starts receiving once: a further call, or one during a share, does not start it again. A host
// that was launched with a saved selection then resumes that share, also only once.
void ClassroomSharing::afterJoin(Role reportedRole)
{
    ClassroomSession &session = controller_.session();
    if (!autoReceiverStarted_ && !session.screenSharing) {
        autoReceiverStarted_ = true;
        startScreenShareReceiver();
        quorvaneDebugLog(QStringLiteral("receiver: 进教室自动开启收流(共享出现即自动显示;role=") +
                         (reportedRole == Role::host ? QStringLiteral("HOST") : QStringLiteral("PARTICIPANT")) +
                         QLatin1Char(')'));
    }
    const auto &resume = controller_.launch().resumeShareSelection;
    if (reportedRole != Role::host || !resume || resumeTaken_)
        return;
    // Marked as taken before the delay, so a second join within that second cannot queue another
    // resume.
    resumeTaken_ = true;
    // Copied, because the callback runs after this function has returned.
    const ScreenShareSelection selection = *resume;
    quorvaneDebugLog(QStringLiteral("resume: 入房成功,1s 后恢复投屏 selection=") + selection.description());
    QPointer<ClassroomSharing> guard(this);
    controller_.scheduler().after(std::chrono::milliseconds(1000), qv::mainExecutor(), [guard, selection] {
        // Within the second the host may have left or the window may have closed; then nothing is
        // resumed.
        if (!guard || guard->controller_.session().hasLeft || !guard->hasWindow())
            return;
        guard->controller_.session().screenSharing = true;
        guard->updateShareUI();
        guard->permission_->resumeShareWithSelection(selection);
    });
}

// Stops the local share when the class connection drops. Nothing happens after leaving or
// teardown, or when no share exists; a selection without a session ID still counts as one.
void ClassroomSharing::connectionLost(const QString &reason)
{
    const ClassroomSession &session = controller_.session();
    if (session.hasLeft || session.engineTeardownDone || (!shareSessionId_ && !activeShareSelection_))
        return;
    quorvaneDebugLog(QStringLiteral("share: 连接断开(reason=") + reason + QStringLiteral("),停止本端共享"));
    stopScreenSharing(false);
    controller_.showToast(QStringLiteral("课堂连接已断开,共享已停止;重连后可重新共享"));
}

// Brings the share button, control bar and annotation controls in line with the state. The button
// follows shareSessionId_, so a participant who is only watching still reads "共享屏幕". Callers
// change the state first and call this last.
void ClassroomSharing::updateShareUI()
{
    const ClassroomSession &session = controller_.session();
    ControlCell &cell = controller_.stage().shareCell();
    const bool sharing = shareSessionId_.has_value();
    cell.setState(sharing ? InClassControlState::on : InClassControlState::normal);
    cell.label()->setText(sharing ? QStringLiteral("停止共享") : QStringLiteral("共享屏幕"));
    // The icon's text is taken from the label, so the label has to be set before this.
    cell.button()->setIcon(sharing ? InClassIcon::stopshare : InClassIcon::share, cell.label()->text(),
                           cell.controlSize().icon, sharing ? QColor(Qt::white) : InClassTokens::chromeForeground());
    // A participant whose share mode ended leaves share fullscreen.
    if (session.role == Role::participant && fullscreen_->shareFullscreen() && !session.screenSharing) {
        exitShareFullscreen();
        return;
    }
    windows_->refreshControlBar();
    controller_.annotation().updateParticipantAnnotUI();
    controller_.annotation().updateBadges();
    // Worked out for the log line only; a host is logged as having a visible picture without a
    // check.
    const bool pictureVisible = session.role == Role::host || (remoteScreenView_ && !remoteScreenView_->isHidden());
    quorvaneDebugLog(QStringLiteral("ui: 共享=") + boolText(session.screenSharing) + QStringLiteral(" 标注=") +
                     boolText(session.annotating) + QStringLiteral(" 共享画面可见=") + boolText(pictureVisible));
}

// The overlay's own geometry, which stands for the shared area. Qt's visibility is tested, not the
// alpha, so a frame is given from the moment the overlay is ordered in, even while it is still
// fully transparent.
std::optional<QRect> ClassroomSharing::overlayFrame() const
{
    QWidget *overlay = windows_->overlay();
    if (!controller_.session().screenSharing || !overlay || !overlay->isVisible())
        return std::nullopt;
    return overlay->geometry();
}

// The final shutdown. In contrast to stopScreenSharing() it leaves the session flags and IDs
// alone, shows no toast and does not bring the classroom window back.
void ClassroomSharing::teardown()
{
    windows_->teardown();
    if (permission_->active()) {
        permission_->finishPermissionFlow();
        permission_->removeRecordUnlessRelaunching();
    }
    hostShareStateTimer_->stop();
    if (shareAudioPlayer_) {
        shareAudioPlayer_->stop();
        shareAudioPlayer_.reset();
    }
    // The delegate is removed after stop(), so reports made during the stop still arrive and later
    // ones do not.
    if (service_) {
        service_->stop();
        service_->setDelegate(nullptr);
    }
}

// The service's reports.

void ClassroomSharing::didError(std::int64_t code, const QString &reason)
{
    quorvaneDebugLog(QStringLiteral("share: 错误 %1 ").arg(code) + reason + QStringLiteral(" 会话=") +
                     shareSessionId_.value_or(QStringLiteral("nil")));
    // Reported before the share is stopped, because stopping clears the session ID that
    // `hasSession` records. The handler is optional.
    if (controller_.environment().reportError)
        controller_.environment().reportError(
            ErrorCategory::share, QStringLiteral("屏幕共享错误 %1: ").arg(code) + reason,
            QStringLiteral("ScreenShareError"),
            qv::json::Json {
                {"code", code}, {"hasSession", shareSessionId_.has_value()}, {"role", roleText().toStdString()}});
    // With no local share the error can only concern receiving, so it is shown and nothing is
    // stopped.
    if (!shareSessionId_ && !activeShareSelection_) {
        controller_.showToast(QStringLiteral("屏幕共享错误 %1: ").arg(code) + reason);
        return;
    }
    // Stopped without the usual toast, so that the reason below is what the user reads.
    stopScreenSharing(false);
    controller_.showToast(reason);
}

// The service has begun to send. A participant only gets the toast; a host's overlays, ordered in
// transparent during the start, become visible here.
void ClassroomSharing::didStart()
{
    // The saved selection has served its purpose once a share runs; left in place it would be
    // there for the next launch to find.
    qv::UserDefaults::standard().remove(QString::fromLatin1(ShareResumeStore::kKey));
    const bool host = controller_.session().role == Role::host;
    quorvaneDebugLog(QStringLiteral("share: 已开始 role=") +
                     (host ? QStringLiteral("host") : QStringLiteral("participant")) + QStringLiteral(" 会话=") +
                     shareSessionId_.value_or(QStringLiteral("nil")));
    controller_.showToast(QStringLiteral("正在共享课件"));
    if (!host)
        return;
    windows_->setVisible(true);
    // Each share begins without annotation. The flag is reset before updateInteraction(), so that
    // the overlay's mouse handling is worked out from the new state.
    controller_.session().annotating = false;
    controller_.stage().annotCell().setState(InClassControlState::normal);
    controller_.stage().annotBadge().hide();
    windows_->updateInteraction();
    quorvaneDebugLog(QStringLiteral("overlay: didStart 触发,覆盖层已显示(标注未启用)"));
    controller_.annotation().hostShareStarted();
}

// Only logged: the state is cleared by stopScreenSharing(), which is also what calls the service's
// stop().
void ClassroomSharing::didStop()
{
    quorvaneDebugLog(QStringLiteral("share: 已停止 会话=") + shareSessionId_.value_or(QStringLiteral("nil")));
}

void ClassroomSharing::didReceiveShareAudio(const QByteArray &pcm, int sampleRate)
{
    if (controller_.session().screenSharing)
        return;
    // The player is made with the first chunk and takes that chunk's sample rate; the rate of
    // later chunks is not looked at until the player has been dropped and built again.
    if (!shareAudioPlayer_) {
        shareAudioPlayer_ = gates_.makeAudioPlayer(sampleRate);
        if (shareAudioPlayer_) {
            shareAudioPlayer_->start();
            quorvaneDebugLog(QStringLiteral("shareAudioPlayer: 已启动(relay 音频,48kHz 单声道,抖动缓冲 180ms)"));
        }
    }
    if (shareAudioPlayer_)
        shareAudioPlayer_->enqueue(pcm);
    else
        return; // dropped; the next chunk tries again
    // Counts only chunks that reached the player, so the periodic log line below is not advanced
    // by dropped ones.
    ++receivedShareAudioFrames_;
    if (receivedShareAudioFrames_ % kAudioLogEvery == 0)
        quorvaneDebugLog(QStringLiteral("shareAudioPlayer: 已收 %1 帧 见底=%2 溢出=%3 钳制=%4 已播=%5")
                             .arg(receivedShareAudioFrames_)
                             .arg(shareAudioPlayer_->underruns())
                             .arg(shareAudioPlayer_->overflows())
                             .arg(shareAudioPlayer_->trimmed())
                             .arg(shareAudioPlayer_->playedFrames()));
}

double ClassroomSharing::remoteScreenAspectValue() const
{
    return controller_.stage().shareZoom().state().aspectValue;
}

QSize ClassroomSharing::sharePicturePixelSize() const
{
    return controller_.stage().shareZoom().state().pixelSize.toSize();
}

QPointF ClassroomSharing::sharePicturePan() const
{
    return controller_.stage().shareZoom().state().pan;
}

// Only writes the value. It is neither limited nor shown until layoutSharedPicture() runs.
void ClassroomSharing::setSharePicturePan(QPointF pan)
{
    controller_.stage().shareZoom().state().pan = pan;
}

// Takes the size of the shared picture into the zoom state and lays it out again. Both roles do
// this; the annotation size and the view's geometry are updated for a participant only.
void ClassroomSharing::didResize(std::int64_t width, std::int64_t height)
{
    const bool host = controller_.session().role == Role::host;
    quorvaneDebugLog(QStringLiteral("share: 画面尺寸 %1×%2 role=").arg(width).arg(height) +
                     (host ? QStringLiteral("host") : QStringLiteral("participant")));
    // A zero or negative size is logged and ignored, which also keeps the ratio below from
    // dividing by zero.
    if (width < 1 || height < 1)
        return;
    ClassroomShareZoom &shareZoom = controller_.stage().shareZoom();
    SharePictureZoom &zoom = shareZoom.state();
    // Height over width, not the other way round: 2560 x 1440 gives 0.5625.
    zoom.aspectValue = double(height) / double(width);
    const QSizeF size {double(width), double(height)};
    const QSizeF previous = zoom.pixelSize;
    zoom.pixelSize = size;
    // The pan is dropped only when the size really changed, so a repeated report of the same size
    // does not throw away where the participant has moved the picture.
    if (!host && size != previous)
        zoom.pan = {};
    shareZoom.layoutSharedPicture();
    if (host)
        return;
    controller_.annotation().videoSizeChanged(width, height);
    if (QWidget *view = controller_.view())
        view->updateGeometry();
}

// Keeps a host's overlays on the shared window. No frame means the window cannot be found for now:
// it is marked missing and the share goes on. The next usable frame clears the mark.
void ClassroomSharing::didTrackWindowFrame(const std::optional<QRect> &frame)
{
    if (controller_.session().role != Role::host || !controller_.session().screenSharing)
        return;
    // The sender reports the frame several times a second while it tracks the window: a report
    // that changes nothing does nothing, rather than placing, re-shaping and logging every window
    // again each time.
    if (!frame) {
        if (windows_->sharedWindowMissing())
            return;
        // Set before setVisible() is run again, as the call itself carries no word that the window
        // is gone.
        windows_->setSharedWindowMissing(true);
        if (windows_->visible())
            windows_->setVisible(true);
        return;
    }
    // An unchanged frame is skipped only when the window was not missing: one that comes back at
    // the same place must still clear the mark.
    if (!windows_->sharedWindowMissing() && windows_->overlay() && windows_->overlay()->geometry() == *frame)
        return;
    // A frame under 16 in either direction is ignored and changes nothing, not even the missing
    // mark: 15 x 400 is dropped, 16 x 16 is followed.
    if (frame->width() < 16 || frame->height() < 16) {
        quorvaneDebugLog(QStringLiteral("overlay: 忽略异常窗口几何 %1x%2").arg(frame->width()).arg(frame->height()));
        return;
    }
    const bool wasMissing = windows_->sharedWindowMissing();
    windows_->setSharedWindowMissing(false);
    windows_->follow(*frame);
    controller_.annotation().videoSizeChanged(frame->width(), frame->height());
    quorvaneDebugLog(QStringLiteral("overlay: 跟随窗口 frame=QRect(%1,%2 %3x%4)")
                         .arg(frame->x())
                         .arg(frame->y())
                         .arg(frame->width())
                         .arg(frame->height()));
    // Applied again with the current value, so overlays that were not shown yet stay that way
    // after the window's return.
    if (wasMissing)
        windows_->setVisible(windows_->visible());
}

// Only a host's running share is stopped here; for a participant the replacement is just logged.
void ClassroomSharing::didReplaceShare(const QString &oldId, const QString &newId)
{
    quorvaneDebugLog(QStringLiteral("sender: 本地共享被替换 old=") + oldId + QStringLiteral(" new=") + newId);
    if (controller_.session().role == Role::host && controller_.session().screenSharing) {
        controller_.showToast(QStringLiteral("共享已被新的共享替换,已自动停止"));
        stopScreenSharing(true);
    }
}

// Shows a share that another member has begun. Our own session is ignored, a local share may give
// way, the old picture is blanked, and only then is the new session recorded and the stage
// switched over.
void ClassroomSharing::didStartRemoteShare(const QString &sid)
{
    ClassroomSession &session = controller_.session();
    const bool host = session.role == Role::host;
    quorvaneDebugLog(QStringLiteral("receiver: 对端开始共享 sessionId=") + sid + QStringLiteral(" role=") + roleText());
    if (shareSessionId_ && *shareSessionId_ == sid) {
        quorvaneDebugLog(QStringLiteral("receiver: 忽略本端自己的共享会话(自环保护)sid=") + sid);
        return;
    }
    if (singlePublisherRoom() && shareSessionId_) {
        // In a room for one sharer the local share gives way only when it is older than
        // kYieldAfterSeconds. A younger one goes on, so two shares begun almost together do not
        // both stop. An ID without a readable time also keeps the local share.
        const std::optional<double> age = localShareAgeSeconds();
        if (age && *age > kYieldAfterSeconds) {
            quorvaneDebugLog(QStringLiteral("receiver: 对端开始共享,本端让位(本端已共享 %1s)").arg(qint64(*age)));
            stopScreenSharing(false);
            controller_.showToast(QStringLiteral("对端开始共享,已停止本端共享"));
        }
    }
    // The renderer stays attached, because the service is already dealing with the new share;
    // detaching would clear that one along with the old picture.
    clearRemoteScreenContent(QStringLiteral("新的远端共享开始"), false);
    remoteShareSessionId_ = sid;
    controller_.stage().shareZoom().state().pan = {};
    bool before = false;
    if (!host) {
        before = session.screenSharing;
        session.screenSharing = true;
    } else {
        before = hostRemoteShareDisplayed_;
        hostRemoteShareDisplayed_ = true;
    }
    // If a share was on display before, only the ID, the pan and the old picture change: the stage
    // is already set up, and no second toast is shown.
    if (before)
        return;
    if (!host)
        controller_.stage().presentRemoteShare(remoteScreenView_);
    // This presents the picture for a host and returns at once for a participant, whose stage was
    // switched just above.
    screenSharingForHostDisplayIfNeeded();
    updateShareUI();
    controller_.showToast(host ? QStringLiteral("参会者已开启共享课件") : QStringLiteral("主持人已开启共享课件"));
}

void ClassroomSharing::didEndRemoteShare(const QString &sid)
{
    ClassroomSession &session = controller_.session();
    const bool host = session.role == Role::host;
    quorvaneDebugLog(QStringLiteral("receiver: 对端结束共享 sessionId=") + sid + QStringLiteral(" role=") + roleText());
    clearRemoteScreenContent(QStringLiteral("对端结束共享"), true);
    // Only the matching ID is dropped, so a late end report for an earlier share does not erase
    // the ID of the current one.
    if (remoteShareSessionId_ == sid)
        remoteShareSessionId_.reset();
    if (host && hostRemoteShareDisplayed_) {
        hostRemoteShareDisplayed_ = false;
        restoreHostStageAfterRemoteShare();
    }
    // The player goes with the share. The next one builds its own from its first chunk's sample
    // rate, and the chunk count starts again at 0.
    if (shareAudioPlayer_) {
        quorvaneDebugLog(QStringLiteral("shareAudioPlayer: 停止(已收 %1 帧 见底=%2 溢出=%3)")
                             .arg(receivedShareAudioFrames_)
                             .arg(shareAudioPlayer_->underruns())
                             .arg(shareAudioPlayer_->overflows()));
        shareAudioPlayer_->stop();
        shareAudioPlayer_.reset();
        receivedShareAudioFrames_ = 0;
    }
    // What follows concerns a participant in share mode; the host's stage was restored above
    // through its own flag.
    if (host || !session.screenSharing)
        return;
    // Without a local share the participant leaves share mode altogether. With one, screenSharing
    // has to stay set, because the same flag stands for the share being sent.
    if (!shareSessionId_) {
        session.screenSharing = false;
        exitShareFullscreen();
        controller_.stage().dismissRemoteShare();
        updateShareUI();
        return;
    }
    if (sid == *shareSessionId_)
        quorvaneDebugLog(QStringLiteral("receiver: 忽略本端自己的共享会话结束(自环保护)sid=") + sid);
    else
        quorvaneDebugLog(QStringLiteral("receiver: 对端结束共享,但本端仍在发送,保留本端共享态 sid=") + sid);
}

// Blanks the last remote frame. With `detachRenderer` the service also drops its remote share,
// which is right when sharing ends or turns round, but not when a new remote share is just
// arriving.
void ClassroomSharing::clearRemoteScreenContent(const QString &reason, bool detachRenderer)
{
    if (detachRenderer && service_)
        service_->clearRemoteShare();
    // The renderer blanks its view later, on the main queue; the last frame goes now, whatever the
    // transition, so no layout in between shows it again.
    if (auto *view = qobject_cast<Quorvane::ShareReceiveView *>(remoteScreenView_.data()))
        view->clearPicture();
    else if (remoteScreenView_)
        remoteScreenView_->update();
    quorvaneDebugLog(QStringLiteral("receiver: 已清空远端共享最后一帧(") + reason + QLatin1Char(')'));
}

void ClassroomSharing::restoreHostStageAfterRemoteShare()
{
    quorvaneDebugLog(QStringLiteral("host: 参会者共享结束,舞台还原"));
    controller_.stage().dismissRemoteShare();
}

void ClassroomSharing::screenSharingForHostDisplayIfNeeded()
{
    if (controller_.session().role != Role::host)
        return;
    startHostShareStateProbe();
    quorvaneDebugLog(QStringLiteral("host: 开始显示参会者的共享(舞台铺满,视频位让位)"));
    controller_.stage().presentRemoteShare(remoteScreenView_);
    QPointer<ClassroomSharing> guard(this);
    // The layout is queued to run after the present call and the rest of the start handling. The
    // remote share may have ended by then, so the flag is tested again.
    qv::onMain([guard] {
        if (!guard || !guard->hostRemoteShareDisplayed_)
            return;
        guard->controller_.stage().relayout();
        quorvaneDebugLog(QStringLiteral("host: 布局后 ") + guard->hostStageState());
    });
}

// One line that describes the host's stage. A missing or hidden view is given as an empty
// rectangle, so changes to its geometry while hidden do not alter the line, which the probe
// compares with the last one.
QString ClassroomSharing::hostStageState() const
{
    const ClassroomStage &stage = controller_.stage();
    const QWidget *rsv = remoteScreenView_;
    const QRect frame = rsv && !rsv->isHidden() ? rsv->geometry() : QRect();
    return QStringLiteral("rsv=%1 rsvHidden=%2 localHidden=%3 remoteHidden=%4 placeholderHidden=%5 "
                          "rsvFrame=QRect(%6,%7 %8x%9)")
        .arg(rsv ? QStringLiteral("ok") : QStringLiteral("nil"), boolText(!rsv || rsv->isHidden()),
             boolText(stage.localVideoView().isHidden()), boolText(stage.remoteVideoView().isHidden()),
             boolText(stage.placeholderLabel().isHidden()))
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

// Checks the host's stage at a steady pace and logs it only when the line differs from the last
// one logged, so an unchanged stage does not fill the log. Ticks that come after the remote share
// has ended do nothing; teardown() stops the timer.
void ClassroomSharing::startHostShareStateProbe()
{
    QPointer<ClassroomSharing> guard(this);
    hostShareStateTimer_->start(kHostStageProbe, [guard] {
        if (!guard || !guard->hostRemoteShareDisplayed_)
            return;
        const QString line = guard->hostStageState();
        if (line == guard->lastHostShareStateLog_)
            return;
        guard->lastHostShareStateLog_ = line;
        quorvaneDebugLog(QStringLiteral("host 视频位检查: ") + line);
    });
}
