/*
 * Runs one room connection at a time and turns the library's events and completions into callbacks
 * with plain values. connect creates the room with this engine as its delegate; the event handlers
 * go through hop, which moves them to the main thread and drops them once that connection has been
 * replaced or left. Calls on the microphone, camera and hand act on the current room's local
 * participant and store their outcome only if that room is still current. Participant changes go
 * out as a complete new list, not as differences.
 */
#include "app/Meeting/MeetingNativeLiveKitEngine.h"

#include "app/Meeting/MeetingNativeLiveKitOptions.h"
#include "app/Meeting/MeetingNativeReaders.h"
#include "livekit/RemoteAudioTrack.h"
#include "sdk/LocalParticipantDataPublisher.h"
#include "sdk/RoomSignaling.h"
#include "sdk/VirtualBackgroundProcessors.h"

#include <QUrl>

namespace {

using Json = qv::json::Json;
using livekit::TrackSource;

// The reason withReason falls back on when there is no error or its message is empty.
const QString kNoNetwork = QStringLiteral("请检查网络");

bool isServiceIdentity(const QString &identity)
{
    // Only the start of the identity counts: "recorder-7" matches, "my-recorder-7" does not.
    // onParticipantConnected uses this to leave such members out of the join notices.
    return identity.startsWith(u"recorder-") || identity.startsWith(u"asr-") || identity.startsWith(u"screen-");
}

// What a backend of the library could serve: a scheme and a host ("hub://name", "wss://host").
bool isUsableUrl(const QString &text)
{
    // A bare host name parses as a path with neither scheme nor host, so it is refused here before
    // any room is made.
    const QUrl url(text, QUrl::StrictMode);
    return !text.isEmpty() && url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

QString withReason(const QString &prefix, const std::optional<qv::Error> &error)
{
    return prefix + (error && !error->message.isEmpty() ? error->message : kNoNetwork);
}

} // namespace

MeetingNativeLiveKitEngine::MeetingNativeLiveKitEngine(qv::Clock &clock)
    : clock_(clock)
{}

MeetingNativeLiveKitEngine::~MeetingNativeLiveKitEngine()
{
    // The room was given a pointer to this engine as its delegate, and others may still hold the
    // room. Clearing the pointer keeps it from calling a destroyed object.
    if (room_)
        room_->setDelegate(nullptr);
}

// Threads and connections.

void MeetingNativeLiveKitEngine::hop(std::function<void()> handler)
{
    // The number is read when the event arrives and compared again when the handler runs. An event
    // queued under connection 4 is dropped if the counter has reached 5 by then.
    const std::uint64_t connection = connection_.load();
    qv::onMain([self = qv::WeakRef<MeetingNativeLiveKitEngine>(this), connection, handler = std::move(handler)] {
        // The handlers capture the bare engine pointer. They may do so because they run only after
        // this check, on the main thread, has found the engine alive.
        const auto *engine = self.get();
        if (engine && engine->connection_.load() == connection)
            handler();
    });
}

void MeetingNativeLiveKitEngine::beginConnection()
{
    // Every increase makes the handlers already queued by hop stale, and also a connect completion
    // that carries the old number.
    connection_.fetch_add(1);
}

void MeetingNativeLiveKitEngine::leaveRoom(std::function<void()> left)
{
    // room_ is emptied and the counter raised before the old room is told anything, so code that
    // runs meanwhile already sees an engine without a room.
    const std::shared_ptr<livekit::Room> room = std::move(room_);
    room_.reset();
    beginConnection();
    if (!room) {
        // Even with nothing to leave, the callback comes later and not from within this call, so
        // callers can rely on one order of events.
        qv::onMain([self = qv::WeakRef<MeetingNativeLiveKitEngine>(this), left = std::move(left)] {
            if (self)
                left();
        });
        return;
    }
    // Silenced first: nothing the old room still reports reaches this engine.
    room->setDelegate(nullptr);
    // The callback holds the room, which keeps it alive until its disconnect has finished. The
    // result is ignored: a room that failed to close properly still counts as left.
    room->disconnect(
        [room, self = qv::WeakRef<MeetingNativeLiveKitEngine>(this), left = std::move(left)](qv::Result<void>) {
            if (self)
                left();
        });
}

void MeetingNativeLiveKitEngine::setPhase(Phase phase)
{
    // Stored before the callback, so that code called from onPhase reads the new value. Repeats
    // are not filtered: connected can be reported both by the connect completion and by the state
    // event.
    phase_ = phase;
    if (onPhase)
        onPhase(phase);
}

// Connecting and disconnecting.

void MeetingNativeLiveKitEngine::connect(const QString &url, const QString &token,
                                         std::function<void(qv::Result<void>)> done)
{
    // An unusable address is refused before any state changes, so a room already joined stays
    // joined. Here, as on the other paths, done is called without a check and must be set.
    const QString trimmed = MeetingNative::fullTrimmed(url);
    if (!isUsableUrl(trimmed)) {
        qv::onMain([done = std::move(done)] {
            done(livekit::makeError(livekit::ErrorCode::InvalidUrl, QStringLiteral("the room URL is not usable")));
        });
        return;
    }
    // Read now because it decides between starting at once and first leaving the old room.
    const bool hadRoom = room_ != nullptr;
    disconnectHandled_ = false;
    setPhase(Phase::connecting);
    // Runs either at once or after the old room is left. It needs room_ to be empty and the
    // connection number to be final, since the completion below compares against that number.
    const auto start = [this, trimmed, token, done] {
        Q_ASSERT(!room_);
        disconnectHandled_ = false;
        // Members written in an earlier room are forgotten here, so writeMetadata does not carry
        // them into the new one.
        ownMetadata_ = Json::object();
        livekit::Room::prepareAudio();
        const std::uint64_t connection = connection_.load();
        room_ = livekit::Room::create(MeetingNativeLiveKitOptions::roomOptions(), this);
        // The completion holds the room only weakly, so that it does not keep alive a room which
        // has been replaced. The pointer also serves to tell whether room_ is still the same
        // object.
        const std::weak_ptr<livekit::Room> room = room_;
        room_->connect(trimmed, token, std::nullopt,
                       [this, self = qv::WeakRef<MeetingNativeLiveKitEngine>(this), room, connection,
                        done](qv::Result<void> joined) {
                           // A room that is no longer current changes nothing here; its caller still hears.
                           if (!self || !isCurrent(room) || connection_.load() != connection)
                               return done(joined.ok() ? qv::Result<void>(livekit::makeError(
                                                             livekit::ErrorCode::Cancelled,
                                                             QStringLiteral("a newer connection replaced this one")))
                                                       : joined);
                           // A failed room is dropped before the phase is reported, so a new
                           // connect made from onPhase finds no old room to leave.
                           if (!joined) {
                               room_.reset();
                               setPhase(Phase::disconnected);
                               return done(joined);
                           }
                           // From here the room is joined. State that existed before the join is
                           // fetched by hand: the local quality, screen shares already running and
                           // the participants already present. done comes last, when all callbacks
                           // have been told.
                           localIdentity_ = room_->localParticipant()->identity();
                           setPhase(Phase::connected);
                           reportLocalQuality();
                           syncRemoteScreenShare();
                           emitParticipants();
                           done({});
                       });
    };
    if (!hadRoom) {
        // leaveRoom does this on the other path. Here it is called directly, so that each attempt
        // gets its own number.
        beginConnection();
        start();
        return;
    }
    // The room of an earlier connect is left before the new one joins under the same identity.
    clearLocalTracks();
    // leaveRoom raises the counter by one, so this is the number it will have while leaving. From
    // 4 it becomes 5; a second connect or a disconnect during the wait makes it 6, and the older
    // attempt then ends as cancelled.
    const std::uint64_t leaving = connection_.load() + 1;
    leaveRoom([this, leaving, start, done] {
        if (connection_.load() != leaving || room_)
            return done(livekit::makeError(livekit::ErrorCode::Cancelled, QStringLiteral("the connect was cancelled")));
        start();
    });
}

void MeetingNativeLiveKitEngine::clearLocalTracks()
{
    // Forgets only this engine's own references and flags; the tracks themselves are not
    // unpublished here. Both callers leave the room right afterwards, and the screen share is told
    // before that happens.
    localCameraTrack_.reset();
    localCameraPublication_.reset();
    localMicPublication_.reset();
    localAudioEnabled_ = false;
    localCameraEnabled_ = false;
    screenShare_.leaveRoom();
    backgroundProcessor_.reset();
}

void MeetingNativeLiveKitEngine::disconnect(std::function<void()> done)
{
    clearLocalTracks();
    // The field changes at once, but onPhase hears of it only after the room has been left.
    // setPhase would report it too early. Unlike in connect, done may be empty here.
    phase_ = Phase::disconnected;
    leaveRoom([this, done = std::move(done)] {
        if (onPhase)
            onPhase(Phase::disconnected);
        if (done)
            done();
    });
}

void MeetingNativeLiveKitEngine::handleDisconnect(const std::optional<qv::Error> &error)
{
    // Reports one disconnect per connection; connect clears the flag for the next one. Without it
    // a repeated event would show its message twice.
    if (disconnectHandled_)
        return;
    disconnectHandled_ = true;
    setPhase(Phase::disconnected);
    // An end without an error is a normal one: the phase changes and nothing else is reported.
    if (!error)
        return;
    // Being replaced, removed or left without a room goes to onForcedDisconnect and not to
    // onError, so each end is reported through one callback only. Cancelled stays silent, and any
    // other code becomes a message with its reason.
    switch (livekit::errorCode(*error)) {
    case livekit::ErrorCode::DuplicateIdentity:
        if (onForcedDisconnect)
            onForcedDisconnect(MeetingNative::ForcedDisconnect::duplicateIdentity);
        return;
    case livekit::ErrorCode::ParticipantRemoved:
        if (onForcedDisconnect)
            onForcedDisconnect(MeetingNative::ForcedDisconnect::removedByHost);
        return;
    case livekit::ErrorCode::RoomDeleted:
        if (onForcedDisconnect)
            onForcedDisconnect(MeetingNative::ForcedDisconnect::roomDeleted);
        return;
    case livekit::ErrorCode::Cancelled:
        return;
    default:
        if (onError)
            onError(withReason(QStringLiteral("连接已断开:"), error));
    }
}

// Participants.

void MeetingNativeLiveKitEngine::emitParticipants()
{
    if (!room_)
        return;
    std::vector<MeetingNativeParticipant> list;
    // The local participant always comes first, marked by the second argument, followed by the
    // remote ones in the room's order. Service identities are not filtered out here.
    list.push_back(MeetingNativeParticipant::snapshot(*room_->localParticipant(), true));
    for (const auto &remote : room_->remoteParticipants())
        list.push_back(MeetingNativeParticipant::snapshot(*remote, false));
    if (onParticipants)
        onParticipants(list);
}

void MeetingNativeLiveKitEngine::reportLocalQuality()
{
    // Only Poor counts as bad; every other quality, an unknown one included, reports false.
    if (room_ && onLocalQuality)
        onLocalQuality(room_->localParticipant()->connectionQuality() == livekit::ConnectionQuality::Poor);
}

// Room events.

void MeetingNativeLiveKitEngine::onConnectionStateChanged(livekit::Room &, livekit::ConnectionState state,
                                                          livekit::ConnectionState)
{
    // The state is copied into the handler, since the room may have moved on by the time it runs.
    hop([this, state] {
        switch (state) {
        case livekit::ConnectionState::Connecting:
            return setPhase(Phase::connecting);
        case livekit::ConnectionState::Reconnecting:
            return setPhase(Phase::reconnecting);
        case livekit::ConnectionState::Connected:
            setPhase(Phase::connected);
            // Permissions are read again before the list goes out, so that setMicrophone decides
            // by the current grant. The returned value is not needed; the call is made for
            // canPublishMic_.
            refreshMicPermission(true);
            return emitParticipants();
        case livekit::ConnectionState::Disconnected:
        // A room that is still closing already counts as disconnected.
        case livekit::ConnectionState::Disconnecting:
            return setPhase(Phase::disconnected);
        }
    });
}

void MeetingNativeLiveKitEngine::onReconnecting(livekit::Room &)
{
    hop([this] { setPhase(Phase::reconnecting); });
}

void MeetingNativeLiveKitEngine::onReconnected(livekit::Room &)
{
    hop([this] {
        // Shares may have started and people come or gone during the gap, so the same catch-up as
        // after a first join follows.
        setPhase(Phase::connected);
        reportLocalQuality();
        syncRemoteScreenShare();
        emitParticipants();
    });
}

void MeetingNativeLiveKitEngine::onFailedToConnect(livekit::Room &, const qv::Error &error)
{
    hop([this, error] {
        // The phase comes before the message, so that onError finds the engine already
        // disconnected. The caller of connect gets its own result through done.
        setPhase(Phase::disconnected);
        if (onError)
            onError(withReason(QStringLiteral("音视频连接失败:"), error));
    });
}

void MeetingNativeLiveKitEngine::onDisconnected(livekit::Room &, const std::optional<qv::Error> &error)
{
    hop([this, error] { handleDisconnect(error); });
}

void MeetingNativeLiveKitEngine::onParticipantConnected(livekit::Room &,
                                                        const std::shared_ptr<livekit::RemoteParticipant> &participant)
{
    hop([this, participant] {
        emitParticipants();
        // The newcomer may already be sharing a screen, so its publications are looked through at
        // once.
        syncRemoteScreenShare();
        screenShare_.refreshRelay();
        const QString identity = participant->identity();
        // Service members are part of the list just sent, but nobody is told that they joined.
        if (isServiceIdentity(identity) || !onParticipantJoined)
            return;
        const QString name = MeetingNative::fullTrimmed(participant->name());
        // A name that is empty after trimming is replaced by the identity, so the notice is never
        // blank for a participant that has one.
        onParticipantJoined(name.isEmpty() ? identity : name);
    });
}

void MeetingNativeLiveKitEngine::onParticipantDisconnected(livekit::Room &,
                                                           const std::shared_ptr<livekit::RemoteParticipant> &)
{
    hop([this] {
        emitParticipants();
        screenShare_.refreshRelay();
    });
}

void MeetingNativeLiveKitEngine::onParticipantNameChanged(livekit::Room &,
                                                          const std::shared_ptr<livekit::Participant> &)
{
    hop([this] { emitParticipants(); });
}

void MeetingNativeLiveKitEngine::onParticipantMetadataChanged(livekit::Room &,
                                                              const std::shared_ptr<livekit::Participant> &)
{
    hop([this] { emitParticipants(); });
}

void MeetingNativeLiveKitEngine::onParticipantAttributesChanged(livekit::Room &,
                                                                const std::shared_ptr<livekit::Participant> &,
                                                                const livekit::Attributes &)
{
    hop([this] { emitParticipants(); });
}

void MeetingNativeLiveKitEngine::onParticipantPermissionsChanged(livekit::Room &,
                                                                 const std::shared_ptr<livekit::Participant> &)
{
    hop([this] {
        // The order matters: a listener that reacts to the new list by switching the microphone on
        // must meet the new permission, not the old one.
        refreshMicPermission(true);
        emitParticipants();
    });
}

void MeetingNativeLiveKitEngine::onConnectionQualityChanged(livekit::Room &,
                                                            const std::shared_ptr<livekit::Participant> &participant,
                                                            livekit::ConnectionQuality quality)
{
    // Remote participants' quality is dropped before the hop, which saves a trip to the main
    // thread for each such event.
    if (!participant->isLocal())
        return;
    hop([this, quality] {
        if (onLocalQuality)
            onLocalQuality(quality == livekit::ConnectionQuality::Poor);
    });
}

void MeetingNativeLiveKitEngine::onActiveSpeakersChanged(
    livekit::Room &, const std::vector<std::shared_ptr<livekit::Participant>> &speakers)
{
    // Identities are copied out here, so the handler carries plain strings and does not hold the
    // participants. Speakers without an identity are left out, and an empty list means that nobody
    // is speaking.
    QStringList identities;
    for (const auto &speaker : speakers)
        if (const QString identity = speaker->identity(); !identity.isEmpty())
            identities.push_back(identity);
    hop([this, identities] {
        if (onSpeakers)
            onSpeakers(identities);
    });
}

void MeetingNativeLiveKitEngine::onTrackPublished(livekit::Room &, const std::shared_ptr<livekit::RemoteParticipant> &,
                                                  const std::shared_ptr<livekit::RemoteTrackPublication> &publication)
{
    hop([this, publication] {
        // Screen shares are subscribed as soon as they appear. Cameras are not touched here;
        // ensureCameraSubscribed asks for those one participant at a time.
        if (publication->source() == TrackSource::ScreenShareVideo && !publication->isSubscribed())
            publication->setSubscribed(true);
        emitParticipants();
    });
}

void MeetingNativeLiveKitEngine::onTrackUnpublished(livekit::Room &,
                                                    const std::shared_ptr<livekit::RemoteParticipant> &,
                                                    const std::shared_ptr<livekit::RemoteTrackPublication> &)
{
    hop([this] { emitParticipants(); });
}

void MeetingNativeLiveKitEngine::onTrackSubscribed(livekit::Room &, const std::shared_ptr<livekit::RemoteParticipant> &,
                                                   const std::shared_ptr<livekit::RemoteTrackPublication> &publication,
                                                   const std::shared_ptr<livekit::Track> &track)
{
    hop([this, publication, track] {
        // Our own shared screen's sound, coming back through the room, stays silent here.
        if (publication->source() == TrackSource::ScreenShareAudio && screenShare_.publication())
            if (const auto audio = std::dynamic_pointer_cast<livekit::RemoteAudioTrack>(track))
                audio->setVolume(0);
        emitParticipants();
    });
}

void MeetingNativeLiveKitEngine::onTrackUnsubscribed(livekit::Room &,
                                                     const std::shared_ptr<livekit::RemoteParticipant> &,
                                                     const std::shared_ptr<livekit::RemoteTrackPublication> &,
                                                     const std::shared_ptr<livekit::Track> &)
{
    hop([this] { emitParticipants(); });
}

void MeetingNativeLiveKitEngine::onTrackMuted(livekit::Room &, const std::shared_ptr<livekit::Participant> &,
                                              const std::shared_ptr<livekit::TrackPublication> &, bool)
{
    hop([this] { emitParticipants(); });
}

void MeetingNativeLiveKitEngine::onLocalTrackPublished(
    livekit::Room &, const std::shared_ptr<livekit::LocalParticipant> &,
    const std::shared_ptr<livekit::LocalTrackPublication> &publication)
{
    hop([this, publication] {
        // The cast gives null for anything but a local video track, so audio and screen
        // publications fall through to the list update alone.
        const auto track = std::dynamic_pointer_cast<livekit::LocalVideoTrack>(publication->track());
        if (publication->source() == TrackSource::Camera && track) {
            localCameraTrack_ = track;
            localCameraPublication_ = publication;
            localCameraEnabled_ = true;
            // setCamera's completion applies the background as well. That does no harm, because
            // applyVirtualBackground replaces the processor and does not add a second one.
            applyVirtualBackground();
            if (onLocalCameraTrack)
                onLocalCameraTrack(track);
        }
        emitParticipants();
    });
}

void MeetingNativeLiveKitEngine::onLocalTrackUnpublished(
    livekit::Room &, const std::shared_ptr<livekit::LocalParticipant> &,
    const std::shared_ptr<livekit::LocalTrackPublication> &publication)
{
    hop([this, publication] {
        if (publication->source() == TrackSource::Camera) {
            localCameraTrack_.reset();
            localCameraPublication_.reset();
            localCameraEnabled_ = false;
            // The null track tells the listener to let go of its preview.
            if (onLocalCameraTrack)
                onLocalCameraTrack(nullptr);
        }
        emitParticipants();
    });
}

void MeetingNativeLiveKitEngine::onDataReceived(livekit::Room &, const QByteArray &data,
                                                const std::shared_ptr<livekit::RemoteParticipant> &participant,
                                                const QString &topic)
{
    // Data without a participant gets an empty sender; the listener must allow for that.
    const QString sender = participant ? participant->identity() : QString();
    hop([this, data, sender, topic] {
        if (onData)
            onData(topic, data, sender);
    });
}

// Remote video.

void MeetingNativeLiveKitEngine::setRemoteVideoQuality(const QString &identity, livekit::VideoQuality quality)
{
    // No room and an unknown identity end the same way: the request is dropped, not kept for
    // later, so it has to be repeated once the participant is there.
    const auto participant = room_ ? room_->remoteParticipant(identity) : nullptr;
    if (!participant)
        return;
    for (const auto &publication : participant->remoteTrackPublications())
        if (publication->source() == TrackSource::Camera)
            publication->setVideoQuality(quality);
}

void MeetingNativeLiveKitEngine::ensureCameraSubscribed(const QString &identity)
{
    const auto participant = room_ ? room_->remoteParticipant(identity) : nullptr;
    if (!participant)
        return;
    for (const auto &publication : participant->remoteTrackPublications())
        if (publication->source() == TrackSource::Camera &&
            publication->name() != MeetingNativeParticipant::secondaryCameraName && !publication->isSubscribed())
            publication->setSubscribed(true);
}

void MeetingNativeLiveKitEngine::syncRemoteScreenShare()
{
    if (!room_)
        return;
    // Covers shares published before this engine could hear of them, or during a reconnect. Those
    // already subscribed are skipped, so it can be called repeatedly.
    for (const auto &participant : room_->remoteParticipants())
        for (const auto &publication : participant->remoteTrackPublications())
            if (publication->source() == TrackSource::ScreenShareVideo && !publication->isSubscribed())
                publication->setSubscribed(true);
}

bool MeetingNativeLiveKitEngine::hasMultipleCameras()
{
    return livekit::CameraCapturer::captureDevices().size() > 1;
}

// Microphone, camera and background.

bool MeetingNativeLiveKitEngine::refreshMicPermission(bool fallback)
{
    // Without a room the caller's fallback is returned and canPublishMic_ keeps its last value.
    if (!room_)
        return fallback;
    canPublishMic_ = room_->localParticipant()->permissions().allowsPublishing(TrackSource::Microphone);
    return canPublishMic_;
}

void MeetingNativeLiveKitEngine::setMicrophone(bool enabled, std::function<void(qv::Result<bool>)> done)
{
    // Switching off needs no permission, only a room. A refusal is not an error: done receives
    // false, meaning that the microphone is off.
    if (!room_ || (enabled && !canPublishMic_)) {
        qv::onMain([done = std::move(done)] { done(false); });
        return;
    }
    const std::weak_ptr<livekit::Room> room = room_;
    room_->localParticipant()->setMicrophoneEnabled(
        enabled, std::nullopt, std::nullopt,
        [this, self = qv::WeakRef<MeetingNativeLiveKitEngine>(this), room, enabled,
         done = std::move(done)](qv::Result<std::shared_ptr<livekit::LocalTrackPublication>> published) {
            // A failure reaches the caller even if the engine or the room has gone, while the
            // fields below are written only for the room the request was made in.
            if (!published)
                return done(published.error());
            if (!self || !isCurrent(room))
                return done(false);
            localMicPublication_ = published.value();
            // Asking for the microphone is not enough: if no publication came back, the result is
            // false although enabled was true.
            localAudioEnabled_ = enabled && localMicPublication_ != nullptr;
            done(localAudioEnabled_);
        });
}

void MeetingNativeLiveKitEngine::setCamera(bool enabled, std::function<void(qv::Result<void>)> done)
{
    if (!room_) {
        // Without a room there is no camera to change, and the call counts as a success.
        qv::onMain([done = std::move(done)] { done({}); });
        return;
    }
    const std::weak_ptr<livekit::Room> room = room_;
    room_->localParticipant()->setCameraEnabled(
        enabled, std::nullopt, std::nullopt,
        [this, self = qv::WeakRef<MeetingNativeLiveKitEngine>(this), room, enabled,
         done = std::move(done)](qv::Result<std::shared_ptr<livekit::LocalTrackPublication>> published) {
            if (!published)
                return done(published.error());
            if (!self || !isCurrent(room))
                return done({});
            const auto &publication = published.value();
            const auto track =
                publication ? std::dynamic_pointer_cast<livekit::LocalVideoTrack>(publication->track()) : nullptr;
            // The three fields change together: either all describe a running camera or they are
            // false and null. Switching on without getting a video track therefore ends as
            // switched off, and the listener receives null.
            localCameraEnabled_ = enabled && track;
            localCameraPublication_ = localCameraEnabled_ ? publication : nullptr;
            localCameraTrack_ = localCameraEnabled_ ? track : nullptr;
            if (localCameraEnabled_)
                applyVirtualBackground();
            if (onLocalCameraTrack)
                onLocalCameraTrack(localCameraTrack_);
            // When switching on brought no track, the participant list is not sent again.
            if (!enabled || track)
                emitParticipants();
            done({});
        });
}

void MeetingNativeLiveKitEngine::switchCamera(std::function<void()> done)
{
    // Wraps the optional callback so that each path below can call it without a check.
    const auto finish = [done = std::move(done)] {
        if (done)
            done();
    };
    // Stays null when the camera is off or its track is not fed by a camera capturer; there is
    // then nothing to switch.
    const auto capturer =
        localCameraTrack_ ? std::dynamic_pointer_cast<livekit::CameraCapturer>(localCameraTrack_->capturer()) : nullptr;
    const std::vector<livekit::CameraDevice> devices = livekit::CameraCapturer::captureDevices();
    // The size check also keeps the remainder below from dividing by zero.
    if (!capturer || !room_ || devices.size() < 2) {
        qv::onMain(finish);
        return;
    }
    // If the current device is no longer listed, the position stays 0 and the switch goes to the
    // second device.
    std::size_t position = 0;
    if (const auto current = capturer->device())
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (devices[i].deviceId == current->deviceId) {
                position = i;
                break;
            }
    const livekit::CameraCaptureOptions next {
        devices[(position + 1) % devices.size()].deviceId, livekit::CameraPosition::Unspecified, {640, 480}, 30};
    room_->localParticipant()->setCameraEnabled(
        true, next, std::nullopt,
        [this, self = qv::WeakRef<MeetingNativeLiveKitEngine>(this),
         finish](const qv::Result<std::shared_ptr<livekit::LocalTrackPublication>> &) {
            if (self)
                emitParticipants();
            // Called whatever the result, so finish means that the attempt is over, not that the
            // camera has changed.
            finish();
        });
}

void MeetingNativeLiveKitEngine::setVirtualBackground(MeetingNativeVirtualBackground option)
{
    // Stored even while the camera is off; the choice is applied when a camera track arrives.
    virtualBackground_ = option;
    applyVirtualBackground();
}

void MeetingNativeLiveKitEngine::applyVirtualBackground()
{
    if (!localCameraTrack_)
        return;
    // The old processor goes before the new one is made: the track never runs two.
    localCameraTrack_->setProcessor(nullptr);
    // makeProcessor may return null, and the track then stays without a processor, as the call
    // above left it.
    backgroundProcessor_ = VirtualBackgroundProcessors::makeProcessor(virtualBackground_);
    if (backgroundProcessor_)
        localCameraTrack_->setProcessor(backgroundProcessor_);
}

// Chat, hand and metadata.

bool MeetingNativeLiveKitEngine::sendChat(const QString &uid, const QString &name, const QString &text)
{
    if (!room_)
        return false;
    RoomSignaling::Data data = {
        {"type", "chat"}, {"uid", uid.toStdString()}, {"name", name.toStdString()}, {"text", text.toStdString()}};
    // The text form must be made before data is moved into the signal below.
    const auto legacy = qv::json::dump(data);
    if (!legacy)
        return false;
    const auto publisher = std::make_shared<LocalParticipantDataPublisher>(room_->localParticipant());
    // The time is left at 0 here and filled in just before sending.
    RoomSignaling::Signal signal {QStringLiteral("chat"),
                                  RoomSignaling::kindMeeting,
                                  std::move(data),
                                  QStringLiteral("chat"),
                                  qv::json::toQString(legacy.value()),
                                  uid,
                                  0};
    // Sent later on the main thread, apart from any check of the connection. The publisher is held
    // by the call itself, and the clock is captured by reference, so it has to outlive the call.
    qv::onMain([publisher, signal = std::move(signal), &clock = clock_]() mutable {
        signal.at = RoomSignaling::nowMs(clock);
        RoomSignaling::send(publisher, signal, {});
    });
    // True means that the message was handed over for sending, not that it arrived.
    return true;
}

void MeetingNativeLiveKitEngine::setHand(bool raised, std::function<void(qv::Result<void>)> done)
{
    const auto finish = [done = std::move(done)](qv::Result<void> outcome) {
        if (done)
            done(std::move(outcome));
    };
    if (!room_) {
        qv::onMain([finish] { finish({}); });
        return;
    }
    const std::weak_ptr<livekit::Room> room = room_;
    // All existing attributes are copied and only "hand" is changed, so the others are sent back
    // as they were.
    livekit::Attributes attributes = room_->localParticipant()->attributes();
    attributes[QStringLiteral("hand")] = raised ? QStringLiteral("1") : QStringLiteral("0");
    room_->localParticipant()->setAttributes(attributes, [this, self = qv::WeakRef<MeetingNativeLiveKitEngine>(this),
                                                          room, raised, finish](qv::Result<void> set) {
        if (!set)
            return finish(set);
        if (self && isCurrent(room)) {
            // The flag changes only after the room has accepted the attribute, so
            // publishLocalMetadata repeats a confirmed state. The metadata then carries the same
            // value as the attribute. If the room was replaced meanwhile, neither is touched, yet
            // the caller still hears of the success.
            localHandRaised_ = raised;
            writeMetadata({{"hand", raised}});
        }
        finish({});
    });
}

void MeetingNativeLiveKitEngine::publishLocalMetadata(const QString &role, bool camOn, bool standby, std::int64_t camAt)
{
    if (!room_)
        return;
    // An empty role is published as "participant", and both flags below are then false.
    const QString given = role.isEmpty() ? QStringLiteral("participant") : role;
    // Values that make sense only with a running camera are cleared without one: camOn false,
    // standby true and camAt 1700 are written as false, false and 0.
    writeMetadata({{"role", given.toStdString()},
                   {"isHost", role == u"host"},
                   {"isAdmin", role == u"admin"},
                   {"camOn", camOn},
                   {"standby", camOn && standby},
                   {"camAt", camOn ? camAt : 0},
                   {"hand", localHandRaised_}});
}

void MeetingNativeLiveKitEngine::writeMetadata(const Json &members)
{
    if (!room_)
        return;
    // Each write carries every member this engine wrote before it, so a write never republishes a
    // stale value of another, whatever the room has echoed back so far; the others' members stay.
    ownMetadata_.update(members);
    // Starts from what the room holds now and lays this engine's own members over it. If the room
    // still shows "hand" as false after true was written, the merged text says true.
    Json metadata = MeetingNativeParticipant::metadataObject(room_->localParticipant()->metadata());
    metadata.update(ownMetadata_);
    if (const auto text = qv::json::dump(metadata))
        room_->localParticipant()->setMetadata(qv::json::toQString(text.value()));
}
