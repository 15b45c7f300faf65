/*
 * Runs one participant's stay in a meeting room. Starting connects the engine; the microphone, the
 * camera and the joined work then follow one after another, each begun by the answer to the step
 * before. While in the room, engine events update the roster, the network monitor and the shared
 * screen, and the window is told through one change callback. Leaving sets flags that late answers
 * check, so a join still under way is abandoned. Server and engine callbacks hold weak references,
 * because the model may be destroyed first.
 */
#include "app/Meeting/MeetingNativeRoomModel.h"

#include "app/Diagnostics/ErrorReporter.h"
#include "platform/base/Executor.h"
#include "platform/base/UserDefaults.h"
#include "sdk/ScreenShare/CallAwakeGuard.h"

#include <algorithm>

using Model = qv::WeakRef<MeetingNativeRoomModel>;
using Json = qv::json::Json;

namespace {

const QString kPage = QStringLiteral("meeting_room");
const QString kEnded = QStringLiteral("会议已结束");

// A stored preference of a feature the room allows: anything but a Boolean counts as on.
bool preference(bool allowed, const qv::UserDefaults &defaults, const QString &key)
{
    return allowed && defaults.boolean(key).value_or(true);
}

} // namespace

// The dispatcher uses this set twice: only these types are accepted from envelopes, and only these
// are de-duplicated on either route. A type left out is dropped when it arrives in an envelope.
// The set is built on the first call and lives on, so the reference stays valid.
const QSet<QString> &MeetingNativeRoomModel::signalingEvents()
{
    static const QSet<QString> types {QStringLiteral("chat"),
                                      QStringLiteral("transcript"),
                                      QStringLiteral("screen-interrupt"),
                                      QStringLiteral("meeting-extended"),
                                      QStringLiteral("role-policy"),
                                      QStringLiteral("mic-policy")};
    return types;
}

// Only prepares the state; nothing connects before start. The later initialisers read join_
// because join has been moved from by then, so join_ has to stay declared ahead of the members
// that are set from it.
MeetingNativeRoomModel::MeetingNativeRoomModel(qv::Services services, Backends backends, MeetingNative::JoinData join,
                                               const QString &authToken, QString displayName,
                                               MeetingNativeVirtualBackground virtualBackground, bool micOn, bool camOn)
    : services_(services)
    , backends_(backends)
    , join_(std::move(join))
    , authToken_(authToken.trimmed())
    , engine_(std::make_unique<MeetingNativeLiveKitEngine>(services.clock))
    , danmaku_(services.scheduler)
    , virtualBackground_(virtualBackground)
    , micOnAtJoin_(micOn)
    , camOnAtJoin_(camOn)
    , displayName_(std::move(displayName))
    , micLocked_(join_.micLocked)
    , recording_(join_.recording)
    , captions_(join_.captions)
    , danmakuOn_(preference(join_.capabilities.danmaku, backends.defaults, danmakuDefaultsKey))
    , subtitlesOn_(preference(join_.capabilities.subtitles, backends.defaults, subtitlesDefaultsKey))
{
    roster_.rolePolicy_ = join_.rolePolicy;
    clock_.learnServerTime(join_.info.serverTime);
    danmaku_.onChange = [model = Model(this)] {
        if (model)
            model->notify();
    };
    // Connected here, before start can run, so that no engine event of the join is missed.
    wireEngine();
}

MeetingNativeRoomModel::~MeetingNativeRoomModel() = default;

