/*
 * Runs a classroom on top of a LiveKit meeting, turning the meeting's callbacks into engine events
 * and the engine's calls into meeting, publishing and view operations. wireMeeting() routes the
 * callbacks to handlers; participant snapshots are compared with maps kept per uid, so joins,
 * leaves and media changes come out as events. Uids are derived from identities, and a remote
 * identity that yields 0 is left out. joinRoom() stores the room, uid and role that later events
 * and signals carry. Work for the meeting often goes through later(), which drops it once
 * destroy() has run.
 */
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"

#include "livekit/CaptureDevices.h"
#include "livekit/RemoteParticipant.h"
#include "livekit/RemoteVideoTrack.h"
#include "livekit/TrackPublication.h"
#include "livekit/VideoView.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/base/Json.h"
#include "sdk/ClassroomSenderRule.h"
#include "sdk/ClassroomSignaling.h"
#include "sdk/ContainerVideoView.h"
#include "sdk/LocalParticipantDataPublisher.h"
#include "sdk/QuorvaneCodec.h"
#include "sdk/QuorvaneDevices.h"
#include "sdk/QuorvaneUid.h"
#include "sdk/RoomSignaling.h"

#include <QRectF>

namespace {

using namespace Quorvane;
using livekit::TrackSource;
using livekit::VideoView;
using Weak = qv::WeakRef<MeetingBackedQuorvaneEngine>;

const QString kAnnotationTopic = QStringLiteral("annot");
const QString kSendFailed = QStringLiteral("数据流发送失败");

// Identities with these prefixes are left out of the user list, the speakers and the second
// cameras, so "recorder-1" joining the room raises no UserJoinedEvent. The match is
// case-sensitive.
bool isServiceIdentity(const QString &identity)
{
    return identity.startsWith(u"recorder-") || identity.startsWith(u"asr-") || identity.startsWith(u"inspect-") ||
           identity.startsWith(u"screen-");
}

// "(0.0, 0.0, 640.0, 480.0)": origin and size, each with at least one fractional digit.
QString boundsText(const QWidget *container)
{
    const auto number = [](double value) {
        // The 'g' format drops trailing zeros, so 640 comes out as "640" and gets ".0" added,
        // while 12.5 and a value in exponent form stay as they are.
        QString text = QString::number(value, 'g', 15);
        if (!text.contains(u'.') && !text.contains(u'e'))
            text += QStringLiteral(".0");
        return text;
    };
    // Without a container the rectangle is empty and the text reads "(0.0, 0.0, 0.0, 0.0)".
    const QRectF bounds = container ? QRectF(container->rect()) : QRectF();
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(number(bounds.x()), number(bounds.y()), number(bounds.width()), number(bounds.height()));
}

// A detached publication request whose failure is ignored.
void subscribe(const std::shared_ptr<livekit::RemoteTrackPublication> &publication)
{
    // refreshSecondaryCameras() comes through here on each participant update, so a publication
    // already subscribed is not asked for again.
    if (!publication->isSubscribed())
        publication->setSubscribed(true);
}

} // namespace

// share_ receives getters instead of values, so it sees the room and the connection state as they
// are at the moment it asks. The callbacks are wired last, when the members they reach exist.
MeetingBackedQuorvaneEngine::MeetingBackedQuorvaneEngine(QuorvaneLiveKitInfo credentials, qv::Clock &clock,
                                                         qv::Scheduler &scheduler,
                                                         std::shared_ptr<qv::SharedSound> sound)
    : clock_(clock)
    , credentials_(std::move(credentials))
    , meeting_(clock)
    , share_({QStringLiteral("meetingBacked: "), [this] { return meeting_.room(); }, [this] { return connected_; }},
             scheduler, std::move(sound))
{
    wireMeeting();
}

// The callbacks go first, so the meeting cannot call into an engine whose views are being taken
// down. This does not rely on destroy() having run; after it, both steps simply repeat.
MeetingBackedQuorvaneEngine::~MeetingBackedQuorvaneEngine()
{
    unwireMeeting();
    unbindAllVideoViews();
}

// Events.

QuorvaneEngineDelegate *MeetingBackedQuorvaneEngine::delegate() const
{
    return delivery_.delegate();
}

void MeetingBackedQuorvaneEngine::setDelegate(QuorvaneEngineDelegate *delegate)
{
    delivery_.setDelegate(delegate);
}

std::shared_ptr<QuorvaneEngine::EventStream> MeetingBackedQuorvaneEngine::events()
{
    return delivery_.events();
}

// The events raised in this class all pass through this check, so the one flag silences the engine
// after destroy(), including completions that finish late.
void MeetingBackedQuorvaneEngine::emitEvent(QuorvaneEvent event)
{
    if (!destroyed_)
        delivery_.deliver(std::move(event));
}

// Each error carries the same -1; the reason text and the source are what tell one from another.
void MeetingBackedQuorvaneEngine::emitError(const QString &reason, QuorvaneErrorSource source)
{
    emitEvent(ErrorEvent {{-1, reason, source}});
}

// A task may capture a bare `this`, because the weak guard is tested right before the call: a task
// that outlives the engine, or its destroy(), is dropped. Code that must still run after destroy()
// cannot use this method.
void MeetingBackedQuorvaneEngine::later(std::function<void()> task)
{
    qv::onMain([self = Weak(this), task = std::move(task)] {
        if (self && !self->destroyed_)
            task();
    });
}

void MeetingBackedQuorvaneEngine::wireMeeting()
{
    // Wraps a member function so that the callback holds only a weak reference and does nothing
    // once the engine is gone. Arguments are passed on by const reference and are not copied here.
    const auto guarded = [this](auto handler) {
        return [self = Weak(this), handler](const auto &...args) {
            if (self)
                (self.get()->*handler)(args...);
        };
    };
    meeting_.onPhase = [self = Weak(this)](Phase phase) {
        if (self)
            self->handlePhase(phase);
    };
    meeting_.onParticipants = guarded(&MeetingBackedQuorvaneEngine::handleParticipants);
    meeting_.onSpeakers = guarded(&MeetingBackedQuorvaneEngine::handleSpeakers);
    meeting_.onLocalQuality = [self = Weak(this)](bool poor) {
        if (!self)
            return;
        // The meeting reports only poor or not poor, so the one reading fills both quality fields
        // of the event.
        const NetworkQuality q = poor ? NetworkQuality::poor : NetworkQuality::good;
        self->emitEvent(NetworkQualityEvent {self->localUid_, q, q});
    };
    meeting_.onLocalCameraTrack = guarded(&MeetingBackedQuorvaneEngine::handleLocalCameraTrack);
    meeting_.onError = [self = Weak(this)](const QString &message) {
        if (self)
            self->emitError(message);
    };
    meeting_.onForcedDisconnect = [self = Weak(this)](MeetingNative::ForcedDisconnect reason) {
        if (self)
            self->handleForcedDisconnect(reason);
    };
    meeting_.onData = guarded(&MeetingBackedQuorvaneEngine::handleData);
}

