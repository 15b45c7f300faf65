#pragma once

#include "livekit/ConnectionState.h"
#include "livekit/VideoView.h"
#include "platform/base/Clock.h"
#include "platform/base/Result.h"
#include "platform/base/Scheduler.h"
#include "platform/base/WeakRef.h"
#include "sdk/DedupWindow.h"
#include "sdk/FirstFrameVideoRenderer.h"
#include "sdk/QuorvaneEngine.h"
#include "sdk/QuorvaneEventDelivery.h"
#include "sdk/ScreenShare/LiveKitScreenShareHost.h"
#include "sdk/ScreenShare/RoomScreenShare.h"

#include <QPointer>

#include <map>
#include <memory>
#include <optional>

namespace livekit {
class LocalAudioTrack;
class LocalVideoTrack;
class Participant;
class RemoteAudioTrack;
class RemoteParticipant;
class RemoteTrackPublication;
class RemoteVideoTrack;
class Room;
class Track;
class TrackPublication;
class VideoProcessor;
} // namespace livekit

// The engine that serves the classroom contract directly on one room of the LiveKit room client
// library: every join makes and connects a new room with the configured camera and microphone
// settings, and the room's callbacks become classroom events. The room calls back on its own
// threads; each callback hops to the main thread, in the room's order, and falls away once its
// room is no longer this adapter's, so all state lives on the main thread. It also shares screens
// in that room and shows the one another participant shares (RoomScreenShare). Main thread only.
class QuorvaneLiveKitAdapter final : public QuorvaneEngine, public LiveKitScreenShareHost {
public:
    // Keeps both values for a later join; starts nothing and touches no device. `clock` times the
    // signals and the duplicate filter, `scheduler` the rescans after a connect.
    QuorvaneLiveKitAdapter(Quorvane::Config config, Quorvane::QuorvaneLiveKitInfo credentials,
                           qv::Clock &clock = qv::SystemClock::shared(),
                           qv::Scheduler &scheduler = qv::QtScheduler::shared(),
                           std::shared_ptr<qv::SharedSound> sound = qv::SharedSound::create());
    ~QuorvaneLiveKitAdapter() override;
    QuorvaneLiveKitAdapter(const QuorvaneLiveKitAdapter &) = delete;
    QuorvaneLiveKitAdapter &operator=(const QuorvaneLiveKitAdapter &) = delete;

    const Quorvane::Config &config() const { return config_; }
    const Quorvane::QuorvaneLiveKitInfo &credentials() const { return credentials_; }
    std::uint64_t localUid() const { return localUid_; }
    Quorvane::Role role() const { return localRole_; }
    const QString &virtualBackground() const { return virtualBg_; }
    // For the classroom's tests.
    const std::shared_ptr<livekit::Room> &room() const { return room_; }
    livekit::VideoView *localVideoView() const { return localVideoView_; }
    livekit::VideoView *remoteVideoView(std::uint64_t uid) const;
    livekit::VideoView *remoteSecondaryVideoView(std::uint64_t uid) const;

    QuorvaneEngineDelegate *delegate() const override;
    void setDelegate(QuorvaneEngineDelegate *delegate) override;
    std::shared_ptr<EventStream> events() override;

    void setRole(Quorvane::Role role) override;
    // A profile whose sizes do not fit the library fails the join without connecting. A room of
    // an earlier join is disconnected, and nothing it still reports reaches this adapter.
    void joinRoom(const Quorvane::JoinOptions &options) override;
    void leaveClassroom() override;

    void setupLocalVideo(QWidget *view) override;
    // A new view in `view` showing the uid's primary camera now or once it is subscribed; it
    // replaces the uid's earlier view.
    void setupRemoteVideo(QWidget *view, std::uint64_t uid) override;
    // Makes `view` the one second-camera container, for `uid`, and looks for second cameras.
    void setupRemoteSecondaryVideo(QWidget *view, std::uint64_t uid) override;
    void setVirtualBackground(const QString &key) override;
    void switchCamera() override;
    void setMicEnabled(bool enabled) override;
    void setCameraEnabled(bool enabled) override;

    std::vector<Quorvane::Device> enumerateDevices(Quorvane::DeviceType type) override;
    bool setRecordingDevice(const QString &deviceId) override;
    bool setPlaybackDevice(const QString &deviceId) override;

    bool sendChatMessage(const Quorvane::Message &message) override;
    bool sendHandSignal(Quorvane::HandSignal signal) override;
    bool sendEndSignal() override;
    bool sendHostAwaySignal() override;

    // Stops the local share, disconnects and drops the room; nothing more reaches the delegate or
    // the event stream.
    void destroy() override;

    // The screen-share host.
    QWidget *createScreenShareView() override { return share_.createScreenShareView(); }
    void startScreenShare(const Quorvane::ScreenShareConfig &config, ScreenShareSink sink) override
    {
        share_.startScreenShare(config, std::move(sink));
    }
    void stopScreenShare() override { share_.stopScreenShare(); }
    void setScreenSharePreview(QWidget *view) override { share_.setScreenSharePreview(view); }
    void setScreenShareSink(ScreenShareSink sink) override { share_.setScreenShareSink(std::move(sink)); }
    void clearRemoteScreenShare() override { share_.clearRemoteScreenShare(); }
    // For tests.
    const RoomScreenShare &screenShare() const { return share_; }

private:
    class RoomLink;
    using ParticipantPtr = std::shared_ptr<livekit::Participant>;
    using RemotePtr = std::shared_ptr<livekit::RemoteParticipant>;
    using PublicationPtr = std::shared_ptr<livekit::RemoteTrackPublication>;
    using RemoteVideoPtr = std::shared_ptr<livekit::RemoteVideoTrack>;
    using WatcherMap = std::map<std::uint64_t, std::shared_ptr<FirstFrameVideoRenderer>>;

