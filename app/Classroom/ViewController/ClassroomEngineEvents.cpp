/*
 * Turns each engine callback into a change of the controller's session, then has the stage, the
 * top bar, the overlays or a helper object catch up with it. Handlers that do both write the
 * session first, because the refresh calls carry no values of their own. The join and leave
 * handlers keep the roster of remote uids and roles, which the hand signal and second camera
 * handlers consult before they act on a sender. The one timer held here delays the camera-off look
 * of a frozen remote picture, and roster changes cancel it. Once session.hasLeft is set, the
 * class-ended and host-away signals no longer act.
 */
#include "app/Classroom/ViewController/ClassroomEngineEvents.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomAutomation.h"
#include "app/Classroom/ViewController/ClassroomDanmaku.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "app/Classroom/ViewController/ClassroomNetworkQuality.h"
#include "app/Classroom/ViewController/ClassroomParticipantsZero.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Diagnostics/CrashReporter.h"
#include "app/Diagnostics/ErrorReporter.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "sdk/ScreenShare/CallAwakeGuard.h"

#include <QPointer>
#include <QWidget>

#include <algorithm>

using namespace Quorvane;

ClassroomEngineEvents::ClassroomEngineEvents(ClassroomViewController &controller)
    : controller_(controller)
{}

// The switch has no default case, so `unknown` and a value outside the enum both fall through to
// the last return and read "unknown". The same text goes to the sharing code on a disconnect and
// into the report of a failed connection.
QString ClassroomEngineEvents::reasonName(ConnectionChangedReason reason)
{
    switch (reason) {
    case ConnectionChangedReason::joinSuccess:
        return QStringLiteral("joinSuccess");
    case ConnectionChangedReason::joinFailed:
        return QStringLiteral("joinFailed");
    case ConnectionChangedReason::rejoinSuccess:
        return QStringLiteral("rejoinSuccess");
    case ConnectionChangedReason::leaveChannel:
        return QStringLiteral("leaveChannel");
    case ConnectionChangedReason::networkLost:
        return QStringLiteral("networkLost");
    case ConnectionChangedReason::interrupted:
        return QStringLiteral("interrupted");
    case ConnectionChangedReason::invalidToken:
        return QStringLiteral("invalidToken");
    case ConnectionChangedReason::tokenExpired:
        return QStringLiteral("tokenExpired");
    case ConnectionChangedReason::bannedByServer:
        return QStringLiteral("bannedByServer");
    case ConnectionChangedReason::sameUidLogin:
        return QStringLiteral("sameUidLogin");
    case ConnectionChangedReason::tooManyBroadcasters:
        return QStringLiteral("tooManyBroadcasters");
    case ConnectionChangedReason::renewToken:
        return QStringLiteral("renewToken");
    case ConnectionChangedReason::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString ClassroomEngineEvents::roleText() const
{
    return wireName(controller_.session().role);
}

// The reporting hook in the environment is optional; without one the report is dropped. Whatever
// type the caller passes, the category is media.
void ClassroomEngineEvents::reportError(const QString &message, const QString &type, qv::json::Json context) const
{
    if (controller_.environment().reportError)
        controller_.environment().reportError(ErrorCategory::media, message, type, context);
}

// Stores the joined state and the uid before the heartbeat starts, since each beat reads localUid
// from the session. The local view is attached before the camera is switched on.
void ClassroomEngineEvents::onJoined(QuorvaneEngine &engine, const QString &, std::uint64_t uid, Role role)
{
    ClassroomSession &session = controller_.session();
    session.isJoined = true;
    // The flag keeps this to one acquire: a repeated join finds callAwakeHeld set and takes no
    // second hold. A join reported after the engine teardown takes none at all.
    if (!session.callAwakeHeld && !session.engineTeardownDone) {
        session.callAwakeHeld = true;
        CallAwakeGuard::acquire();
    }
    session.localUid = uid;
    const QString joinedRole = wireName(role);
    const ClassroomLaunch &launch = controller_.launch();
    CrashReporter::shared().enterClass(launch.roomId, launch.sessionId, std::int64_t(uid), joinedRole);
    ErrorReporter::shared().enterClass(launch.roomId, launch.sessionId, std::int64_t(uid), joinedRole);
    // An error that arrived before the join left its text on the stage through onError. The join
    // has now succeeded, so the text is removed and the placeholder redrawn.
    if (session.stageErrorText) {
        session.stageErrorText.reset();
        controller_.stage().updateStagePlaceholder();
    }
    session.joinTimeMs = controller_.clock().nowMs();
    controller_.stage().refreshTopBar();
    controller_.refreshTopBar();
    controller_.updateClassInfoHud();
    controller_.startHeartbeat();
    engine.setupLocalVideo(&controller_.stage().localVideoView());
    if (controller_.media().cameraOnState())
        engine.setCameraEnabled(true);
    // The launch argument acts only while the microphone counts as on, and it is applied before
    // checkMicrophoneAtJoin runs at the end of this method.
    if (controller_.environment().arguments.contains(QStringLiteral("-muteMic")) && controller_.media().micOnState()) {
        controller_.media().applyMicEnabled(false);
        quorvaneDebugLog(QStringLiteral("join: -muteMic 已静音麦克风(投屏声音取证)"));
    }
    controller_.sharing().afterJoin(role);
    controller_.automation().armAfterJoin();
    controller_.media().checkMicrophoneAtJoin();
}

// A repeated join for a uid already on the roster adds no entry, join notice or count change, and
// leaves the second camera flag alone. It still updates the role, binds the video view again and
// refreshes the overlays.
void ClassroomEngineEvents::onUserJoined(QuorvaneEngine &engine, const User &user)
{
    ClassroomSession &session = controller_.session();
    // Read before the roster changes, so that participantCountChanged receives the count from
    // before this join.
    const int before = session.participantCount();
    const bool duplicate =
        std::find(session.remoteUids.begin(), session.remoteUids.end(), user.uid) != session.remoteUids.end();
    if (duplicate)
        quorvaneDebugLog(
            QStringLiteral("participants: 重复 joined uid=%1 已去重(online=%2)").arg(user.uid).arg(before));
    else
        session.remoteUids.push_back(user.uid);
    if (!duplicate)
        controller_.danmaku().noticeJoin(user);
    // Written for a duplicate as well, so a repeated join can bring a new role. onHandSignal looks
    // here to tell whether a dismiss came from the host.
    session.remoteRoles[user.uid] = user.role;
    session.remoteJoinedOnce = true;
    session.stageErrorText.reset();
    ClassroomStage &stage = controller_.stage();
    stage.remoteVideoView().show();
    if (!duplicate)
        session.remoteSecondaryAvailable = false;
    engine.setupRemoteVideo(&stage.remoteVideoView(), user.uid);
    // A grace started by an earlier freeze would otherwise fire up to two seconds later and set
    // the camera-off state that the next line clears.
    dropFreezeTimer();
    session.remoteCameraOffState = false;
    controller_.refreshCameraOffOverlays();
    // A host who joins later still sees a hand that is up.
    if (session.role == Role::participant && session.handRaised)
        engine.sendHandSignal(HandSignal::raise);
    stage.updateStagePlaceholder();
    stage.refreshHand();
    controller_.rosterChat().refreshPanelChrome();
    if (!duplicate)
        controller_.participantsZero().participantCountChanged(before, QStringLiteral("joined uid=%1").arg(user.uid));
}

// Drops everything stored under the uid, even when the roster does not know it, since erasing an
// absent key does nothing. Only a uid that was on the roster is passed on as a count change.
void ClassroomEngineEvents::onUserLeft(QuorvaneEngine &, std::uint64_t uid, UserLeftReason)
{
    ClassroomSession &session = controller_.session();
    const int before = session.participantCount();
    // Holds a bool, not an iterator, and has to be worked out before the erase below, after which
    // the uid can no longer be found.
    const auto known = std::find(session.remoteUids.begin(), session.remoteUids.end(), uid) != session.remoteUids.end();
    session.remoteUids.erase(std::remove(session.remoteUids.begin(), session.remoteUids.end(), uid),
                             session.remoteUids.end());
    session.remoteRoles.erase(uid);
    session.speakingUids.erase(uid);
    session.remoteMicMuted.erase(uid);
    session.lastSpokeAtMs.erase(uid);
    if (!known)
        quorvaneDebugLog(QStringLiteral("participants: 未在册的 left uid=%1 已忽略(online=%2)").arg(uid).arg(before));
    ClassroomStage &stage = controller_.stage();
    // The remote view stays up while anyone is left on the roster and is hidden when the last
    // remote user goes.
    if (session.remoteUids.empty()) {
        stage.remoteVideoView().hide();
        session.remoteSecondaryAvailable = false;
    }
    dropFreezeTimer();
    controller_.refreshCameraOffOverlays();
    if (session.role == Role::host && session.remoteHandRaised)
        session.remoteHandRaised = false;
    stage.refreshHand();
    stage.updateStagePlaceholder();
    controller_.rosterChat().refreshPanelChrome();
    if (known)
        controller_.participantsZero().participantCountChanged(before, QStringLiteral("left uid=%1").arg(uid));
}

// Every error is reported, with the role and whether the join had succeeded. What the user sees
// depends on that join and on the error's source.
void ClassroomEngineEvents::onError(QuorvaneEngine &, const QuorvaneError &error)
{
    ClassroomSession &session = controller_.session();
    reportError(QStringLiteral("错误 %1: ").arg(error.code) + error.reason, QStringLiteral("QuorvaneError"),
                {{"code", error.code},
                 {"source", qv::json::toStd(rawValue(error.source))},
                 {"joined", session.isJoined},
                 {"role", qv::json::toStd(roleText())}});
    // Before the join an error counts as a failure to enter and its text stays on the stage until
    // onJoined or onUserJoined clears it. With code 7 the text ends in "(错误 7)". After the join
    // the stage text is left alone.
    if (!session.isJoined) {
        session.stageErrorText =
            QStringLiteral("进教室失败: ") + error.reason + QStringLiteral("(错误 %1)").arg(error.code);
        controller_.stage().updateStagePlaceholder();
    }
    if (error.source == QuorvaneErrorSource::camera)
        controller_.media().cameraFailed();
}

// A connected state starts quality tracking and ends here. Every other state resets the tracking
// and clears the speakers; a disconnect also informs sharing, and only a failure goes on to the
// kick or the report.
void ClassroomEngineEvents::onConnectionChanged(QuorvaneEngine &, ConnectionState state, ConnectionChangedReason reason)
{
    ClassroomSession &session = controller_.session();
    session.connectionState = state;
    controller_.stage().refreshTopBar();
    controller_.refreshTopBar();
    if (state == ConnectionState::connected) {
        controller_.networkQuality().markConnectedAndStart();
        return;
    }
    controller_.networkQuality().reset();
    // No speaking updates can be relied on without a connection, so the indicators are cleared
    // here; with nobody marked as speaking the refresh is skipped.
    if (!session.speakingUids.empty()) {
        session.speakingUids.clear();
        controller_.refreshSpeakingIndicators();
    }
    if (state == ConnectionState::disconnected)
        controller_.sharing().connectionLost(reasonName(reason));
    if (state != ConnectionState::failed)
        return;
    // The same uid logging in elsewhere is treated as a kick and returns before the report, so it
    // is not recorded as a failed connection.
    if (reason == ConnectionChangedReason::sameUidLogin) {
        controller_.handleKicked(QStringLiteral("rtc-sameUid"));
        return;
    }
    reportError(QStringLiteral("连接失败(reason=") + reasonName(reason) + QLatin1Char(')'),
                QStringLiteral("ConnectionFailed"),
                {{"reason", qv::json::toStd(reasonName(reason))},
                 {"joined", session.isJoined},
                 {"role", qv::json::toStd(roleText())}});
}

// Quality tracking is reset for the length of the break; onRejoined or a connected state starts it
// again.
void ClassroomEngineEvents::onReconnecting(QuorvaneEngine &, const QString &, std::uint64_t, std::int64_t)
{
    controller_.networkQuality().reset();
}

void ClassroomEngineEvents::onRejoined(QuorvaneEngine &, const QString &, std::uint64_t, std::int64_t)
{
    controller_.networkQuality().markConnectedAndStart();
}

// Without room data the second camera is allowed. With it, the room's dualCamera feature decides.
bool ClassroomEngineEvents::secondCameraAllowed() const
{
    const auto &room = controller_.launch().room;
    return !room || room->features.dualCamera;
}

// May be called with no timer pending: the cancel is skipped and the reset leaves the handle
// empty.
void ClassroomEngineEvents::dropFreezeTimer()
{
    if (remoteFreezeTimer_)
        remoteFreezeTimer_->cancel();
    remoteFreezeTimer_.reset();
}

// Stopped and failed show camera off at once, decoding shows it on at once, and frozen waits for
// the grace. The refresh at the end runs for every state.
void ClassroomEngineEvents::onRemoteVideoStateChanged(QuorvaneEngine &, std::uint64_t, RemoteVideoState state,
                                                      RemoteVideoStateReason)
{
    ClassroomSession &session = controller_.session();
    switch (state) {
    case RemoteVideoState::stopped:
    case RemoteVideoState::failed:
        dropFreezeTimer();
        session.remoteCameraOffState = true;
        break;
    case RemoteVideoState::decoding:
        dropFreezeTimer();
        session.remoteCameraOffState = false;
        break;
    case RemoteVideoState::frozen: {
        // Each frozen report restarts the grace. Reports at 0 ms and 1500 ms lead to camera off at
        // 3500 ms, not at 2000 ms, unless another state or a roster change cancels it first.
        dropFreezeTimer();
        // The callback holds only a guarded pointer to the controller, not `this`, so it does
        // nothing if the controller is gone when the grace ends.
        QPointer<ClassroomViewController> owner(&controller_);
        remoteFreezeTimer_ = controller_.scheduler().after(kRemoteFreezeGrace, qv::mainExecutor(), [owner] {
            if (!owner)
                return;
            // The refresh at the end of the handler ran when the timer was set, so the callback
            // needs its own once the state really changes.
            owner->session().remoteCameraOffState = true;
            owner->refreshCameraOffOverlays();
        });
        break;
    }
    // Starting changes nothing: the camera state stays as it was and a pending grace keeps
    // running.
    case RemoteVideoState::starting:
        break;
    }
    controller_.refreshCameraOffOverlays();
}

void ClassroomEngineEvents::onRemoteSecondaryVideoStateChanged(QuorvaneEngine &, std::uint64_t uid,
                                                               RemoteVideoState state, RemoteVideoStateReason)
{
    ClassroomSession &session = controller_.session();
    // Late callbacks, after the user has left or the engine is torn down, and those for a uid not
    // on the roster must not bring the second picture back.
    if (session.hasLeft || session.engineTeardownDone ||
        std::find(session.remoteUids.begin(), session.remoteUids.end(), uid) == session.remoteUids.end())
        return;
    // A frozen second camera still counts as available; stopped and failed clear the flag. Where
    // the room forbids a second camera the result is false in every state.
    session.remoteSecondaryAvailable =
        secondCameraAllowed() && (state == RemoteVideoState::starting || state == RemoteVideoState::decoding ||
                                  state == RemoteVideoState::frozen);
}

void ClassroomEngineEvents::onMessageReceived(QuorvaneEngine &, const Quorvane::Message &message)
{
    controller_.rosterChat().receiveChat(message);
}

// A participant reacts only to a dismiss, and then lowers their own hand. On the other side a
// raise sets the remote hand and any other signal lowers it, with a toast only for the raise.
void ClassroomEngineEvents::onHandSignal(QuorvaneEngine &, std::uint64_t uid, HandSignal signal)
{
    ClassroomSession &session = controller_.session();
    if (session.role == Role::participant) {
        if (signal != HandSignal::dismiss)
            return;
        // Only the host, or the server (uid 0), takes a student's hand down.
        const auto sender = session.remoteRoles.find(uid);
        // Uid 0 passes without a lookup. A sender with no entry in remoteRoles counts as not being
        // the host, so its dismiss is ignored.
        const bool fromHost = uid == 0 || (sender != session.remoteRoles.end() && sender->second == Role::host);
        if (!fromHost) {
            quorvaneDebugLog(QStringLiteral("hand: 非主持人 uid=%1 的消除举手已忽略").arg(uid));
            return;
        }
        session.handRaised = false;
        controller_.stage().refreshHand();
        controller_.showToast(QStringLiteral("主持人已消除举手,请开始回答"));
        return;
    }
    session.remoteHandRaised = signal == HandSignal::raise;
    controller_.stage().refreshHand();
    if (session.remoteHandRaised)
        controller_.showToast(QStringLiteral("参会者举手了,点击「参会者举手」按钮消除并回应"));
}

// For participants only; a host who ends the class leaves through ClassroomLeaving::endClassNow.
void ClassroomEngineEvents::onClassEnded(QuorvaneEngine &, std::uint64_t)
{
    ClassroomSession &session = controller_.session();
    if (session.role != Role::participant || session.hasLeft)
        return;
    quorvaneDebugLog(QStringLiteral("classEnded: 主持人已结束课堂,参会者端同步退出教室"));
    const ClassroomLaunch &launch = controller_.launch();
    // Either sign is enough: with participantCanRate false and a participantId present the rating
    // still appears. It is skipped only when both are missing.
    const bool mayRate = launch.participantCanRate || !launch.participantId.isEmpty();
    // Set before the leave, so that a second end signal returns at the check above and a later
    // host-away signal is only logged.
    session.hasLeft = true;
    controller_.dismissEndChoiceDialog();
    controller_.performLeaveClassroomNow();
    if (!mayRate) {
        quorvaneDebugLog(
            QStringLiteral("classEnded: 服务端判定本端不可评(canRate=false / 无 participantId),不弹课后评价"));
        return;
    }
    // The rating takes whole seconds, and the division drops the rest: 12345 ms becomes 12.
    controller_.presentClassRating(controller_.clock().nowMs() / 1000);
}

// The class goes on, so hasLeft stays unset and the participant remains in the room; a later
// class-ended signal still works.
void ClassroomEngineEvents::onHostAway(QuorvaneEngine &, std::uint64_t uid)
{
    ClassroomSession &session = controller_.session();
    if (session.role == Role::participant && !session.hasLeft) {
        quorvaneDebugLog(QStringLiteral("hostAway: 收到 from=%1 → 主持人暂时离开,停留教室等待(课程未结束)").arg(uid));
        controller_.leaving().showHostAwayNotice();
        return;
    }
    quorvaneDebugLog(QStringLiteral("hostAway: 收到 from=%1 但忽略(role=").arg(uid) + roleText() +
                     QStringLiteral(" hasLeft=") + QLatin1String(session.hasLeft ? "true" : "false") +
                     QLatin1Char(')'));
}

void ClassroomEngineEvents::onNetworkQuality(QuorvaneEngine &, std::uint64_t uid, NetworkQuality tx, NetworkQuality)
{
    controller_.networkQuality().onQuality(uid, tx);
}

// The list replaces the previous one. If uids 3 and 5 were speaking and the next report holds only
// 5, then 3 stops speaking but keeps its last-spoke time until it leaves. All uids in one report
// share one timestamp.
void ClassroomEngineEvents::onSpeakingChanged(QuorvaneEngine &, const std::vector<std::uint64_t> &uids)
{
    ClassroomSession &session = controller_.session();
    const std::int64_t now = controller_.clock().nowMs();
    for (const std::uint64_t uid : uids)
        session.lastSpokeAtMs[uid] = now;
    session.speakingUids = std::set<std::uint64_t>(uids.begin(), uids.end());
    controller_.refreshSpeakingIndicators();
}

// An empty value means the state is not known, so the entry is removed. That differs from false,
// which is stored as a microphone that is not muted.
void ClassroomEngineEvents::onRemoteMicStateChanged(QuorvaneEngine &, std::uint64_t uid, std::optional<bool> muted)
{
    ClassroomSession &session = controller_.session();
    if (muted)
        session.remoteMicMuted[uid] = *muted;
    else
        session.remoteMicMuted.erase(uid);
}