// Has to clear each callback that wireMeeting() sets. One left out would go on changing the
// engine's state after destroy(), with only its events held back by emitEvent().
void MeetingBackedQuorvaneEngine::unwireMeeting()
{
    meeting_.onPhase = nullptr;
    meeting_.onParticipants = nullptr;
    meeting_.onSpeakers = nullptr;
    meeting_.onLocalQuality = nullptr;
    meeting_.onLocalCameraTrack = nullptr;
    meeting_.onError = nullptr;
    meeting_.onForcedDisconnect = nullptr;
    meeting_.onData = nullptr;
}

// Room state.

void MeetingBackedQuorvaneEngine::handlePhase(Phase phase)
{
    // The phase before this one decides which event is due, so it is read before it is
    // overwritten. Connecting, connected, reconnecting, connected gives a JoinedEvent at the first
    // connected and a RejoinedEvent at the second, as didJoin_ stays set.
    const Phase previous = lastPhase_;
    lastPhase_ = phase;
    switch (phase) {
    case Phase::idle:
        return;
    case Phase::connecting:
        connected_ = false;
        // Once the first join has succeeded, a connecting phase is no longer reported.
        if (!didJoin_)
            emitEvent(ConnectionChangedEvent {ConnectionState::connecting, ConnectionChangedReason::joinSuccess});
        return;
    case Phase::connected:
        connected_ = true;
        if (!didJoin_) {
            didJoin_ = true;
            // Marks the next participant list as the people who were already in the room;
            // handleParticipants() passes the flag on in their join events.
            seedPending_ = true;
            emitEvent(JoinedEvent {roomId_, localUid_, localRole_});
            emitEvent(ConnectionChangedEvent {ConnectionState::connected, ConnectionChangedReason::joinSuccess});
            emitNetworkSeed();
        } else if (previous == Phase::reconnecting || previous == Phase::disconnected) {
            // The share and the second cameras are handled before connected is announced. A
            // disconnected phase had detached the second cameras, and refreshSecondaryCameras()
            // picks them up from the room again.
            emitEvent(RejoinedEvent {roomId_, localUid_, 0});
            emitNetworkSeed();
            share_.onRejoined();
            refreshSecondaryCameras();
            emitEvent(ConnectionChangedEvent {ConnectionState::connected, ConnectionChangedReason::joinSuccess});
        } else if (previous != Phase::connected) {
            // Coming back through connecting or idle reports the connection change alone, and a
            // repeated connected reports nothing.
            emitEvent(ConnectionChangedEvent {ConnectionState::connected, ConnectionChangedReason::joinSuccess});
        }
        return;
    case Phase::reconnecting:
        connected_ = false;
        if (previous != Phase::reconnecting)
            emitEvent(ReconnectingEvent {roomId_, localUid_, 0});
        return;
    case Phase::disconnected:
        connected_ = false;
        // The clean-up runs on each disconnected phase, while the event goes out only when the
        // phase has changed. leavingRequested_ decides whether it is named a leave or a lost
        // network.
        share_.onConnectionLost();
        dropRemoteSecondaryVideoOnConnectionLost();
        if (previous != Phase::disconnected)
            emitEvent(ConnectionChangedEvent {ConnectionState::disconnected,
                                              leavingRequested_ ? ConnectionChangedReason::leaveChannel
                                                                : ConnectionChangedReason::networkLost});
        return;
    }
}

// Gives listeners a quality reading right after a join or rejoin, without waiting for the meeting
// to report a change. A missing room counts as good.
void MeetingBackedQuorvaneEngine::emitNetworkSeed()
{
    const auto &room = meeting_.room();
    const bool poor = room && room->localParticipant()->connectionQuality() == livekit::ConnectionQuality::Poor;
    const NetworkQuality q = poor ? NetworkQuality::poor : NetworkQuality::good;
    emitEvent(NetworkQualityEvent {localUid_, q, q});
}

Role MeetingBackedQuorvaneEngine::roleOf(const QString &identity) const
{
    return ClassroomSenderRule::roleOf(identity, localRole_);
}

