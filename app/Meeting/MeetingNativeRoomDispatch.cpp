/*
 * Carries room messages from raw bytes to changes in the room model. A message is decoded, its
 * sender is checked against its type, repeats are dropped, and one table then picks the handler.
 * Envelopes and plain JSON share one de-duplication window, so a payload that arrives by both
 * routes acts once if its key is the same. Handlers write the model's state, raise notices and
 * drive the engine. Engine answers come back through callbacks, and those that touch the model
 * hold a weak reference and test it first.
 */
#include "app/Meeting/MeetingNativeRoomDispatch.h"

#include "app/Meeting/MeetingNativeRoomModel.h"
#include "platform/base/Executor.h"
#include "sdk/RoomSignaling.h"

#include <cmath>

using Json = qv::json::Json;
using Model = qv::WeakRef<MeetingNativeRoomModel>;
using MeetingNative::Members;

namespace {

// These names are needed by both the sender rule and the dispatch table, so shared constants keep
// the two in step.
const QString kChat = QStringLiteral("chat");
const QString kTranscript = QStringLiteral("transcript");
const QString kState = QStringLiteral("state");

} // namespace

MeetingNativeRoomDispatch::MeetingNativeRoomDispatch(MeetingNativeRoomModel &model)
    : model_(model)
{}

QString MeetingNativeRoomDispatch::localUid() const
{
    return QString::number(model_.join_.uid);
}

bool MeetingNativeRoomDispatch::mayCome(const QString &type, const QString &sender)
{
    if (sender.isEmpty() || type == kChat)
        return true;
    // For example, "transcript" from "asr-1" passes, while "mic-policy" from the same sender is
    // refused, as is "state" from an ordinary participant.
    return (type == kTranscript || type == kState) && sender.startsWith(QLatin1String("asr-"));
}

void MeetingNativeRoomDispatch::handleData(const QString &topic, const QByteArray &data, const QString &sender)
{
    const auto &deduplicated = MeetingNativeRoomModel::signalingEvents();
    const std::int64_t now = model_.services_.clock.nowMs();
    if (topic == RoomSignaling::topic) {
        const auto envelope = RoomSignaling::decode(std::optional<QByteArray>(data));
        // Only the de-duplicated types travel in envelopes; a forged copy spends no key.
        if (!envelope || !deduplicated.contains(envelope->event) || !mayCome(envelope->event, sender))
            return;
        if (seen_.accept(RoomSignaling::payloadKey(envelope->data), now))
            dispatch(envelope->event, Json(envelope->data));
        // A message on the signaling topic ends here even when it was a repeat; it is not tried
        // again as plain JSON.
        return;
    }
    const auto object = qv::json::parse(data);
    if (!object || !object->is_object())
        return;
    const QString type = MeetingNative::text(MeetingNative::member(*object, "type"));
    if (!mayCome(type, sender))
        return;
    // Types outside the set, such as "member-action" and "state", have no key, so two identical
    // mute orders both act. The sender test has to come before this one: a refused message must
    // not use up the key of the real one.
    if (deduplicated.contains(type) && !seen_.accept(RoomSignaling::payloadKey(RoomSignaling::Data(*object)), now))
        return;
    dispatch(type, *object);
}

// Expects a message that has passed the sender and repeat checks of handleData. A type that
// matches no branch changes nothing and does not notify.
void MeetingNativeRoomDispatch::dispatch(const QString &type, const Json &object)
{
    if (type == kChat) {
        model_.chat_.handleChatPayload(object);
    } else if (type == kTranscript) {
        model_.chat_.handleTranscriptPayload(object);
    } else if (type == QLatin1String("video-policy")) {
        const auto policy = MeetingNative::VideoPolicy::parse(object);
        // Standby needs all three flags, so a later policy with any of them off also takes the
        // participant out of standby.
        model_.clock_.localStandby_ = policy.enabled && policy.gate && policy.standby;
    } else if (type == QLatin1String("mic-policy")) {
        handleMicSignal(object);
    } else if (type == QLatin1String("role-policy")) {
        model_.roster_.applyRole(MeetingNative::RolePolicy::parse(object));
    } else if (type == QLatin1String("member-action")) {
        handleMemberAction(object);
    } else if (type == QLatin1String("screen-interrupt")) {
        handleScreenInterrupt(object);
    } else if (type == QLatin1String("meeting-extended")) {
        handleMeetingExtended(object);
    } else if (type == kState) {
        // A missing or non-Boolean "asr" keeps the last known state; the window is notified either
        // way.
        if (const auto &asr = MeetingNative::member(object, "asr"); asr.is_boolean())
            model_.asrOn_ = asr.get<bool>();
        model_.notify();
    }
}

