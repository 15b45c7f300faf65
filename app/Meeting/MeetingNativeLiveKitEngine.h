#pragma once

#include "app/Meeting/MeetingNativeChatMessage.h"
#include "app/Meeting/MeetingNativeParticipant.h"
#include "app/Meeting/MeetingNativeScreenShare.h"
#include "livekit/Room.h"
#include "platform/base/Clock.h"
#include "platform/base/WeakRef.h"
#include "sdk/MeetingNativeVirtualBackground.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The one connection of a meeting or a class to its LiveKit room: connects with the business
// server's credentials, publishes the microphone and camera, tells the others the local role,
// camera state and hand, and tells its one owner who is present and what happens. Every call and
// every callback is on the main thread: room events hop there first, through a guard of the
// connection they belong to, so events and completions of a room that is no longer current (or of
// an engine that is gone) fall away.
class MeetingNativeLiveKitEngine final : public livekit::RoomDelegate, public qv::Trackable {
public:
    enum class Phase { idle, connecting, connected, reconnecting, disconnected };

    explicit MeetingNativeLiveKitEngine(qv::Clock &clock = qv::SystemClock::shared());
    // Leaves the room silently.
    ~MeetingNativeLiveKitEngine() override;
    MeetingNativeLiveKitEngine(const MeetingNativeLiveKitEngine &) = delete;
    MeetingNativeLiveKitEngine &operator=(const MeetingNativeLiveKitEngine &) = delete;

    // Set once by the owner; an unset callback is skipped.
    std::function<void(Phase)> onPhase;
    // The whole list, local participant first, then the remote ones in join order, none filtered out.
    std::function<void(const std::vector<MeetingNativeParticipant> &)> onParticipants;
    // A remote person joined (not a "recorder-", "asr-" or "screen-" identity): its trimmed name,
    // or its identity when the name is blank.
    std::function<void(const QString &name)> onParticipantJoined;
    // Every data message; the sender is empty for data the server sent.
    std::function<void(const QString &topic, const QByteArray &payload, const QString &sender)> onData;
    std::function<void(const QStringList &identities)> onSpeakers;
    // True while the local connection quality is poor.
    std::function<void(bool poor)> onLocalQuality;
    std::function<void(const std::shared_ptr<livekit::LocalVideoTrack> &track)> onLocalCameraTrack;
    // "音视频连接失败:…" or "连接已断开:…".
    std::function<void(const QString &message)> onError;
    std::function<void(MeetingNative::ForcedDisconnect reason)> onForcedDisconnect;
    std::function<void(const std::optional<QRect> &frame)> onScreenSourceFrame;
    std::function<void(const QString &reason)> onScreenShareEnded;

    const std::shared_ptr<livekit::Room> &room() const { return room_; }
    Phase phase() const { return phase_; }
    const QString &localIdentity() const { return localIdentity_; }
    const std::shared_ptr<livekit::LocalVideoTrack> &localCameraTrack() const { return localCameraTrack_; }
    const std::shared_ptr<livekit::LocalTrackPublication> &localCameraPublication() const
    {
        return localCameraPublication_;
    }
    const std::shared_ptr<livekit::LocalTrackPublication> &localMicPublication() const { return localMicPublication_; }
    bool localAudioEnabled() const { return localAudioEnabled_; }
    bool localCameraEnabled() const { return localCameraEnabled_; }
    bool canPublishMic() const { return canPublishMic_; }
    bool localHandRaised() const { return localHandRaised_; }
    const std::shared_ptr<livekit::LocalVideoTrack> &localScreenTrack() const { return screenShare_.track(); }
    const std::shared_ptr<livekit::LocalTrackPublication> &localScreenPublication() const
    {
        return screenShare_.publication();
    }
    MeetingNativeScreenShare &screenShare() { return screenShare_; }
    const MeetingNativeScreenShare &screenShare() const { return screenShare_; }
    MeetingNativeVirtualBackground virtualBackground() const { return virtualBackground_; }