void MeetingNativeRoomModel::wireEngine()
{
    const Model model(this);
    auto &e = *engine_;
    e.onPhase = [model](MeetingNativeLiveKitEngine::Phase phase) {
        if (model)
            model->handleEnginePhase(phase);
    };
    e.onParticipants = [model](const std::vector<MeetingNativeParticipant> &list) {
        if (model)
            model->handleParticipants(list);
    };
    e.onParticipantJoined = [model](const QString &name) {
        // Arrivals are shown only while danmaku is on; they are not kept for later.
        if (model && model->danmakuOn_)
            model->danmaku_.push(name, QStringLiteral("加入了会议"), false, true, model->services_.clock.nowMs());
    };
    e.onData = [model](const QString &topic, const QByteArray &payload, const QString &sender) {
        if (model)
            model->dispatch_.handleData(topic, payload, sender);
    };
    e.onSpeakers = [model](const QStringList &identities) {
        if (model)
            model->handleSpeakers(identities);
    };
    e.onLocalQuality = [model](bool poor) {
        if (model)
            model->handleLocalQuality(poor);
    };
    e.onLocalCameraTrack = [model](const std::shared_ptr<livekit::LocalVideoTrack> &track) {
        if (!model)
            return;
        model->localCameraTrack_ = track;
        // Losing the track ends the local picture, but a new track does not by itself mark it as
        // rendering.
        if (!track)
            model->localVideoRendering_ = false;
        model->notify();
    };
    e.onError = [model](const QString &message) {
        if (model)
            model->handleEngineError(message);
    };
    e.onScreenSourceFrame = [model](const std::optional<QRect> &frame) {
        if (model && model->onShareSourceFrame)
            model->onShareSourceFrame(frame);
    };
    e.onScreenShareEnded = [model](const QString &reason) {
        // With no share marked as running there is nothing to stop or announce.
        if (!model || !model->localSharing_)
            return;
        model->share_.stopShare();
        model->showNotice(reason);
        model->notify();
    };
    e.onForcedDisconnect = [model](MeetingNative::ForcedDisconnect reason) {
        if (!model)
            return;
        // Each reason ends the stay through finish, so if a leave is already under way its own
        // message stands.
        switch (reason) {
        case MeetingNative::ForcedDisconnect::removedByHost:
            return model->finish(QStringLiteral("你已被移出会议"));
        case MeetingNative::ForcedDisconnect::roomDeleted:
            return model->finish(kEnded);
        case MeetingNative::ForcedDisconnect::duplicateIdentity:
            return model->finish(QStringLiteral("你已在其他设备加入会议"));
        }
    };
}

void MeetingNativeRoomModel::handleEnginePhase(MeetingNativeLiveKitEngine::Phase phase)
{
    using Phase = MeetingNativeLiveKitEngine::Phase;
    switch (phase) {
    case Phase::idle:
        connectionText_ = QStringLiteral("未连接");
        break;
    case Phase::connecting:
        connectionText_ = QStringLiteral("连接中…");
        break;
    case Phase::connected:
        connectionText_ = QStringLiteral("已连接");
        // Quality timings from before the connection changed must not count towards a warning on
        // the new one.
        clock_.resetNetwork();
        // A reconnection: the join runs its own refresh.
        if (joined_)
            qv::mainExecutor().post([model = Model(this)] {
                // The role is asked for only after the bot requests have been answered. The model
                // is tested again in the inner callback because it may go away between the two.
                if (model)
                    model->ensureBots([model] {
                        if (model)
                            model->refreshRolePolicy();
                    });
            });
        break;
    case Phase::reconnecting:
        connectionText_ = QStringLiteral("重连中…");
        clock_.resetNetwork();
        // The speaker list described the lost connection, and clearing it keeps anybody from
        // staying marked as speaking.
        roster_.speakers_.clear();
        break;
    case Phase::disconnected:
        connectionText_ = QStringLiteral("连接已断开");
        clock_.resetNetwork();
        roster_.speakers_.clear();
        // A disconnect that follows from leaving is expected and gets no network notice.
        if (joined_ && !leaving_)
            showNotice(QStringLiteral("连接已断开,请检查网络"));
        break;
    }
    notify();
}

void MeetingNativeRoomModel::handleParticipants(const std::vector<MeetingNativeParticipant> &list)
{
    // The list is a full snapshot and replaces the previous one.
    roster_.participants_ = list;
    const auto local = std::find_if(list.begin(), list.end(), [](const auto &p) { return p.isLocal; });
    // This is how a rename reaches the local name; an empty name in the list keeps the current
    // one.
    if (local != list.end() && !local->name.isEmpty() && local->name != displayName_)
        displayName_ = local->name;
    // The first remote participant with a screen track is taken as the sharer; one's own share is
    // left out.
    const auto sharer =
        std::find_if(list.begin(), list.end(), [](const auto &p) { return !p.isLocal && p.screenTrack; });
    if (sharer != list.end()) {
        // The videos are expanded again only for a new sharer, so a strip the user has collapsed
        // stays so through later list updates.
        if (activeScreenIdentity_ != sharer->identity) {
            activeScreenIdentity_ = sharer->identity;
            shareVideosExpanded_ = true;
        }
        // Name and track are refreshed on each list, since either can change while the sharer
        // stays the same.
        activeScreenName_ = roster_.displayName(*sharer);
        activeScreenTrack_ = sharer->screenTrack;
    } else {
        activeScreenIdentity_.reset();
        activeScreenTrack_.reset();
        activeScreenName_.clear();
    }
    afterRosterChange();
}