// Turns a full snapshot into differences from knownRemoteUids_. With 5 and 7 known and a list
// holding 7 and 9, it emits a join for 9, cleans up 5 and emits its leave, then updates camera and
// microphone for 7 and 9. The second cameras and the share follow at the end, when the set of
// users is settled.
void MeetingBackedQuorvaneEngine::handleParticipants(const std::vector<MeetingNativeParticipant> &participants)
{
    // Returning before seedPending_ is read keeps the flag for the first list that arrives with a
    // room.
    if (!meeting_.room())
        return;
    const bool seed = seedPending_;
    seedPending_ = false;

    // Points into `participants`, so it is good for this call only. When two identities give the
    // same uid, the later snapshot wins and the user is announced once.
    std::map<std::uint64_t, const MeetingNativeParticipant *> remote;
    for (const auto &snapshot : participants) {
        if (snapshot.isLocal || isServiceIdentity(snapshot.identity))
            continue;
        if (const std::uint64_t uid = uidOf(snapshot.identity))
            remote[uid] = &snapshot;
    }
    for (const auto &[uid, snapshot] : remote)
        if (!knownRemoteUids_.contains(uid))
            emitEvent(UserJoinedEvent {{uid, snapshot->name, roleOf(snapshot->identity), seed}});
    // Walks a copy, because destroy() clears the set and a listener could call it from one of
    // these events.
    for (const std::uint64_t uid : std::set<std::uint64_t>(knownRemoteUids_))
        if (!remote.contains(uid)) {
            // The user's views and tracks are gone before listeners hear of the leave.
            cleanupRemote(uid);
            emitEvent(UserLeftEvent {uid, UserLeftReason::quit});
        }
    knownRemoteUids_.clear();
    for (const auto &entry : remote)
        knownRemoteUids_.insert(entry.first);
    // Comes after the joins, so a new user's camera and microphone events follow its
    // UserJoinedEvent.
    for (const auto &[uid, snapshot] : remote) {
        updateRemoteCamera(uid, *snapshot);
        updateRemoteMic(uid, *snapshot);
    }
    // The first list also tells who is speaking already; later changes arrive through
    // handleSpeakers(). The local uid is added last and only when it is not 0, and the event is
    // sent even if nobody speaks.
    if (seed) {
        bool localSpeaking = false;
        for (const auto &snapshot : participants)
            if (snapshot.isLocal) {
                localSpeaking = snapshot.isSpeaking;
                break;
            }
        std::vector<std::uint64_t> speaking;
        for (const auto &[uid, snapshot] : remote)
            if (snapshot->isSpeaking)
                speaking.push_back(uid);
        if (localSpeaking && localUid_ != 0)
            speaking.push_back(localUid_);
        emitEvent(SpeakingChangedEvent {speaking});
    }
    refreshSecondaryCameras();
    share_.followParticipants();
}

// The local user is matched by identity and reported with the uid given to joinRoom(). The event
// carries the whole list of speakers, so silence is sent as an empty one.
void MeetingBackedQuorvaneEngine::handleSpeakers(const QStringList &identities)
{
    std::vector<std::uint64_t> speaking;
    for (const QString &identity : identities) {
        if (isServiceIdentity(identity))
            continue;
        if (identity == meeting_.localIdentity())
            speaking.push_back(localUid_);
        else if (const std::uint64_t uid = uidOf(identity))
            speaking.push_back(uid);
    }
    emitEvent(SpeakingChangedEvent {speaking});
}

// A null track means that the camera stopped or never came up, and cameraEnableRequested_ tells
// the two apart. If it is still set, a requested camera gave no track, and a camera error goes out
// before the stopped event. A track that arrives clears it.
void MeetingBackedQuorvaneEngine::handleLocalCameraTrack(const std::shared_ptr<livekit::LocalVideoTrack> &track)
{
    if (track) {
        cameraEnableRequested_ = false;
        applyLocalPreviewMirrorMode();
        if (localVideoView_)
            localVideoView_->setTrack(track);
        emitEvent(LocalVideoStateChangedEvent {LocalVideoState::capturing, 0});
        return;
    }
    if (localVideoView_)
        localVideoView_->setTrack(nullptr);
    if (cameraEnableRequested_) {
        cameraEnableRequested_ = false;
        emitError(QStringLiteral("未检测到可用摄像头"), QuorvaneErrorSource::camera);
    }
    emitEvent(LocalVideoStateChangedEvent {LocalVideoState::stopped, 0});
}

// The error with its text is emitted before the connection change, so a listener that reacts to
// the disconnect already has the reason.
void MeetingBackedQuorvaneEngine::handleForcedDisconnect(MeetingNative::ForcedDisconnect reason)
{
    switch (reason) {
    case MeetingNative::ForcedDisconnect::removedByHost:
        emitError(QStringLiteral("你已被移出会议"));
        break;
    case MeetingNative::ForcedDisconnect::roomDeleted:
        emitError(QStringLiteral("会议已结束"));
        break;
    case MeetingNative::ForcedDisconnect::duplicateIdentity:
        emitError(QStringLiteral("你已在其他设备加入会议"));
        break;
    }
    emitEvent(ConnectionChangedEvent {ConnectionState::disconnected, ConnectionChangedReason::networkLost});
}

// Lifecycle.

void MeetingBackedQuorvaneEngine::setRole(Role role)
{
    // roleOf() and the sender check in handleData() both use this value, so a change affects how
    // later users and signals are judged. Users already announced are not announced again.
    localRole_ = role;
}

// The options are stored before anything is emitted, since the events and signals read them from
// these members. Connecting is reported at once, ahead of the meeting's own phase, and the connect
// itself runs as a main-thread task.
void MeetingBackedQuorvaneEngine::joinRoom(const JoinOptions &options)
{
    roomId_ = options.roomId;
    localUid_ = options.uid;
    localRole_ = options.role;
    preferRemoteLow_ = options.preferRemoteLow;
    emitEvent(ConnectionChangedEvent {ConnectionState::connecting, ConnectionChangedReason::joinSuccess});
    later([this] {
        meeting_.setVirtualBackground(VirtualBackground::normalize(virtualBgId_));
        meeting_.connect(credentials_.url, credentials_.token, [self = Weak(this)](qv::Result<void> joined) {
            // A connect that a leave or the tear-down cancelled is what the user asked for.
            if (!self || self->leavingRequested_ || self->destroyed_)
                return;
            if (!joined) {
                self->emitError(QStringLiteral("音视频连接失败:") + joined.error().message);
                self->emitEvent(ConnectionChangedEvent {ConnectionState::failed, ConnectionChangedReason::joinFailed});
                return;
            }
            // Follows the last setMicEnabled() request, read now instead of when the join was
            // asked for. A failed connect has returned above and leaves the microphone alone.
            self->meeting_.setMicrophone(self->desiredMic_, [self](qv::Result<bool> live) {
                if (!self || self->destroyed_)
                    return;
                if (!live) {
                    self->emitError(QStringLiteral("麦克风打开失败:") + live.error().message);
                    self->emitEvent(LocalAudioStateChangedEvent {LocalAudioState::stopped, 0});
                    return;
                }
                // A call can succeed and still report that the microphone is not live, which is
                // sent as stopped.
                self->emitEvent(LocalAudioStateChangedEvent {
                    live.value() ? LocalAudioState::recording : LocalAudioState::stopped, 0});
            });
        });
    });
}