void MeetingNativeRoomDispatch::handleMicSignal(const Json &object)
{
    const Members m {object};
    if (m.text("type") != QLatin1String("mic-policy"))
        return;
    // The lock applies to the whole room, so it is taken whatever the action or target is. A
    // message without a Boolean here leaves it unchanged.
    if (m["locked"].is_boolean())
        model_.micLocked_ = m["locked"].get<bool>();
    const QString action = m.text("action");
    // The target is compared as decimal text: uid 42 matches "42".
    const bool forMe = m.text("target") == localUid();
    if (action == QLatin1String("allow") && forMe) {
        model_.showNotice(QStringLiteral("主持人/管理员已给你开麦"));
        model_.notify();
        // Before the join is complete a grant gives only the notice, because the microphone
        // belongs to the join sequence until then.
        if (model_.joined_)
            enableMicAfterGrant(0);
    } else if (action == QLatin1String("revoke") && forMe) {
        model_.showNotice(QStringLiteral("主持人/管理员已收回你的麦克风"));
        model_.notify();
        if (model_.micActive_)
            disableMic();
    } else if (action == QLatin1String("mute_all") && !model_.roster_.isManager()) {
        // Managers are exempt from the room-wide actions and keep their microphone as it is.
        model_.showNotice(QStringLiteral("主持人已全员禁麦,等待主持人点名开麦"));
        model_.notify();
        if (model_.micActive_)
            disableMic();
    } else if (action == QLatin1String("open_all") && !model_.roster_.isManager()) {
        // Opening the room turns no microphone on; members do that themselves.
        model_.showNotice(QStringLiteral("主持人已恢复全员开麦"));
        model_.notify();
    }
    // Runs for every action, also one aimed at somebody else.
    model_.engine_->refreshMicPermission(true);
    model_.notify();
}

void MeetingNativeRoomDispatch::disableMic()
{
    model_.engine_->setMicrophone(false, [model = Model(&model_)](qv::Result<bool> on) {
        if (!model)
            return;
        // The flag follows the engine's answer rather than the request, and an error counts as
        // off.
        model->micActive_ = on.ok() && on.value();
        model->notify();
    });
}

// Polls for the permission, which may reach the engine later than the grant message. With nine
// checks 250 ms apart, attempts run from 0 to 8 and the last comes about 2 seconds after the
// first.
void MeetingNativeRoomDispatch::enableMicAfterGrant(int attempt)
{
    if (!model_.engine_->refreshMicPermission(false)) {
        model_.services_.scheduler.after(grantInterval, qv::mainExecutor(), [model = Model(&model_), attempt] {
            // After attempt 8, next is 9 and the polling ends. The joined test is repeated because
            // the participant may have left during the wait.
            const int next = attempt + 1;
            if (model && next < grantChecks && model->joined_)
                model->dispatch_.enableMicAfterGrant(next);
        });
        return;
    }
    model_.engine_->setMicrophone(true, [model = Model(&model_)](qv::Result<bool> on) {
        if (!model)
            return;
        if (on.ok()) {
            // A successful call still carries the resulting state, so the flag takes that value
            // instead of assuming true.
            model->micActive_ = on.value();
            model->notify();
            return;
        }
        model->showNotice(QStringLiteral("开麦失败,请重试"));
        model->notify();
        model->reportFailure(ErrorCategory::media, QStringLiteral("授权后开麦失败:") + on.error().message, on.error(),
                             {{"op", "mic_after_grant"}});
        model->notify();
    });
}

// The server sends a member action to its member alone, so whatever "target" says, it is ours;
// that only the server sends it is the sender rule of handleData.
void MeetingNativeRoomDispatch::handleMemberAction(const Json &object)
{
    const Members m {object};
    const QString action = m.text("action");
    if (action == QLatin1String("removed")) {
        model_.finish(m.text("text", QStringLiteral("你已被移出会议")));
    } else if (action == QLatin1String("stop-share")) {
        model_.share_.stopShareForHost();
    } else if (action == QLatin1String("renamed")) {
        const QString name = m.text("name");
        // Only the notice is made here, and not for a rename of one's own. The stored display name
        // follows the participant list in the model's handleParticipants.
        if (!name.isEmpty() && m.text("by") != localUid()) {
            model_.showNotice(QStringLiteral("成员名已改为「") + name + QStringLiteral("」"));
            model_.notify();
        }
    } else if (action == QLatin1String("unmute-request")) {
        // Stored before the callback runs, so that the callback finds the request in the model. A
        // newer request replaces an unanswered one.
        model_.unmuteRequest_ =
            MeetingNative::UnmuteRequest {m.text("requestId"), m.text("byName", QStringLiteral("主持人"))};
        if (model_.onUnmuteRequest)
            model_.onUnmuteRequest();
    } else if (action == QLatin1String("unmute-accepted")) {
        model_.showNotice(QStringLiteral("对方已同意解除静音"));
    } else if (action == QLatin1String("unmute-declined")) {
        model_.showNotice(QStringLiteral("对方拒绝解除静音"));
    } else if (action == QLatin1String("mute-mic")) {
        model_.showNotice(QStringLiteral("你已被主持人静音"));
        model_.notify();
        if (model_.micActive_) {
            // Cleared before the engine answers, unlike in disableMic, so the next notify already
            // shows the microphone as off.
            model_.micActive_ = false;
            model_.engine_->setMicrophone(false, [](qv::Result<bool>) {});
        }
    } else if (action == QLatin1String("camera-off")) {
        model_.showNotice(QStringLiteral("你已被主持人关闭摄像头"));
        model_.notify();
        if (model_.cameraActive_) {
            // The local state drops at once, but the others learn of it through the metadata only
            // after the engine has answered.
            model_.cameraActive_ = false;
            model_.localVideoRendering_ = false;
            model_.engine_->setCamera(false, [model = Model(&model_)](qv::Result<void>) {
                if (model)
                    model->engine_->publishLocalMetadata(model->roster_.localRole(), false, false, 0);
            });
        }
    } else if (action == QLatin1String("camera-on")) {
        model_.showNotice(QStringLiteral("你已被主持人打开摄像头"));
        model_.notify();
        if (!model_.cameraActive_)
            cameraOnByHost();
    } else if (action == QLatin1String("role-changed") || action == QLatin1String("became-host") ||
               action == QLatin1String("reclaimed-host")) {
        model_.showNotice(m.text("text"));
        model_.notify();
        // The new role is fetched from the server, not read from the message, and the fetch is
        // posted so that it starts after this handler has returned.
        qv::mainExecutor().post([model = Model(&model_)] {
            if (model)
                model->refreshRolePolicy();
        });
    }
    model_.notify();
}