void MeetingNativeRoomModel::handleSpeakers(const QStringList &identities)
{
    const std::int64_t now = services_.clock.nowMs();
    // Times are only added or moved forward here, so those who have fallen silent keep the time
    // they last spoke.
    for (const QString &identity : identities)
        roster_.lastSpokeAt_[identity] = now;
    roster_.speakers_ = QSet<QString>(identities.begin(), identities.end());
    afterRosterChange();
}

void MeetingNativeRoomModel::afterRosterChange()
{
    // The subscription sync has to stay first in this condition: it must run on each roster
    // change, even when no report can be sent, and the operators after it would otherwise skip it.
    if (roster_.syncVisibleVideoSubscriptions() && clock_.demandSupported_ && joined_)
        clock_.requestVisibilityReport(std::chrono::milliseconds(0));
    notify();
}

void MeetingNativeRoomModel::handleLocalQuality(bool poor)
{
    const std::int64_t now = services_.clock.nowMs();
    auto &monitor = clock_.networkMonitor_;
    if (poor) {
        monitor.goodSinceMs.reset();
        // Only the first poor report sets the start: reports at 1000, 2000 and 3000 ms leave it at
        // 1000, so the poor spell is measured in full.
        if (!monitor.badSinceMs)
            monitor.badSinceMs = now;
    } else {
        monitor.badSinceMs.reset();
        // Recovery is timed only while a warning is showing; without one there is nothing to take
        // down.
        if (!monitor.isWarningVisible)
            monitor.goodSinceMs.reset();
        else if (!monitor.goodSinceMs)
            monitor.goodSinceMs = now;
    }
    // The banner follows the monitor on the clock's next tick.
    monitor.tick(now);
}

void MeetingNativeRoomModel::handleEngineError(const QString &message)
{
    showNotice(message);
    notify();
    Json context = failureContext(Json::object());
    context["joined"] = joined_;
    backends_.reporter.report(ErrorCategory::media, message, QStringLiteral("MeetingMediaError"), kPage, context);
}

void MeetingNativeRoomModel::start()
{
    // A model that was finished or dismissed before it started must not connect.
    if (closed_ || leaving_)
        return;
    // Without usable media credentials the room goes straight to its end card and no connection is
    // tried.
    if (!join_.livekit || !join_.livekit->isUsable()) {
        finish(QStringLiteral("当前会议未开启音视频服务"));
        return;
    }
    engine_->connect(join_.livekit->url, join_.livekit->token, [model = Model(this)](qv::Result<void> result) {
        if (model)
            model->connected(result);
    });
}

void MeetingNativeRoomModel::connected(const qv::Result<void> &result)
{
    // Left or closed while connecting: the leave's own disconnect may be what ended the connect,
    // and the room's end card (or the closed window) stands; a join failure is neither shown nor
    // reported.
    if (closed_ || leaving_) {
        // A connection that succeeded after the leave would otherwise stay open, since dismiss
        // disconnects only a joined room.
        if (result.ok())
            engine_->disconnect();
        return;
    }
    if (!result.ok())
        return failJoin(result.error());
    // From here the participant counts as present, so leaving during the microphone or camera step
    // already withdraws the presence.
    joined_ = true;
    phase_ = Phase::inRoom;
    connectionText_ = QStringLiteral("已连接");
    canSwitchCamera_ = MeetingNativeLiveKitEngine::hasMultipleCameras();
    // The speaking permission, the camera-off metadata and the virtual background are handed over
    // before the devices are switched on, so each is set by the time its device starts.
    engine_->refreshMicPermission(join_.micCanSpeak);
    engine_->publishLocalMetadata(roster_.localRole(), false, false, 0);
    engine_->setVirtualBackground(virtualBackground_);
    switchMicrophoneOn();
}

void MeetingNativeRoomModel::switchMicrophoneOn()
{
    // A device the user did not ask for is skipped, and the chain goes on at once.
    if (!micOnAtJoin_)
        return switchCameraOn();
    engine_->setMicrophone(true, [model = Model(this)](qv::Result<bool> on) {
        if (!model)
            return;
        // A failed microphone counts as off and does not stop the join; the camera step follows in
        // either case.
        model->micActive_ = on.ok() && on.value();
        model->switchCameraOn();
    });
}

