/*
 * Carries out the user's actions in a joined room: microphone, camera and hand through the media
 * engine, policies and member actions through the meeting API. Each action starts an asynchronous
 * call, and its callback updates the model, shows a notice where one is due and notifies. The
 * callbacks hold a weak reference to the model, never this object, and test it first, because the
 * model may be gone when the answer comes. Renaming another member and answering an unmute request
 * both go through memberAction, which handles their failures.
 */
#include "app/Meeting/MeetingNativeRoomControls.h"

#include "app/Meeting/MeetingNativeRoomModel.h"
#include "livekit/LocalParticipant.h"
#include "platform/base/Executor.h"
#include "platform/base/Text.h"

using Json = qv::json::Json;
using Model = qv::WeakRef<MeetingNativeRoomModel>;
template <class T> using ApiResult = MeetingNativeApi::Result<T>;

namespace {

const QString kMicLocked = QStringLiteral("主持人已全员禁麦,等待主持人点名开麦");

} // namespace

MeetingNativeRoomControls::MeetingNativeRoomControls(MeetingNativeRoomModel &model)
    : model_(model)
{}

void MeetingNativeRoomControls::toggleMic()
{
    const bool want = !model_.micActive_;
    if (want) {
        // Only switching on needs permission; muting skips this check. The roster's entry for this
        // client decides when there is one, otherwise both the engine and the join's answer must
        // allow speaking.
        const auto self = model_.roster_.selfSnapshot();
        const bool maySpeak = self ? self->canPublishMic : model_.engine_->canPublishMic() && model_.join_.micCanSpeak;
        if (!maySpeak) {
            model_.showNotice(kMicLocked);
            model_.notify();
            return;
        }
    }
    model_.engine_->setMicrophone(want, [model = Model(&model_), want](qv::Result<bool> on) {
        if (!model)
            return;
        if (!on.ok()) {
            model->showNotice(QStringLiteral("麦克风操作失败,请重试"));
            model->notify();
            model->reportFailure(ErrorCategory::media, QStringLiteral("麦克风操作失败:") + on.error().message,
                                 on.error(), {{"op", "toggle_mic"}, {"want", want}});
            return;
        }
        // Takes the state the engine reports, not the one asked for: a successful call can still
        // leave the microphone off, which is shown as the lock notice.
        model->micActive_ = on.value();
        if (want && !on.value()) {
            model->showNotice(kMicLocked);
            model->notify();
        }
        model->notify();
    });
}

void MeetingNativeRoomControls::toggleCamera()
{
    // cameraActive_ changes only in the callback below, so a second press before it runs asks for
    // the same state again instead of the opposite one.
    const bool want = !model_.cameraActive_;
    model_.engine_->setCamera(want, [model = Model(&model_), want](qv::Result<void> done) {
        if (!model)
            return;
        if (!done.ok()) {
            model->showNotice(QStringLiteral("摄像头操作失败,请重试"));
            model->notify();
            model->reportFailure(ErrorCategory::media, QStringLiteral("摄像头操作失败:") + done.error().message,
                                 done.error(), {{"op", "toggle_camera"}, {"want", want}});
            return;
        }
        model->cameraActive_ = want;
        if (want) {
            // Set before publishLocalMetadata, which sends this time along; 0 stands for a camera
            // that is off.
            model->cameraOnAt_ = model->services_.clock.nowMs();
        } else {
            model->cameraOnAt_ = 0;
            model->localVideoRendering_ = false;
        }
        model->engine_->publishLocalMetadata(model->roster_.localRole(), want, false, model->cameraOnAt_);
        // The camera has just changed, so a report is requested without delay instead of waiting
        // for the periodic one.
        if (model->clock_.demandSupported() && model->joined_)
            model->clock_.requestVisibilityReport(std::chrono::milliseconds(0));
        model->notify();
    });
}

void MeetingNativeRoomControls::switchCamera()
{
    model_.engine_->switchCamera([model = Model(&model_)] {
        if (!model)
            return;
        // Asked anew after each switch, so the flag follows the cameras present now. The callback
        // carries no result, hence no failure notice.
        model->canSwitchCamera_ = MeetingNativeLiveKitEngine::hasMultipleCameras();
        model->notify();
    });
}

void MeetingNativeRoomControls::toggleHand()
{
    const auto self = model_.roster_.selfSnapshot();
    // No raised flag is kept here: the roster's snapshot is the source, and without an entry for
    // this client the hand counts as down, so the call raises it.
    const bool raised = self && self->handRaised();
    model_.engine_->setHand(!raised, [model = Model(&model_)](qv::Result<void> done) {
        if (!model)
            return;
        if (!done.ok())
            model->showNotice(QStringLiteral("举手失败,请重试"));
        model->notify();
    });
}

void MeetingNativeRoomControls::sendMicPolicy(const char *action, QString done)
{
    model_.backends_.api.sendMicPolicy(
        model_.join_.info.meetingNo, model_.join_.token, QString::fromLatin1(action),
        [model = Model(&model_), done](const ApiResult<Json> &answer) {
            if (!model)
                return;
            if (answer.ok()) {
                // The lock follows the server's answer, not the action sent, and stays as it was
                // when the call fails.
                model->micLocked_ = MeetingNative::MicPolicy::parse(answer.value()).locked;
                model->showNotice(done);
            } else {
                model->showNotice(answer.error().failureText(QStringLiteral("麦克风设置失败,请重试")));
            }
            model->notify();
        });
}