void MeetingBackedQuorvaneEngine::leaveClassroom()
{
    // Set before the disconnect, so that handlePhase() names it a leave and a connect still under
    // way ends without an error.
    leavingRequested_ = true;
    // The publishing methods refuse from here on, even though the room may exist until the task
    // below has run. A local share is stopped before that.
    connected_ = false;
    if (share_.hasLocalShare())
        share_.stopScreenShare();
    later([this] { meeting_.disconnect(); });
}

void MeetingBackedQuorvaneEngine::destroy()
{
    if (destroyed_)
        return;
    // Set before the tear-down, so the steps below emit nothing through emitEvent() and tasks
    // still waiting in later() fall away. The flag is not reset, and a second call returns at
    // once.
    destroyed_ = true;
    connected_ = false;
    share_.shutdown();
    unbindAllVideoViews();
    unwireMeeting();
    delivery_.close();
    // later() would drop this task now that destroyed_ is set, so it goes to qv::onMain directly,
    // guarded only by the engine's lifetime.
    qv::onMain([self = Weak(this)] {
        if (self)
            self->meeting_.disconnect();
    });
}

// Signalling.

bool MeetingBackedQuorvaneEngine::sendChatMessage(const Message &message)
{
    return publishDual(QuorvaneCodec::chatEnvelope(message, clock_), QStringLiteral("chat"), true);
}

bool MeetingBackedQuorvaneEngine::sendHandSignal(HandSignal signal)
{
    return publishDual(QuorvaneCodec::handEnvelope(localUid_, signal, clock_), QStringLiteral("hand"), true);
}

bool MeetingBackedQuorvaneEngine::sendEndSignal()
{
    return publishDual(QuorvaneCodec::endEnvelope(localUid_, clock_), QStringLiteral("end"), false);
}

bool MeetingBackedQuorvaneEngine::sendHostAwaySignal()
{
    return publishDual(QuorvaneCodec::awayEnvelope(localUid_, clock_), QStringLiteral("away"), false);
}

// Returns whether the signal was handed over, not whether it arrived; a failure after that comes
// as an error event. With `dual` false, as for end and away, only the payload is sent through
// publish(). With true, RoomSignaling sends the signal that dualSignal() builds around the
// payload, as for chat and hand.
bool MeetingBackedQuorvaneEngine::publishDual(const QString &payload, const QString &event, bool dual)
{
    if (!meeting_.room() || !connected_)
        return false;
    // A payload that is not a JSON object is refused here, before either way of sending is chosen.
    const auto object = qv::json::parse(payload.toUtf8());
    if (!object || !object->is_object())
        return false;
    if (!dual)
        return publish(payload);
    const auto publisher = std::make_shared<LocalParticipantDataPublisher>(meeting_.room()->localParticipant());
    RoomSignaling::send(publisher, ClassroomSignaling::dualSignal(event, payload, localUid_, clock_),
                        [self = Weak(this)](RoomSignaling::Delivery delivery) {
                            if (self && !delivery.ok())
                                self->emitError(kSendFailed);
                        });
    return true;
}

bool MeetingBackedQuorvaneEngine::publish(const QString &payload)
{
    if (!meeting_.room() || !connected_)
        return false;
    livekit::DataPublishOptions options;
    options.topic = QString(ClassroomSignaling::legacyTopic);
    // Reliable mode has LiveKit resend lost packets. Nothing here repeats a signal, so a single
    // lost packet would otherwise lose the end of a class.
    options.reliable = true;
    meeting_.room()->localParticipant()->publishData(payload.toUtf8(), options,
                                                     [self = Weak(this)](qv::Result<void> sent) {
                                                         if (self && !sent)
                                                             self->emitError(kSendFailed);
                                                     });
    return true;
}

// Refuses empty text as well as a missing connection. A failure after the hand-over is only
// logged, so it raises no error event as a failed signal does.
bool MeetingBackedQuorvaneEngine::publishAnnotationData(const QString &text)
{
    if (!meeting_.room() || !connected_ || text.isEmpty())
        return false;
    livekit::DataPublishOptions options;
    options.topic = kAnnotationTopic;
    options.reliable = true;
    meeting_.room()->localParticipant()->publishData(text.toUtf8(), options, [](qv::Result<void> sent) {
        if (!sent)
            quorvaneDebugLog(QStringLiteral("annot mirror publish failed: ") + sent.error().message);
    });
    return true;
}

// Takes a packet through four steps: reading the envelope, judging the sender, dropping duplicates
// and dispatching. It stops without an error at the first step that refuses the packet.
void MeetingBackedQuorvaneEngine::handleData(const QString &topic, const QByteArray &data, const QString &sender)
{
    const auto received =
        ClassroomSignaling::readReceived(topic, data, uidOf(sender), ClassroomSignaling::EnvelopeKinds::classOnly);
    if (!received)
        return;
    const auto &[event, payload, key] = *received;
    // Judged before the duplicate filter, so a forged copy cannot use up the key of a real one.
    // A member's client cannot speak in another's name, nor end the class or lower every hand.
    if (!ClassroomSenderRule::admits(event, payload, sender, localRole_))
        return;
    // A signal arriving again under a key already accepted is dropped. One without a key cannot be
    // matched with an earlier copy and goes through.
    if (key && !signalingSeen_.accept(*key, RoomSignaling::nowMs(clock_)))
        return;
    dispatchData(sender, event, payload);
}

// The decoders receive the uid of the identity that sent the packet. A payload they reject, or an
// event of another name, is ignored. End and away share endDecode(), so only the event name tells
// them apart.
void MeetingBackedQuorvaneEngine::dispatchData(const QString &sender, const QString &event, const QByteArray &data)
{
    const std::uint64_t uid = uidOf(sender);
    if (event == u"chat") {
        if (const auto message = QuorvaneCodec::chatDecode(uid, data, clock_))
            emitEvent(ChatMessageEvent {*message});
    } else if (event == u"hand") {
        if (const auto hand = QuorvaneCodec::handDecode(uid, data))
            emitEvent(HandSignalEvent {hand->first, hand->second});
    } else if (event == u"end") {
        if (const auto from = QuorvaneCodec::endDecode(uid, data))
            emitEvent(ClassEndedEvent {*from});
    } else if (event == u"away") {
        if (const auto from = QuorvaneCodec::endDecode(uid, data))
            emitEvent(HostAwayEvent {*from});
    }
}

// Devices and local media.

