#pragma once

#include "platform/base/Scheduler.h"
#include "platform/base/SerialQueue.h"
#include "platform/base/WeakRef.h"
#include "sdk/ScreenShare/LiveKitScreenShareHost.h"
#include "sdk/ScreenShare/ScreenAudioRelay.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ScreenFrameRenderer;
class ScreenFrameView;

namespace livekit {
class LocalTrackPublication;
class Room;
class LocalVideoTrack;
class RemoteVideoTrack;
class VideoView;
struct ScreenCaptureSource;
} // namespace livekit

// The screen-share host of both classroom engines, in the room of the engine that owns it: shares a display or a window
// of this machine as the track "screen" in the class's room, shows it in a local preview, follows a shared window,
// reconciles with what the room reports, and shows another participant's shared screen in the one ScreenFrameView of
// the engine. A share that asks for its sound relays it to the room's transcription or recording participant, waiting
// for one to join. Every event goes to one sink. Main thread only; its tasks hold it weakly.
//
// Each start and each stop counts a share generation: a start that completes under an older one
// (a stop or a newer start came meanwhile) unpublishes and stops its track and reports nothing,
// and a window-follow tick of an older share delivers nothing.
class RoomScreenShare final : public qv::Trackable {
public:
    // What the share asks of the engine that owns it.
    struct Owner {
        QString logPrefix;                                    // "meetingBacked: ", "QuorvaneLiveKit: "
        std::function<std::shared_ptr<livekit::Room>()> room; // the engine's room now, or null
        std::function<bool()> connected;                      // the engine's own connected flag
        bool soundToEveryone = false; // the shared sound goes to everyone, not to a service participant
        // Whose shares are never shown; none keeps the recording, transcription and inspection participants.
        std::function<bool(const QString &identity)> isService;
        // The remote share follows the track subscriptions (onShareSubscribed, onShareUnsubscribed): the newest
        // subscribed share is shown and a late unsubscription of an older one is ignored. Participant updates then
        // leave the shown share alone; only a new sink or a rejoin chooses it again from the room.
        bool newestSubscriptionWins = false;
    };
    // `sound` is where the relayed sound is captured.
    RoomScreenShare(Owner owner, qv::Scheduler &scheduler, std::shared_ptr<qv::SharedSound> sound);
    ~RoomScreenShare();
    RoomScreenShare(const RoomScreenShare &) = delete;
    RoomScreenShare &operator=(const RoomScreenShare &) = delete;

    // The host contract.
    QWidget *createScreenShareView();
    void startScreenShare(const Quorvane::ScreenShareConfig &config, ScreenShareSink sink);
    void stopScreenShare();
    void setScreenSharePreview(QWidget *view);
    void setScreenShareSink(ScreenShareSink sink);
    void clearRemoteScreenShare();

    // The engine's steps.
    bool hasLocalShare() const;
    // After every participants update: the remote picture, the local share, then the relay.
    void followParticipants();
    void syncRemoteScreenShare();
    // The connection is back.
    void onRejoined() { syncRemoteScreenShare(); }
    void onConnectionLost();
    // A remote share's track was subscribed or unsubscribed (with newestSubscriptionWins).
    void onShareSubscribed(const QString &sid, const std::shared_ptr<livekit::RemoteVideoTrack> &track,
                           std::uint64_t uid);
    void onShareUnsubscribed(const QString &sid);
    // A remote user left the room.
    void onUserLeft(std::uint64_t uid);
    // The engine's destroy: stops, forgets the sink and lets go of the remote picture.
    void shutdown();

    // For tests.
    ScreenFrameView *frameView() const;
    livekit::VideoView *previewChild() const;
    const std::shared_ptr<livekit::LocalVideoTrack> &localTrack() const { return localTrack_; }
    std::optional<QString> remoteSid() const { return remoteSid_; }
    const ScreenAudioRelay &relay() const { return relay_; }

private:
    struct Start;

    void report(const ScreenShareAdapterEvent &event) const;
    bool roomConnected() const;
    bool isService(const QString &identity) const;
    void choose(std::shared_ptr<Start> start);
    void publish(std::shared_ptr<Start> start, const livekit::ScreenCaptureSource &source);
    void published(std::shared_ptr<Start> start, std::shared_ptr<livekit::LocalTrackPublication> publication);
    void fail(const QString &description);
    void rebuildPreview();
    void removePreview();
    void startTracking(std::uint32_t windowId);
    void scheduleTick();
    void tick(std::uint64_t generation);
    bool isLocalScreenSharePublisher() const;
    void reconcileLocalScreenShare();
    std::optional<QString> detachRemoteScreenShare();
    void attachRemote(const QString &sid, const std::shared_ptr<livekit::RemoteVideoTrack> &track, std::uint64_t uid);
    void dropRemote(const QString &line);
    void setRelayedScreenAudioVolume(double volume);

    const Owner owner_;
    qv::Scheduler &scheduler_;

    ScreenShareSink sink_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<livekit::LocalVideoTrack> localTrack_;
    std::shared_ptr<livekit::LocalTrackPublication> localPublication_;
    bool localPublished_ = false;
    QPointer<QWidget> previewView_;
    QPointer<livekit::VideoView> previewChild_;
    qv::TimerHandle windowTimer_;
    std::optional<std::uint32_t> windowId_;

    // Kept for the engine's life; deleted with it unless a parent has taken it.
    QPointer<ScreenFrameView> frameView_;
    std::shared_ptr<ScreenFrameRenderer> frameRenderer_;
    std::shared_ptr<livekit::RemoteVideoTrack> remoteTrack_;
    std::optional<QString> remoteSid_;
    std::optional<std::uint64_t> remoteUid_;

    ScreenAudioRelay relay_;

    // Lists displays and windows off the main thread.
    qv::SerialQueue queue_ {QStringLiteral("quorvane.classroom.screen")};
};