void MeetingNativeRoomControls::muteAll()
{
    sendMicPolicy("mute_all", QStringLiteral("已全员禁麦;在成员列表点名可开麦"));
}

void MeetingNativeRoomControls::openAll()
{
    sendMicPolicy("open_all", QStringLiteral("已恢复全员开麦"));
}

void MeetingNativeRoomControls::answerUnmuteRequest(const char *action)
{
    if (!model_.unmuteRequest_)
        return;
    // The id is copied first because reset() destroys the request holding it. Clearing the request
    // before sending means a second press, or a decline after an accept, stops at the guard above,
    // so one request gets one answer.
    const QString requestId = model_.unmuteRequest_->requestId;
    model_.unmuteRequest_.reset();
    memberAction(QString::fromLatin1(action), std::nullopt, QString(), requestId);
    model_.notify();
}

void MeetingNativeRoomControls::acceptUnmuteRequest()
{
    // Only sends the answer; nothing here switches the microphone on.
    answerUnmuteRequest("unmute_accept");
}

void MeetingNativeRoomControls::declineUnmuteRequest()
{
    answerUnmuteRequest("unmute_decline");
}

void MeetingNativeRoomControls::setMediaPolicy(std::optional<bool> recording, std::optional<bool> captions,
                                               std::optional<bool> allowMultiDevice)
{
    model_.backends_.api.sendMediaPolicy(
        model_.join_.info.meetingNo, model_.join_.token, recording, captions, allowMultiDevice,
        [model = Model(&model_), recording, captions, allowMultiDevice](const ApiResult<Json> &answer) {
            if (!model)
                return;
            if (answer.ok()) {
                // An absent option means "leave as is", both in the call and here. After a
                // successful call with recording false and the other two absent, recording_
                // becomes false and the others keep their values. The answer's body is not read,
                // and a failure changes none of them.
                model->recording_ = recording.value_or(model->recording_);
                model->captions_ = captions.value_or(model->captions_);
                model->allowMultiDevice_ = allowMultiDevice.value_or(model->allowMultiDevice_);
                model->showNotice(QStringLiteral("会议设置已更新"));
            } else {
                model->showNotice(answer.error().failureText(QStringLiteral("设置失败,请重试")));
            }
            model->notify();
        });
}

void MeetingNativeRoomControls::memberAction(const QString &action,
                                             const std::optional<MeetingNativeParticipant> &target, const QString &name,
                                             const QString &requestId)
{
    model_.backends_.api.sendMemberAction(
        model_.join_.info.meetingNo, model_.join_.token, action, target ? target->identity : QString(), name, requestId,
        [model = Model(&model_), action](const ApiResult<Json> &answer) {
            // Success is silent: no notice and no notify, so a caller that changed the model
            // itself must notify, as answerUnmuteRequest does.
            if (!model || answer.ok())
                return;
            model->showNotice(answer.error().failureText(QStringLiteral("操作失败,请稍后重试")));
            model->notify();
            model->reportFailure(ErrorCategory::network,
                                 QStringLiteral("成员操作失败(action=%1):").arg(action) + answer.error().messageText(),
                                 answer.error(), {{"op", "member_action"}, {"action", action.toStdString()}});
        });
}

void MeetingNativeRoomControls::rename(const MeetingNativeParticipant &member, const QString &name)
{
    // Trimming first keeps outer spaces from using up the length limit, and a name of spaces alone
    // is dropped without a notice. Clipping counts graphemes, so a combined character or emoji is
    // not cut in half.
    const QString trimmed = MeetingNative::fullTrimmed(name);
    if (trimmed.isEmpty())
        return;
    memberAction(QStringLiteral("rename"), member, qv::text::clipGraphemes(trimmed, maxRename), QString());
}

void MeetingNativeRoomControls::renameSelf(const QString &name)
{
    const QString trimmed = MeetingNative::fullTrimmed(name);
    if (trimmed.isEmpty())
        return;
    const QString newName = qv::text::clipGraphemes(trimmed, maxRename);
    model_.displayName_ = newName;
    // The last step of both paths below. Without an account token there is no profile to update,
    // so the rename ends with its notice.
    const auto saveToAccount = [model = Model(&model_), newName] {
        if (!model)
            return;
        if (model->authToken_.isEmpty()) {
            model->showNotice(QStringLiteral("名字已更新"));
            model->notify();
            return;
        }
        model->backends_.api.updateProfile(
            model->authToken_, newName, [model](const ApiResult<MeetingNative::User> &saved) {
                if (!model)
                    return;
                // The room name is not rolled back when saving to the account fails; the notice
                // tells the two results apart.
                model->showNotice(saved.ok() ? QStringLiteral("名字已更新(全局生效)")
                                             : QStringLiteral("会议内名字已更新;账号名字保存失败"));
                model->notify();
            });
    };
    // Without a connected room there is no participant to rename, so only the account step
    // remains. It is posted rather than called, so it runs after this method returns, as a
    // callback would.
    const auto &room = model_.engine_->room();
    if (!room || model_.engine_->phase() != MeetingNativeLiveKitEngine::Phase::connected)
        return qv::mainExecutor().post(saveToAccount);
    room->localParticipant()->setName(newName, [model = Model(&model_), saveToAccount](qv::Result<void> renamed) {
        if (!model)
            return;
        // A rename refused by the room ends here, so the account keeps its old name.
        if (!renamed.ok()) {
            model->showNotice(QStringLiteral("改名失败,请重试"));
            model->notify();
            return;
        }
        saveToAccount();
    });
}