void MeetingNativeRoomDispatch::cameraOnByHost()
{
    model_.engine_->setCamera(true, [model = Model(&model_)](qv::Result<void> on) {
        if (!model)
            return;
        if (!on.ok()) {
            model->showNotice(QStringLiteral("摄像头打开失败,请重试"));
            model->notify();
            model->reportFailure(ErrorCategory::media,
                                 QStringLiteral("主持人开启摄像头后本端打开失败:") + on.error().message, on.error(),
                                 {{"op", "camera_on"}});
            return;
        }
        // The camera state is set only on success, and the start time before publishing, because
        // the metadata carries it.
        model->cameraActive_ = true;
        model->cameraOnAt_ = model->services_.clock.nowMs();
        model->engine_->publishLocalMetadata(model->roster_.localRole(), true, false, model->cameraOnAt_);
        if (model->clock_.demandSupported() && model->joined_)
            model->clock_.requestVisibilityReport(std::chrono::milliseconds(0));
        model->notify();
    });
}

void MeetingNativeRoomDispatch::handleScreenInterrupt(const Json &object)
{
    // An interrupt that names this participant is ignored, so that taking over the screen does not
    // stop one's own new share.
    if (model_.localSharing_ && Members {object}.text("by") != localUid())
        model_.stopShareForInterrupt();
}

void MeetingNativeRoomDispatch::handleMeetingExtended(const Json &object)
{
    const Members m {object};
    const QString by = m.text("by");
    // A message without "by" counts as somebody else's and may therefore show the notice.
    const bool own = !by.isEmpty() && by == localUid();
    const std::int64_t endAt = m.int64("endAt");
    // Without a positive end time nothing is changed, not even the server time.
    if (endAt <= 0)
        return;
    auto &info = model_.join_.info;
    const std::int64_t oldEnd = info.endAt;
    info.endAt = endAt;
    info.extendedMinutes = m.int64("extendedMinutes");
    if (const std::int64_t serverTime = m.int64("serverTime"); serverTime > 0) {
        info.serverTime = serverTime;
        // Server time is in seconds and the local clock in milliseconds: server 1000 against local
        // 999400 gives an offset of 600 ms.
        model_.clock_.serverOffsetMs_ = serverTime * 1000 - model_.services_.clock.nowMs();
    }
    // The old end was kept for this test: a message that repeats the known end shows no notice.
    // One's own extension is announced by extendMeeting instead.
    if (oldEnd < endAt && !own && !model_.leaving_) {
        const QString byRole = m.text("byRole");
        // A role other than admin or host leaves the title empty, and the notice then gives only
        // the new end time.
        const QString title = byRole == QLatin1String("admin")  ? QStringLiteral("管理员")
                              : byRole == QLatin1String("host") ? QStringLiteral("主持人")
                                                                : QString();
        const QString time = MeetingNativeApi::timeText(endAt);
        const std::int64_t minutes = m.int64("minutes") > 0 ? m.int64("minutes") : 10;
        model_.showNotice(title.isEmpty()
                              ? QStringLiteral("会议已延时,新的结束时间 ") + time
                              : title + QStringLiteral("已延长会议 %1 分钟,新的结束时间 ").arg(minutes) + time);
        model_.notify();
    }
    // The marks and the due reminder belong to the previous end time, so they are cleared to let
    // the new one be tracked afresh.
    model_.clock_.endMarks_ = {};
    model_.clock_.endReminderDue_ = false;
    model_.notify();
}