    // Connection. A blank or malformed URL fails with the library's InvalidUrl before anything
    // changes; a room still held is left first. Any later failure has reported `disconnected`
    // before it reaches `done`.
    void connect(const QString &url, const QString &token, std::function<void(qv::Result<void>)> done);
    // Always ends with onPhase(disconnected), then `done`.
    void disconnect(std::function<void()> done = {});

    // Remote video: requests that fail are ignored.
    void setRemoteVideoQuality(const QString &identity, livekit::VideoQuality quality);
    void ensureCameraSubscribed(const QString &identity);
    static bool hasMultipleCameras();

    // Local media. Library failures reach `done` unchanged and change nothing.
    // Answers whether the microphone is now published and live; false without a room and, when
    // enabling, while the server does not let the microphone be published.
    void setMicrophone(bool enabled, std::function<void(qv::Result<bool>)> done);
    void setCamera(bool enabled, std::function<void(qv::Result<void>)> done);
    // Moves the camera to the next listed device; never fails, and `done` always runs.
    void switchCamera(std::function<void()> done = {});
    // Kept for every camera track; applied at once to the current one.
    void setVirtualBackground(MeetingNativeVirtualBackground option);
    // The microphone rule over the local permissions, stored in canPublishMic; `fallback` without a room.
    bool refreshMicPermission(bool fallback);

    // Chat on "qv-room" (the version-2 envelope) and then "chat" (the legacy message); answers
    // whether the messages were handed to a send. Delivery failures are dropped.
    bool sendChat(const QString &uid, const QString &name, const QString &text);
    // Sets the attribute "hand", then merges "hand" into the metadata; an attribute failure
    // reaches `done` and changes nothing.
    void setHand(bool raised, std::function<void(qv::Result<void>)> done = {});
    // Merges role, camera state and the confirmed hand into the metadata.
    void publishLocalMetadata(const QString &role, bool camOn, bool standby, std::int64_t camAt);