    void emitEvent(Quorvane::QuorvaneEvent event);
    void emitError(const QString &reason, Quorvane::QuorvaneErrorSource source = Quorvane::QuorvaneErrorSource::none);
    // Disconnects the current room in the background, silencing it first.
    void retireRoom();
    // Whether a completion of the room `link` served is still about the current room.
    bool isCurrent(const std::weak_ptr<char> &link) const;
    QString roomId() const;
    Quorvane::Role remoteRole() const;

    // Room callbacks, on the main thread.
    void handleConnectionState(livekit::ConnectionState state);
    void handleReconnecting();
    void handleReconnected();
    void handleFailedToConnect(const qv::Error &error);
    void handleDisconnected(const std::optional<qv::Error> &error);
    void handleParticipantConnected(const RemotePtr &participant);
    void handleParticipantDisconnected(const RemotePtr &participant);
    void handleSpeakers(const std::vector<ParticipantPtr> &speakers);
    void handleTrackMuted(const ParticipantPtr &participant,
                          const std::shared_ptr<livekit::TrackPublication> &publication, bool muted);
    void handleQuality(const ParticipantPtr &participant, livekit::ConnectionQuality quality);
    void handleData(const QByteArray &data, const RemotePtr &participant, const QString &topic);
    void handleTrackSubscribed(const RemotePtr &participant, const PublicationPtr &publication,
                               const std::shared_ptr<livekit::Track> &track);
    void handleTrackUnsubscribed(const RemotePtr &participant, const PublicationPtr &publication,
                                 const std::shared_ptr<livekit::Track> &track);
    void handleTrackUnpublished(const RemotePtr &participant, const PublicationPtr &publication);
    void muteScreenAudioForHost(livekit::RemoteAudioTrack &track, const QString &sid);

    void afterConnected();
    void emitLocalQuality(std::uint64_t uid);
    void seedRemoteParticipants();
    void emitCameraAvailability(const RemotePtr &participant);
    void emitMicAvailability(const RemotePtr &participant);
    void scanSecondaryCameraPublications();
    void dropRemoteMediaOnConnectionLost();

    // Remote cameras.
    RemoteVideoPtr remoteTrack(std::uint64_t uid) const;
    // A new armed watcher on `track` whose first frame reports the uid's camera decoding.
    std::shared_ptr<FirstFrameVideoRenderer> watch(const RemoteVideoPtr &track, std::uint64_t uid, bool secondary);
    void askLowQuality(const PublicationPtr &publication) const;
    void emitSecondaryState(std::uint64_t uid, bool muted);
    void attachRemoteSecondaryTrack(const RemoteVideoPtr &track, std::uint64_t uid, const PublicationPtr &publication);
    void detachRemoteSecondaryTrack(std::uint64_t uid, const RemoteVideoPtr &track);
    void dropRemoteSecondaryVideoOnConnectionLost();
    // Forgets a departed uid's views, containers, second-camera track and watchers.
    void forgetRemoteVideo(std::uint64_t uid);
    // Disarms and forgets every watcher and second-camera track of the room being let go.
    void releaseRemoteTracks();
    void releaseRemoteViews();

    bool publishDual(const QString &payload, const QString &event, bool dual);
    bool publish(const QString &payload);
    void dispatchData(std::uint64_t uid, const QString &event, const QByteArray &data);

    void attachLocalVideo(const std::shared_ptr<livekit::LocalVideoTrack> &track);
    void applyVirtualBackground();
    void applyLocalPreviewMirrorMode();

    const Quorvane::Config config_;
    const Quorvane::QuorvaneLiveKitInfo credentials_;
    qv::Clock &clock_;
    qv::Scheduler &scheduler_;

    std::unique_ptr<RoomLink> link_; // the delegate of room_, made with it
    std::shared_ptr<livekit::Room> room_;
    std::optional<Quorvane::JoinOptions> options_;
    bool connected_ = false;
    bool leaving_ = false; // the owner left the room of the last join
    std::uint64_t localUid_ = 0;
    Quorvane::Role localRole_ = Quorvane::Role::participant;
    bool seededRemoteParticipants_ = false;
    bool remoteMediaDropped_ = false; // since the last connect
    qv::TimerHandle rescan_;

    QPointer<QWidget> localContainer_;
    QPointer<livekit::VideoView> localVideoView_;
    std::map<std::uint64_t, QPointer<QWidget>> remoteContainers_;
    std::map<std::uint64_t, QPointer<livekit::VideoView>> remoteVideoViews_;
    WatcherMap remoteFrameWatchers_;
    std::map<std::uint64_t, QPointer<QWidget>> remoteSecondaryContainers_;
    std::map<std::uint64_t, QPointer<livekit::VideoView>> remoteSecondaryVideoViews_;
    std::map<std::uint64_t, RemoteVideoPtr> remoteSecondaryCameraTracks_;
    WatcherMap remoteSecondaryFrameWatchers_;
    std::shared_ptr<livekit::LocalVideoTrack> localVideoTrack_;
    std::shared_ptr<livekit::LocalAudioTrack> localAudioTrack_;
    QString virtualBg_ = QStringLiteral("off");
    std::shared_ptr<livekit::VideoProcessor> backgroundProcessor_;

    // Shared by the "qv-room" and "classroom" topics.
    RoomSignaling::DedupWindow signalingSeen_ {RoomSignaling::DedupWindow::receiverWindowMs,
                                               RoomSignaling::DedupWindow::receiverMaxEntries};
    QuorvaneEventDelivery delivery_ {*this};
    RoomScreenShare share_;
};
