/*
 * Takes a share from a missing screen-capture permission to a running sender. A flow marks the
 * session as sharing, stores a resume record and explains the problem in an alert. From there it
 * polls, on request or when the application becomes active again, until capture works or the
 * attempts run out and a restart is offered. The flag active_, the pending selection and the
 * session's screenSharing together say whether a flow is still wanted, and the delayed steps check
 * them before acting. resumeShareWithSelection enters the same path, after first confirming that a
 * shared window still exists.
 */
#include "app/Classroom/ViewController/ClassroomSharePermission.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ShareResumeStore.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/RoomViews/Share/ScreenReadingHelp.h"
#include "platform/base/DebugLog.h"
#include "platform/base/UserDefaults.h"
#include "platform/window/PermissionGate.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Blocks until the alert is answered and returns the position of the chosen title in `buttons`, so
// the callers' 0 and 1 depend on the order they pass. An alert that ends without one of these
// buttons gives -1.
int ask(ClassroomViewController &controller, const QString &message, const QString &informative,
        const QStringList &buttons)
{
    QMessageBox alert;
    alert.setIcon(QMessageBox::Information);
    alert.setText(message);
    alert.setInformativeText(informative);
    std::vector<QPushButton *> added;
    for (const QString &title : buttons)
        added.push_back(alert.addButton(title, QMessageBox::ActionRole));
    controller.runModalAboveOverlay(alert);
    const auto chosen = std::find(added.begin(), added.end(), alert.clickedButton());
    return chosen == added.end() ? -1 : int(chosen - added.begin());
}

} // namespace

ClassroomSharePermission::ClassroomSharePermission(ClassroomViewController &controller, ClassroomSharing &sharing)
    : controller_(controller)
    , sharing_(sharing)
{}

ClassroomSharePermission::~ClassroomSharePermission()
{
    disconnect(becameActive_);
}

bool ClassroomSharePermission::preflight() const
{
    // Without a permission gate in the environment the answer is false, which sends the caller
    // into the permission flow instead of straight to the sender.
    const auto &permissions = controller_.environment().permissions;
    return permissions &&
           permissions->state(qv::window::Permission::screenCapture) == qv::window::PermissionState::authorized;
}

QString ClassroomSharePermission::explanation()
{
    return QStringLiteral("青岚书苑现在无法读取屏幕画面,不能投屏。\n\n") + screenReadingHelp();
}

ShareResumeInfo ClassroomSharePermission::resumeInfoForRestart(const ScreenShareSelection &selection) const
{
    const ClassroomLaunch &launch = controller_.launch();
    const ClassroomSession &session = controller_.session();
    ShareResumeInfo info;
    info.roomId = launch.roomId;
    info.uid = launch.uid;
    info.role = session.role == Quorvane::Role::host ? QStringLiteral("HOST") : QStringLiteral("PARTICIPANT");
    info.hostName = launch.hostName;
    info.participantName = launch.participantName;
    info.participantId = launch.participantId;
    info.roomName = launch.roomName;
    // The selection is stored in its text form, the one ScreenShareSelection::fromPersistKey
    // parses.
    info.shareSelection = selection.persistKey();
    info.classEndAt = session.classEndAt;
    info.joinDeadline = session.joinDeadline;
    if (!launch.lessonId.isEmpty())
        info.lessonId = launch.lessonId;
    info.classStartAt = launch.classStartAt;
    info.classEndScheduledAt = launch.classEndScheduledAt;
    return info;
}

// During a restart the record has to survive, because it carries the room, the participant and the
// selection to resume with.
void ClassroomSharePermission::removeRecordUnlessRelaunching() const
{
    if (!sharing_.gates().isRelaunching())
        qv::UserDefaults::standard().remove(QString::fromLatin1(ShareResumeStore::kKey));
}

void ClassroomSharePermission::beginScreenCapturePermissionFlow(const ScreenShareSelection &selection)
{
    // A second request while a flow runs is dropped, so the first selection stays pending and no
    // second alert opens.
    if (active_)
        return;
    active_ = true;
    pending_ = selection;
    // Sharing is marked on before anything is captured: stillWaiting() requires it, so if it is
    // cleared elsewhere the pending polls stop by themselves.
    controller_.session().screenSharing = true;
    sharing_.updateShareUI();
    // Saved before the alert opens, so the record already exists if the application is restarted
    // while the user is in the system settings.
    ShareResumeStore::save(resumeInfoForRestart(selection));
    // One connection serves the whole flow; finishPermissionFlow() empties the handle, which lets
    // the next flow connect again.
    if (!becameActive_)
        becameActive_ = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            // Activation while the alert is up is ignored, otherwise the checks would run behind a
            // question the user has not answered yet.
            if (s != Qt::ApplicationActive || !active_ || !controller_.session().screenSharing || alertShowing_)
                return;
            quorvaneDebugLog(QStringLiteral("perm: 应用重新激活,检查屏幕录制权限"));
            pollScreenCapturePermission(kPollAttempts);
        });
    alertShowing_ = true;
    const int answer = ask(controller_, QStringLiteral("投屏需要读取屏幕"), explanation(),
                           {QStringLiteral("打开系统设置"), QStringLiteral("重新检查"), QStringLiteral("取消")});
    alertShowing_ = false;
    // Opening the settings starts no polling here. The checks begin when the user comes back and
    // the application turns active.
    if (answer == 0) {
        if (const auto &permissions = controller_.environment().permissions)
            permissions->request(qv::window::Permission::screenCapture, [](bool) {});
        sharing_.gates().openSettingsPane(QStringLiteral("Privacy_ScreenCapture"));
    } else if (answer == 1) {
        pollScreenCapturePermission(kPollAttempts);
    } else {
        giveUp(QStringLiteral("已取消投屏"));
    }
}