void MeetingBackedQuorvaneEngine::setMicEnabled(bool enabled)
{
    // Recorded before the room check, because joinRoom() applies it once the connection stands.
    desiredMic_ = enabled;
    if (!meeting_.room())
        return;
    later([this, enabled] {
        meeting_.setMicrophone(enabled, [self = Weak(this)](qv::Result<bool> live) {
            if (!self || self->destroyed_)
                return;
            if (!live)
                self->emitError(QStringLiteral("麦克风切换失败:") + live.error().message);
            // A failed switch sends its error and then stopped, as there is no live state to
            // report.
            self->emitEvent(LocalAudioStateChangedEvent {
                live && live.value() ? LocalAudioState::recording : LocalAudioState::stopped, 0});
        });
    });
}

void MeetingBackedQuorvaneEngine::setCameraEnabled(bool enabled)
{
    // Without a room the request is dropped; unlike the microphone's, it is not kept for the join.
    if (!meeting_.room())
        return;
    // Set ahead of the switch, because handleLocalCameraTrack() reads it to tell a camera that
    // failed to appear from one that was turned off.
    cameraEnableRequested_ = enabled;
    later([this, enabled] {
        meeting_.setVirtualBackground(VirtualBackground::normalize(virtualBgId_));
        meeting_.setCamera(enabled, [self = Weak(this), enabled](qv::Result<void> switched) {
            // Success needs no event here: the meeting's track callback reports capturing or
            // stopped through handleLocalCameraTrack().
            if (!self || self->destroyed_ || switched)
                return;
            // A machine without a camera gives no camera track, which is its own error.
            if (enabled && livekit::captureDevices()->cameras().empty())
                return self->handleLocalCameraTrack(nullptr);
            // Cleared so that a null track arriving later counts as a plain stop and raises no
            // second camera error.
            self->cameraEnableRequested_ = false;
            self->emitError(QStringLiteral("摄像头切换失败:") + switched.error().message, QuorvaneErrorSource::camera);
        });
    });
}

void MeetingBackedQuorvaneEngine::switchCamera()
{
    later([this] { meeting_.switchCamera(); });
}

void MeetingBackedQuorvaneEngine::setVirtualBackground(const QString &key)
{
    // " Unified-AI " is stored as "unified-ai", the exact form that applyLocalPreviewMirrorMode()
    // compares with. An empty or blank key becomes "off".
    const QString id = key.trimmed().toLower();
    virtualBgId_ = id.isEmpty() ? QStringLiteral("off") : id;
    // Worked out now, so the task carries the choice of this call even if another key is set
    // before it runs.
    const MeetingNativeVirtualBackground choice = VirtualBackground::normalize(virtualBgId_);
    later([this, choice] { meeting_.setVirtualBackground(choice); });
    applyLocalPreviewMirrorMode();
}

// Runs again for a new preview view, a new local track and a new background key, since each can
// leave the view with an outdated mode. Only "unified-ai" turns mirroring off; other keys leave
// the decision to the view.
void MeetingBackedQuorvaneEngine::applyLocalPreviewMirrorMode()
{
    if (localVideoView_)
        localVideoView_->setMirrorMode(virtualBgId_ == u"unified-ai" ? VideoView::MirrorMode::Off
                                                                     : VideoView::MirrorMode::Auto);
}

VideoView *MeetingBackedQuorvaneEngine::makeVideoView(QWidget *container)
{
    return ContainerVideoView::place(container);
}

// The old preview is removed before a new one is made, so another call moves it and a null
// container just takes it away. The current track is bound at once, even if null; one that starts
// later is bound by handleLocalCameraTrack().
void MeetingBackedQuorvaneEngine::setupLocalVideo(QWidget *container)
{
    localContainer_ = container;
    ContainerVideoView::remove(localVideoView_);
    localVideoView_ = nullptr;
    if (!container)
        return;
    localVideoView_ = makeVideoView(container);
    applyLocalPreviewMirrorMode();
    const auto &track = meeting_.localCameraTrack();
    localVideoView_->setTrack(track);
    quorvaneDebugLog(QStringLiteral("meetingBacked: setupLocalVideo track=%1 bounds=%2")
                         .arg(track ? QStringLiteral("true") : QStringLiteral("false"), boundsText(container)));
}

// Listing and choosing devices goes straight to QuorvaneDevices and needs no room.
std::vector<Device> MeetingBackedQuorvaneEngine::enumerateDevices(DeviceType type)
{
    return QuorvaneDevices::list(type);
}

bool MeetingBackedQuorvaneEngine::setRecordingDevice(const QString &deviceId)
{
    return QuorvaneDevices::selectMicrophone(deviceId);
}

bool MeetingBackedQuorvaneEngine::setPlaybackDevice(const QString &deviceId)
{
    return QuorvaneDevices::selectSpeaker(deviceId);
}

// Remote video.

VideoView *MeetingBackedQuorvaneEngine::remoteVideoView(std::uint64_t uid) const
{
    const auto found = remoteVideoViews_.find(uid);
    return found == remoteVideoViews_.end() ? nullptr : found->second.data();
}

VideoView *MeetingBackedQuorvaneEngine::remoteSecondaryVideoView(std::uint64_t uid) const
{
    // A uid that is found can still give null: setupRemoteSecondaryVideo() with a null container
    // may leave an entry that holds no view.
    const auto found = remoteSecondaryVideoViews_.find(uid);
    return found == remoteSecondaryVideoViews_.end() ? nullptr : found->second.data();
}

// Finds the way back from a uid to the identity that the meeting's calls need, by deriving the uid
// of each remote participant until one matches.
std::optional<QString> MeetingBackedQuorvaneEngine::remoteIdentity(std::uint64_t uid) const
{
    if (const auto &room = meeting_.room())
        for (const auto &participant : room->remoteParticipants())
            if (uidOf(participant->identity()) == uid)
                return participant->identity();
    return std::nullopt;
}