    // The local screen share (MeetingNativeScreenShare): answers the shared picture's size.
    void startScreenShare(const MeetingScreenSource &source, const MeetingNativeLogic::ShareProfile &profile,
                          std::function<void(qv::Result<QSize>)> done)
    {
        screenShare_.start(source, profile, std::move(done));
    }
    void stopScreenShare(std::function<void()> done = {}) { screenShare_.stop(std::move(done)); }
    void muteRelayedScreenAudio(double volume) { screenShare_.muteRelayedScreenAudio(volume); }

private:
    // Whether `room` is still this engine's room. Completions hold their room weakly: a pending one
    // must not keep a room that was left (and its threads) alive to the end of the process.
    bool isCurrent(const std::weak_ptr<livekit::Room> &room) const
    {
        return room_ && !room.owner_before(room_) && !room_.owner_before(room);
    }
    // Room events, called on the room's event thread.
    void onConnectionStateChanged(livekit::Room &, livekit::ConnectionState state,
                                  livekit::ConnectionState previous) override;
    void onReconnecting(livekit::Room &) override;
    void onReconnected(livekit::Room &) override;
    void onFailedToConnect(livekit::Room &, const qv::Error &error) override;
    void onDisconnected(livekit::Room &, const std::optional<qv::Error> &error) override;
    void onParticipantConnected(livekit::Room &, const std::shared_ptr<livekit::RemoteParticipant> &) override;
    void onParticipantDisconnected(livekit::Room &, const std::shared_ptr<livekit::RemoteParticipant> &) override;
    void onParticipantNameChanged(livekit::Room &, const std::shared_ptr<livekit::Participant> &) override;
    void onParticipantMetadataChanged(livekit::Room &, const std::shared_ptr<livekit::Participant> &) override;
    void onParticipantAttributesChanged(livekit::Room &, const std::shared_ptr<livekit::Participant> &,
                                        const livekit::Attributes &) override;
    void onParticipantPermissionsChanged(livekit::Room &, const std::shared_ptr<livekit::Participant> &) override;
    void onConnectionQualityChanged(livekit::Room &, const std::shared_ptr<livekit::Participant> &,
                                    livekit::ConnectionQuality quality) override;
    void onActiveSpeakersChanged(livekit::Room &, const std::vector<std::shared_ptr<livekit::Participant>> &) override;
    void onTrackPublished(livekit::Room &, const std::shared_ptr<livekit::RemoteParticipant> &,
                          const std::shared_ptr<livekit::RemoteTrackPublication> &) override;
    void onTrackUnpublished(livekit::Room &, const std::shared_ptr<livekit::RemoteParticipant> &,
                            const std::shared_ptr<livekit::RemoteTrackPublication> &) override;
    void onTrackSubscribed(livekit::Room &, const std::shared_ptr<livekit::RemoteParticipant> &,
                           const std::shared_ptr<livekit::RemoteTrackPublication> &,
                           const std::shared_ptr<livekit::Track> &) override;
    void onTrackUnsubscribed(livekit::Room &, const std::shared_ptr<livekit::RemoteParticipant> &,
                             const std::shared_ptr<livekit::RemoteTrackPublication> &,
                             const std::shared_ptr<livekit::Track> &) override;
    void onTrackMuted(livekit::Room &, const std::shared_ptr<livekit::Participant> &,
                      const std::shared_ptr<livekit::TrackPublication> &, bool muted) override;
    void onLocalTrackPublished(livekit::Room &, const std::shared_ptr<livekit::LocalParticipant> &,
                               const std::shared_ptr<livekit::LocalTrackPublication> &) override;
    void onLocalTrackUnpublished(livekit::Room &, const std::shared_ptr<livekit::LocalParticipant> &,
                                 const std::shared_ptr<livekit::LocalTrackPublication> &) override;
    void onDataReceived(livekit::Room &, const QByteArray &data,
                        const std::shared_ptr<livekit::RemoteParticipant> &participant, const QString &topic) override;

    // Runs `handler` on the main thread while this engine lives and the connection it was called
    // for is still the current one. Any thread.
    void hop(std::function<void()> handler);
    // Makes the connection current that the next room belongs to: events of earlier rooms fall away.
    void beginConnection();
    // Takes the room out, silenced, and leaves it; `left` runs once it has.
    void leaveRoom(std::function<void()> left);

    void setPhase(Phase phase);
    void emitParticipants();
    void reportLocalQuality();
    void syncRemoteScreenShare();
    void handleDisconnect(const std::optional<qv::Error> &error);
    void clearLocalTracks();
    void applyVirtualBackground();
    // Writes `members` over this engine's earlier members and the room's current metadata.
    void writeMetadata(const qv::json::Json &members);

    qv::Clock &clock_;
    std::shared_ptr<livekit::Room> room_;
    Phase phase_ = Phase::idle;
    QString localIdentity_;
    std::shared_ptr<livekit::LocalVideoTrack> localCameraTrack_;
    std::shared_ptr<livekit::LocalTrackPublication> localCameraPublication_;
    std::shared_ptr<livekit::LocalTrackPublication> localMicPublication_;
    bool localAudioEnabled_ = false;
    bool localCameraEnabled_ = false;
    bool canPublishMic_ = true;
    bool localHandRaised_ = false;
    MeetingNativeVirtualBackground virtualBackground_ = MeetingNativeVirtualBackground::off;
    bool disconnectHandled_ = false;
    std::shared_ptr<livekit::VideoProcessor> backgroundProcessor_;
    // The metadata members this engine has written in the current connection.
    qv::json::Json ownMetadata_ = qv::json::Json::object();
    // Which connection room events belong to; read on the room's thread when an event is posted.
    std::atomic<std::uint64_t> connection_ {0};
    // Last: it goes first, while the room it unpublishes from is still held.
    MeetingNativeScreenShare screenShare_ {*this, clock_};
};