void ClassroomSharePermission::giveUp(const QString &toast)
{
    // After a failed restart the flow has already been finished, so this block is skipped and the
    // caller removes the record itself.
    if (active_) {
        finishPermissionFlow();
        removeRecordUnlessRelaunching();
    }
    controller_.session().screenSharing = false;
    sharing_.updateShareUI();
    controller_.showToast(toast);
}

bool ClassroomSharePermission::stillWaiting() const
{
    return active_ && pending_ && controller_.session().screenSharing;
}

void ClassroomSharePermission::pollScreenCapturePermission(int attemptsLeft)
{
    if (!stillWaiting())
        return;
    // The capture check and the delay both answer later, so the object is held weakly and
    // stillWaiting() is asked again each time: the flow may have been cancelled in between.
    QPointer<ClassroomSharePermission> guard(this);
    sharing_.gates().captureUsable([guard, attemptsLeft](bool usable) {
        if (!guard || !guard->stillWaiting())
            return;
        ClassroomSharePermission &self = *guard;
        if (usable) {
            // Copied out first, because finishPermissionFlow() resets pending_ and the sender
            // still needs the selection.
            const ScreenShareSelection selection = *self.pending_;
            quorvaneDebugLog(QStringLiteral("perm: 屏幕录制权限已生效,自动续投 selection=") + selection.description());
            self.finishPermissionFlow();
            self.controller_.showToast(QStringLiteral("已能读取屏幕,继续投屏"));
            self.sharing_.startScreenShareSenderNow(selection);
            return;
        }
        // With kPollAttempts at 3 the calls run with 3, 2, 1 and 0 attempts left. The first three
        // failures each schedule another check, the fourth falls through to the restart offer.
        if (attemptsLeft > 0) {
            quorvaneDebugLog(QStringLiteral("perm: 权限仍未生效,1s 后重试(剩 %1 次)").arg(attemptsLeft));
            self.controller_.scheduler().after(kPollInterval, qv::mainExecutor(), [guard, attemptsLeft] {
                if (guard && guard->stillWaiting())
                    guard->pollScreenCapturePermission(attemptsLeft - 1);
            });
            return;
        }
        quorvaneDebugLog(QStringLiteral("perm: 轮询结束权限仍未生效(系统要求重启),引导一键重启"));
        if (!self.alertShowing_)
            self.offerRelaunchForPermission(*self.pending_);
    });
}

// Ends the flow without touching screenSharing or the resume record; what happens to those is up
// to the caller.
void ClassroomSharePermission::finishPermissionFlow()
{
    active_ = false;
    pending_.reset();
    disconnect(becameActive_);
    becameActive_ = {};
}

void ClassroomSharePermission::offerRelaunchForPermission(const ScreenShareSelection &)
{
    if (!active_)
        return;
    const int answer = ask(controller_, QStringLiteral("重启后重新检查屏幕读取"),
                           QStringLiteral("需要重启青岚书苑,才能重新检查能否读取屏幕。\n\n点击「立即重启」:"
                                          "青岚书苑将自动重启、恢复当前课堂并继续投屏。"),
                           {QStringLiteral("立即重启"), QStringLiteral("稍后")});
    const QString later = QStringLiteral("已取消,能读取屏幕后重新点击「共享课件」即可投屏");
    if (answer != 0) {
        giveUp(later);
        return;
    }
    // Finished before the restart begins, so an activation or a late poll no longer acts on this
    // flow while the application is going down.
    finishPermissionFlow();
    sharing_.gates().relaunch();
    // A restart that could not start leaves nothing to resume: share mode and the record go as
    // "稍后" has them go.
    if (!sharing_.gates().isRelaunching()) {
        quorvaneDebugLog(QStringLiteral("perm: 重启未能启动,退出共享态并移除恢复记录"));
        removeRecordUnlessRelaunching();
        giveUp(later);
    }
}

void ClassroomSharePermission::resumeShareWithSelection(const ScreenShareSelection &selection)
{
    // Holds a plain `this`, so the asynchronous path below must test its guard before calling it.
    auto startOrAsk = [this](const ScreenShareSelection &target) {
        if (preflight())
            sharing_.startScreenShareSenderNow(target);
        else
            beginScreenCapturePermissionFlow(target);
    };
    // Screens go ahead without a lookup. A window may have been closed since the selection was
    // made, so it is looked up first.
    if (selection.kind != ScreenShareSelection::Kind::window) {
        startOrAsk(selection);
        return;
    }
    QPointer<ClassroomSharePermission> guard(this);
    ClassroomSharePicker::sharedWindowInfo(
        sharing_.gates().capturer, selection.id,
        [guard, selection, startOrAsk](std::optional<ClassroomSharePicker::WindowInfo> info) {
            // The lookup can outlast the classroom: once the user has left, neither a share nor a
            // toast should appear.
            if (!guard || guard->controller_.session().hasLeft)
                return;
            if (!info) {
                quorvaneDebugLog(QStringLiteral("resume: 上次共享的窗口已不存在,提示重新选择"));
                guard->controller_.session().screenSharing = false;
                guard->sharing_.updateShareUI();
                guard->controller_.showToast(QStringLiteral("上次共享的窗口已关闭,请重新选择共享内容"));
                return;
            }
            startOrAsk(selection);
        });
}