// A participant may publish two tracks with the camera source, so the name rules out the second
// one. A publication without a remote video track yet is passed over and the search goes on.
std::shared_ptr<livekit::RemoteVideoTrack> MeetingBackedQuorvaneEngine::primaryRemoteTrack(std::uint64_t uid) const
{
    if (const auto &room = meeting_.room())
        for (const auto &participant : room->remoteParticipants()) {
            if (uidOf(participant->identity()) != uid)
                continue;
            for (const auto &publication : participant->remoteTrackPublications())
                if (publication->source() == TrackSource::Camera &&
                    publication->name() != quorvaneSecondaryCameraTrackName)
                    if (auto track = std::dynamic_pointer_cast<livekit::RemoteVideoTrack>(publication->track()))
                        return track;
        }
    return nullptr;
}

// Returns the publication and not its track, because a second camera may have to be subscribed
// before it has a track. Both source and name must match.
std::shared_ptr<livekit::RemoteTrackPublication>
MeetingBackedQuorvaneEngine::secondaryPublication(std::uint64_t uid) const
{
    if (const auto &room = meeting_.room())
        for (const auto &participant : room->remoteParticipants()) {
            if (uidOf(participant->identity()) != uid)
                continue;
            for (const auto &publication : participant->remoteTrackPublications())
                if (publication->source() == TrackSource::Camera &&
                    publication->name() == quorvaneSecondaryCameraTrackName)
                    return publication;
        }
    return nullptr;
}

// Builds the renderer whose first frame is reported as decoding, the state that follows starting.
// `secondary` chooses between the events of the main and the second camera.
std::shared_ptr<FirstFrameVideoRenderer> MeetingBackedQuorvaneEngine::makeWatcher(std::uint64_t uid, bool secondary)
{
    // Called on the library's media thread: only the guard crosses to the main thread.
    return std::make_shared<FirstFrameVideoRenderer>([self = Weak(this), uid, secondary] {
        qv::onMain([self, uid, secondary] {
            // The engine may have been destroyed while the notice crossed threads.
            if (!self)
                return;
            if (secondary)
                self->emitEvent(RemoteSecondaryVideoStateChangedEvent {uid, RemoteVideoState::decoding,
                                                                       RemoteVideoStateReason::remoteUnmuted});
            else
                self->emitEvent(RemoteVideoStateChangedEvent {uid, RemoteVideoState::decoding,
                                                              RemoteVideoStateReason::remoteUnmuted});
        });
    });
}

// An existing view for the uid is removed first, and a null container ends the call there. The
// recorded track and its watcher are left alone, so the same picture can be shown again in another
// container.
void MeetingBackedQuorvaneEngine::setupRemoteVideo(QWidget *container, std::uint64_t uid)
{
    remoteContainers_[uid] = container;
    if (const auto found = remoteVideoViews_.find(uid); found != remoteVideoViews_.end()) {
        ContainerVideoView::remove(found->second);
        remoteVideoViews_.erase(found);
    }
    if (!container)
        return;
    VideoView *view = makeVideoView(container);
    remoteVideoViews_[uid] = view;
    // The track recorded by updateRemoteCamera() is preferred. The room is searched only when none
    // is recorded, which covers a view set up before that user's first camera update.
    std::shared_ptr<livekit::VideoTrack> track;
    if (const auto found = remoteCameraTracks_.find(uid); found != remoteCameraTracks_.end())
        track = found->second;
    else
        track = primaryRemoteTrack(uid);
    view->setTrack(track);
    quorvaneDebugLog(QStringLiteral("meetingBacked: setupRemoteVideo uid=%1 bounds=%2")
                         .arg(QString::number(uid), boundsText(container)));
}

// A null track empties the view. Without a view nothing happens, and the track waits in
// remoteCameraTracks_ until setupRemoteVideo() binds it.
void MeetingBackedQuorvaneEngine::bindRemoteTrackToViews(const std::shared_ptr<livekit::VideoTrack> &track,
                                                         std::uint64_t uid)
{
    if (const auto found = remoteVideoViews_.find(uid); found != remoteVideoViews_.end() && found->second)
        found->second->setTrack(track);
}

// Compares the snapshot with the last known track and on/off state. A different track gets a fresh
// watcher, the same track only a rebind, and a missing one ends the watching. The state event goes
// out on a change or on first sight, so a user who arrives without a camera still gets one stopped
// event.
void MeetingBackedQuorvaneEngine::updateRemoteCamera(std::uint64_t uid, const MeetingNativeParticipant &snapshot)
{
    const auto track = std::dynamic_pointer_cast<livekit::RemoteVideoTrack>(snapshot.cameraTrack);
    const bool live = track && !snapshot.cameraMuted;
    const auto known = remoteCameraOn_.find(uid);
    const bool wasOn = known != remoteCameraOn_.end() && known->second;
    // Both iterators are good only until watchNewTrack() or stopWatching() changes these maps, and
    // no branch uses them after that. `known` points into another map and stays valid for the
    // check further down.
    const auto earlier = remoteCameraTracks_.find(uid);
    const auto watcher = remoteFrameWatchers_.find(uid);
    if (track && (earlier == remoteCameraTracks_.end() || earlier->second != track)) {
        watchNewTrack(remoteCameraTracks_, remoteFrameWatchers_, track, uid, false);
        bindRemoteTrackToViews(track, uid);
    } else if (track) {
        // An unmuted camera can return on the same track, so its watcher is armed again to report
        // the first frame after the pause.
        if (live && !wasOn && watcher != remoteFrameWatchers_.end())
            watcher->second->arm();
        bindRemoteTrackToViews(track, uid);
    } else {
        stopWatching(remoteCameraTracks_, remoteFrameWatchers_, uid);
        bindRemoteTrackToViews(nullptr, uid);
    }
    if (known != remoteCameraOn_.end() && known->second == live)
        return;
    remoteCameraOn_[uid] = live;
    emitEvent(RemoteVideoStateChangedEvent {uid, live ? RemoteVideoState::starting : RemoteVideoState::stopped,
                                            live ? RemoteVideoStateReason::remoteUnmuted
                                                 : RemoteVideoStateReason::remoteMuted});
}