void MeetingNativeRoomModel::switchCameraOn()
{
    if (!camOnAtJoin_)
        return completeJoin();
    engine_->setCamera(true, [model = Model(this)](qv::Result<void> on) {
        if (!model)
            return;
        // As with the microphone, a failure leaves the participant in the room, here with a
        // notice.
        model->cameraActive_ = on.ok();
        if (on.ok()) {
            model->cameraOnAt_ = model->services_.clock.nowMs();
            model->engine_->publishLocalMetadata(model->roster_.localRole(), true, false, model->cameraOnAt_);
        } else {
            model->showNotice(QStringLiteral("摄像头打开失败,请重试"));
            model->notify();
        }
        model->completeJoin();
    });
}

void MeetingNativeRoomModel::completeJoin()
{
    // The participant may have left while a device was starting. The teardown has then already
    // run, and an awake guard or timers started now would outlast it.
    if (closed_ || leaving_)
        return engine_->disconnect();
    CallAwakeGuard::acquire();
    // Pairs the acquire above with a single release, in finish or dismiss, whichever comes first.
    awakeHeld_ = true;
    clock_.startTimers();
    notify();
    const Model model(this);
    // These three tasks start after this method has returned and do not wait for one another, so a
    // slow answer to one holds up none of the others.
    qv::mainExecutor().post([model] {
        if (model)
            model->loadTranscriptHistory();
    });
    qv::mainExecutor().post([model] {
        if (model)
            model->ensureBots();
    });
    qv::mainExecutor().post([model] {
        if (model)
            model->refreshRolePolicy();
    });
}

// Does not go through finish: the awake guard and the timers are not started until completeJoin,
// so there is nothing to release. The ended phase also keeps a later dismiss from reporting a
// leave for a room that was never entered.
void MeetingNativeRoomModel::failJoin(const qv::Error &error)
{
    phase_ = Phase::ended;
    finalTitle_ = QStringLiteral("无法加入会议");
    finalText_ = QStringLiteral("入会失败:") + error.message;
    joined_ = false;
    notify();
    reportFailure(ErrorCategory::join, finalText_, error);
}

// Asks for the recording first and for transcription after that answer, whatever it was. On every
// path the optional callback runs at the end, also without a token or when the model has gone, so
// a caller can chain further work on it.
void MeetingNativeRoomModel::ensureBots(std::function<void()> done)
{
    const auto finished = [done] {
        if (done)
            done();
    };
    if (join_.token.isEmpty())
        return finished();
    backends_.api.recordingEnsure(join_.info.meetingNo, join_.token,
                                  [model = Model(this), finished](std::optional<bool> recording) {
                                      if (!model)
                                          return finished();
                                      // An answer without a value keeps the last known state.
                                      if (recording)
                                          model->recording_ = *recording;
                                      model->backends_.api.asrEnsure(model->join_.info.meetingNo, model->join_.token,
                                                                     [model, finished](std::optional<bool> asr) {
                                                                         if (model) {
                                                                             if (asr)
                                                                                 model->asrOn_ = *asr;
                                                                             model->notify();
                                                                         }
                                                                         finished();
                                                                     });
                                  });
}

void MeetingNativeRoomModel::refreshRolePolicy(std::function<void()> done)
{
    // Room requests need the join token; without one the caller is still told that the step is
    // over.
    if (join_.token.isEmpty()) {
        if (done)
            done();
        return;
    }
    backends_.api.rolePolicy(
        join_.info.meetingNo, join_.token,
        [model = Model(this), done](const MeetingNativeApi::Result<std::optional<MeetingNative::RolePolicy>> &answer) {
            // A failed or empty answer leaves the present role policy in force.
            if (model && answer.ok() && answer.value())
                model->roster_.applyRole(answer.value());
            if (done)
                done();
        });
}

// Merges the stored transcript into the lines already held, since live lines may have arrived
// before the answer. Lines are matched by message id, and a matched line keeps its text.
void MeetingNativeRoomModel::loadTranscriptHistory(std::function<void()> done)
{
    if (join_.token.isEmpty()) {
        if (done)
            done();
        return;
    }
    backends_.api.transcript(join_.info.meetingNo, join_.token,
                             [model = Model(this), done](
                                 const MeetingNativeApi::Result<std::vector<MeetingNative::TranscriptLine>> &answer) {
                                 if (model && answer.ok()) {
                                     auto &lines = model->transcript_;
                                     for (const auto &line : answer.value()) {
                                         // A line without an id cannot be matched, so it is added
                                         // as it is.
                                         if (line.msgId.isEmpty()) {
                                             lines.push_back(line);
                                             continue;
                                         }
                                         // Recorded for lines already held too, so each stored id
                                         // counts as final.
                                         model->finalizedMsgIds_.insert(line.msgId);
                                         const auto held = std::find_if(lines.begin(), lines.end(), [&](const auto &l) {
                                             return l.msgId == line.msgId;
                                         });
                                         if (held == lines.end()) {
                                             lines.push_back(line);
                                         } else if (line.at > 0 && (held->at <= 0 || held->at > line.at)) {
                                             // The earliest known time wins: held at 120 and
                                             // stored at 100 becomes 100, and a held line without
                                             // a time takes the stored one. A stored time of 0
                                             // changes nothing. The text form moves along so that
                                             // both agree.
                                             held->at = line.at;
                                             held->atText = line.atText;
                                         }
                                     }
                                     constexpr std::size_t kMaxLines = MeetingNativeRoomChat::maxTranscript;
                                     // Drops the lines at the front: three over the limit removes
                                     // the first three. The size test is needed because the
                                     // subtraction would otherwise point before the start of a
                                     // shorter list.
                                     if (lines.size() > kMaxLines)
                                         lines.erase(lines.begin(), lines.end() - kMaxLines);
                                     model->notify();
                                 }
                                 if (done)
                                     done();
                             });
}