// Each uid has three states: muted, unmuted and no microphone published, the last sent as nullopt.
// Snapshots of muted, muted, none give one event with true and then one with nullopt.
void MeetingBackedQuorvaneEngine::updateRemoteMic(std::uint64_t uid, const MeetingNativeParticipant &snapshot)
{
    if (snapshot.hasMicPublication) {
        const auto muted = remoteMicMuted_.find(uid);
        const bool due = !remoteMicHasPublication_.contains(uid) || muted == remoteMicMuted_.end() ||
                         muted->second != snapshot.micMuted;
        remoteMicHasPublication_.insert(uid);
        remoteMicMuted_[uid] = snapshot.micMuted;
        if (due)
            emitEvent(RemoteMicStateChangedEvent {uid, snapshot.micMuted});
        return;
    }
    // erase() tells whether a microphone was published before, so a user who never had one causes
    // no event.
    if (remoteMicHasPublication_.erase(uid)) {
        remoteMicMuted_.erase(uid);
        emitEvent(RemoteMicStateChangedEvent {uid, std::nullopt});
    }
}

void MeetingBackedQuorvaneEngine::setupRemoteSecondaryVideo(QWidget *container, std::uint64_t uid)
{
    // Only one uid keeps a second camera view at a time, so the entries of the others are taken
    // down before this one is set up.
    for (auto it = remoteSecondaryVideoViews_.begin(); it != remoteSecondaryVideoViews_.end();) {
        // Copied because the entry is erased below while the other containers still need its key.
        const std::uint64_t other = it->first;
        if (other == uid) {
            ++it;
            continue;
        }
        stopWatching(remoteSecondaryCameraTracks_, remoteSecondaryFrameWatchers_, other);
        ContainerVideoView::remove(it->second);
        it = remoteSecondaryVideoViews_.erase(it);
        remoteSecondaryContainers_.erase(other);
        // No stopped event goes with this. If that camera is still published and unmuted,
        // refreshSecondaryCameras() at the end notes it again and reports starting.
        secondaryAvailable_.erase(other);
    }
    remoteSecondaryContainers_[uid] = container;
    auto &view = remoteSecondaryVideoViews_[uid];
    // An existing view is moved to the new container instead of being rebuilt, so it keeps the
    // track bound to it.
    if (view && view->parentWidget() != container) {
        view->setParent(container);
        view->setGeometry(container ? container->rect() : QRect());
        ContainerVideoView::follow(view, container);
        // Qt hides a widget when setParent() changes its parent, so it has to be shown again.
        view->show();
    } else if (!view && container) {
        view = makeVideoView(container);
    }
    // A track that is already there is bound at once. After a fresh subscription it may still be
    // null, and a later refreshSecondaryCameras() attaches it.
    if (const auto publication = secondaryPublication(uid)) {
        subscribe(publication);
        if (const auto track = std::dynamic_pointer_cast<livekit::RemoteVideoTrack>(publication->track()))
            attachRemoteSecondaryTrack(track, uid);
        noteSecondary(uid, publication->isMuted());
    }
    refreshSecondaryCameras();
}

// Brings the second cameras in line with the room. Those published are subscribed, attached and
// noted; a uid known from earlier but no longer publishing one is detached. It can run as often as
// needed, since attaching keeps a known track's watcher and noteSecondary() emits only changes.
void MeetingBackedQuorvaneEngine::refreshSecondaryCameras()
{
    const auto &room = meeting_.room();
    if (!room)
        return;
    std::set<std::uint64_t> found;
    for (const auto &participant : room->remoteParticipants()) {
        const QString identity = participant->identity();
        const std::uint64_t uid = uidOf(identity);
        if (isServiceIdentity(identity) || uid == 0)
            continue;
        std::shared_ptr<livekit::RemoteTrackPublication> publication;
        for (const auto &candidate : participant->remoteTrackPublications())
            if (candidate->source() == TrackSource::Camera && candidate->name() == quorvaneSecondaryCameraTrackName) {
                publication = candidate;
                break;
            }
        if (!publication)
            continue;
        found.insert(uid);
        subscribe(publication);
        if (const auto track = std::dynamic_pointer_cast<livekit::RemoteVideoTrack>(publication->track()))
            attachRemoteSecondaryTrack(track, uid);
        noteSecondary(uid, publication->isMuted());
    }
    // Collected from three places, because each can hold a uid that the others lack: a muted
    // camera leaves secondaryAvailable_ but keeps its track. The separate set also keeps this loop
    // valid while detaching erases from the maps.
    std::set<std::uint64_t> stale;
    for (const std::uint64_t uid : secondaryAvailable_)
        stale.insert(uid);
    for (const auto &entry : remoteSecondaryCameraTracks_)
        stale.insert(entry.first);
    for (const auto &entry : remoteSecondaryVideoViews_)
        stale.insert(entry.first);
    for (const std::uint64_t uid : stale) {
        if (found.contains(uid))
            continue;
        detachRemoteSecondaryTrack(uid);
        // Only a camera last reported as available gets a stopped event; a uid with just an empty
        // view is detached in silence.
        if (secondaryAvailable_.erase(uid))
            later([this, uid] {
                emitEvent(RemoteSecondaryVideoStateChangedEvent {uid, RemoteVideoState::stopped,
                                                                 RemoteVideoStateReason::remoteMuted});
            });
    }
}

// The uid's track and its first-frame watcher are forgotten, the watcher disarmed and taken off.
void MeetingBackedQuorvaneEngine::stopWatching(TrackMap &tracks, WatcherMap &watchers, std::uint64_t uid)
{
    // Looked up before anything is erased, because the watcher has to be taken off the very track
    // it was added to.
    const auto track = tracks.find(uid);
    if (const auto watcher = watchers.find(uid); watcher != watchers.end()) {
        // Disarmed before it is taken off, as frames may still reach it on the media thread in
        // between.
        watcher->second->disarm();
        if (track != tracks.end())
            track->second->removeRenderer(watcher->second);
        watchers.erase(watcher);
    }
    if (track != tracks.end())
        tracks.erase(track);
}

// A uid's camera (or second camera) is a new track: the old track's first-frame watcher goes, a
// fresh one watches the new track, and the low layer is asked for where the class prefers it.
void MeetingBackedQuorvaneEngine::watchNewTrack(TrackMap &tracks, WatcherMap &watchers,
                                                const std::shared_ptr<livekit::RemoteVideoTrack> &track,
                                                std::uint64_t uid, bool secondary)
{
    // Has to come first: it takes the old watcher off the old track, which the next line replaces
    // in the map.
    stopWatching(tracks, watchers, uid);
    tracks[uid] = track;
    const auto fresh = makeWatcher(uid, secondary);
    watchers[uid] = fresh;
    track->addRenderer(fresh);
    // The meeting takes the quality by identity, so the uid is looked up in the room. The request
    // is skipped when no participant there matches it.
    if (preferRemoteLow_)
        if (const auto identity = remoteIdentity(uid))
            meeting_.setRemoteVideoQuality(*identity, livekit::VideoQuality::Low);
}

void MeetingBackedQuorvaneEngine::attachRemoteSecondaryTrack(const std::shared_ptr<livekit::RemoteVideoTrack> &track,
                                                             std::uint64_t uid)
{
    // A track already recorded keeps its watcher, so repeated refreshes do not report its first
    // frame anew.
    if (const auto earlier = remoteSecondaryCameraTracks_.find(uid);
        earlier == remoteSecondaryCameraTracks_.end() || earlier->second != track)
        watchNewTrack(remoteSecondaryCameraTracks_, remoteSecondaryFrameWatchers_, track, uid, true);
    // Bound on each call, known track or not, because the view may have been created after the
    // track arrived.
    if (const auto view = remoteSecondaryVideoViews_.find(uid);
        view != remoteSecondaryVideoViews_.end() && view->second)
        view->second->setTrack(track);
}

// The view is emptied but stays in its container, ready for the camera to return. Callers that
// want it gone remove it themselves.
void MeetingBackedQuorvaneEngine::detachRemoteSecondaryTrack(std::uint64_t uid)
{
    stopWatching(remoteSecondaryCameraTracks_, remoteSecondaryFrameWatchers_, uid);
    if (const auto view = remoteSecondaryVideoViews_.find(uid);
        view != remoteSecondaryVideoViews_.end() && view->second)
        view->second->setTrack(nullptr);
}

// secondaryAvailable_ remembers what was last reported, and the results of insert() and erase()
// show whether that changes. Unmuted, unmuted, muted, muted gives one starting and one stopped
// event.
void MeetingBackedQuorvaneEngine::noteSecondary(std::uint64_t uid, bool muted)
{
    if (muted) {
        if (secondaryAvailable_.erase(uid))
            emitEvent(RemoteSecondaryVideoStateChangedEvent {uid, RemoteVideoState::stopped,
                                                             RemoteVideoStateReason::remoteMuted});
        return;
    }
    if (secondaryAvailable_.insert(uid).second)
        emitEvent(RemoteSecondaryVideoStateChangedEvent {uid, RemoteVideoState::starting,
                                                         RemoteVideoStateReason::remoteUnmuted});
}

// Forgets what is kept for a uid that has left, so if it returns its camera and microphone are
// reported as on first sight. A second camera still noted as available gets its stopped event
// here, ahead of the leave event from handleParticipants().
void MeetingBackedQuorvaneEngine::cleanupRemote(std::uint64_t uid)
{
    stopWatching(remoteCameraTracks_, remoteFrameWatchers_, uid);
    remoteCameraOn_.erase(uid);
    remoteMicHasPublication_.erase(uid);
    remoteMicMuted_.erase(uid);
    if (const auto view = remoteVideoViews_.find(uid); view != remoteVideoViews_.end()) {
        ContainerVideoView::remove(view->second);
        remoteVideoViews_.erase(view);
    }
    remoteContainers_.erase(uid);
    detachRemoteSecondaryTrack(uid);
    if (const auto view = remoteSecondaryVideoViews_.find(uid); view != remoteSecondaryVideoViews_.end()) {
        ContainerVideoView::remove(view->second);
        remoteSecondaryVideoViews_.erase(view);
    }
    remoteSecondaryContainers_.erase(uid);
    if (secondaryAvailable_.erase(uid))
        emitEvent(RemoteSecondaryVideoStateChangedEvent {uid, RemoteVideoState::stopped,
                                                         RemoteVideoStateReason::remoteMuted});
    share_.onUserLeft(uid);
}

// Detaches the tracks but keeps the views, which refreshSecondaryCameras() fills again after a
// rejoin. Uids are collected first, because detaching erases from the track map being read.
void MeetingBackedQuorvaneEngine::dropRemoteSecondaryVideoOnConnectionLost()
{
    std::set<std::uint64_t> uids;
    for (const auto &entry : remoteSecondaryCameraTracks_)
        uids.insert(entry.first);
    for (const auto &entry : remoteSecondaryVideoViews_)
        uids.insert(entry.first);
    for (const std::uint64_t uid : uids) {
        detachRemoteSecondaryTrack(uid);
        if (secondaryAvailable_.erase(uid))
            later([this, uid] {
                emitEvent(RemoteSecondaryVideoStateChangedEvent {uid, RemoteVideoState::stopped,
                                                                 RemoteVideoStateReason::remoteMuted});
            });
    }
}

// Serves both destroy() and the destructor, and emits no events. After it the engine knows no
// remote user, track or view.
void MeetingBackedQuorvaneEngine::unbindAllVideoViews()
{
    ContainerVideoView::remove(localVideoView_);
    localVideoView_ = nullptr;
    localContainer_ = nullptr;
    for (const auto &entry : remoteVideoViews_)
        ContainerVideoView::remove(entry.second);
    remoteVideoViews_.clear();
    remoteContainers_.clear();
    // A track may still hold its watcher as a renderer, so each one is disarmed before the map
    // lets go of it. The main cameras' watchers below are treated the same way.
    for (const auto &entry : remoteSecondaryFrameWatchers_)
        entry.second->disarm();
    remoteSecondaryFrameWatchers_.clear();
    for (const auto &entry : remoteSecondaryVideoViews_)
        ContainerVideoView::remove(entry.second);
    remoteSecondaryVideoViews_.clear();
    remoteSecondaryContainers_.clear();
    remoteSecondaryCameraTracks_.clear();
    for (const auto &entry : remoteFrameWatchers_)
        entry.second->disarm();
    remoteFrameWatchers_.clear();
    remoteCameraTracks_.clear();
    knownRemoteUids_.clear();
    remoteCameraOn_.clear();
    remoteMicHasPublication_.clear();
    remoteMicMuted_.clear();
    secondaryAvailable_.clear();
}