// Shared by finish and dismiss. It reads phase_, so finish must call it before setting the ended
// phase, and a dismiss after finish sends no second leave.
void MeetingNativeRoomModel::stopRoomWork()
{
    // A client that never entered the room has no presence to withdraw.
    if (phase_ == Phase::inRoom)
        clock_.reportLeavePresence();
    clock_.stopTimers();
    share_.stopShare();
}

void MeetingNativeRoomModel::finish(const QString &message)
{
    // The first ending wins: if the server closes the room after the participant has left, the
    // card keeps the first message.
    if (leaving_)
        return;
    // Set before the teardown, so that the disconnect it causes shows no network notice and late
    // join callbacks give up.
    leaving_ = true;
    closed_ = true;
    stopRoomWork();
    joined_ = false;
    activeScreenIdentity_.reset();
    activeScreenTrack_.reset();
    clock_.resetNetwork();
    clock_.endReminderDue_ = false;
    if (awakeHeld_) {
        CallAwakeGuard::release();
        awakeHeld_ = false;
    }
    engine_->disconnect();
    // The title depends on the wording: "你已离开会议" contains "离开" and gets the left title, while
    // "你已被移出会议" does not and gets the ended one. Rewording a leave message can change its title.
    finalTitle_ = message.contains(QStringLiteral("离开")) ? QStringLiteral("已离开会议") : kEnded;
    finalText_ = message;
    phase_ = Phase::ended;
    notify();
}

// Closes the window's side and, unlike finish, has no early return, because it also follows an end
// card. The guard and joined flags then keep the release and the disconnect from happening twice.
void MeetingNativeRoomModel::dismiss()
{
    closed_ = true;
    leaving_ = true;
    stopRoomWork();
    if (awakeHeld_) {
        CallAwakeGuard::release();
        awakeHeld_ = false;
    }
    // While a connect is still pending joined_ is false; its callback sees the flags set above and
    // disconnects by itself.
    if (joined_)
        engine_->disconnect();
    joined_ = false;
    // Called last, once the room work has stopped and the state is settled.
    if (onExit)
        onExit();
}

Json MeetingNativeRoomModel::failureContext(Json context) const
{
    // Anything but an object is replaced by an empty one, so the keys below can be written.
    if (!context.is_object())
        context = Json::object();
    context["meetingNo"] = join_.info.meetingNo.toStdString();
    context["role"] = roster_.localRole().toStdString();
    return context;
}

void MeetingNativeRoomModel::reportFailure(ErrorCategory category, const QString &message, const FailureCause &cause,
                                           Json context)
{
    context = failureContext(std::move(context));
    QString type = QStringLiteral("MeetingError");
    if (const auto *api = std::get_if<MeetingNative::ApiError>(&cause)) {
        // A business error with a positive code is reported under that code. Other API errors use
        // the type "ApiError", and a platform error uses its domain, or "MeetingError" when it has
        // none.
        if (api->kind == MeetingNative::ApiError::Kind::biz && api->code > 0)
            return backends_.reporter.reportBusinessFailure(api->code, message, category, kPage, context);
        type = QStringLiteral("ApiError");
    } else if (const auto *error = std::get_if<qv::Error>(&cause)) {
        type = error->domain.isEmpty() ? type : error->domain;
    }
    backends_.reporter.report(category, message, type, kPage, context);
}

void MeetingNativeRoomModel::notify() const
{
    if (onChange)
        onChange();
}

void MeetingNativeRoomModel::showNotice(const QString &text) const
{
    if (onNotice)
        onNotice(text);
}
