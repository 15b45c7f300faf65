/*
 * Adapts a single meeting engine to the classroom interface, with calls going down to it and its
 * reports coming back up as classroom events. Handlers attached to the meeting engine receive
 * phases, participant lists, tracks and data, and update state that is mostly keyed by numeric
 * uid. Containers, views, tracks and first-frame watchers sit in separate maps under the same uid,
 * so a change for one person has to keep several maps in step. Screen sharing is delegated whole
 * to a helper object, which leaves the camera state here independent of it.
 */
#pragma once

#include "app/Meeting/MeetingNativeLiveKitEngine.h"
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
#include <set>

namespace livekit {
// Declared by name only, so code that dereferences one of these types needs the full LiveKit
// header.
class RemoteTrackPublication;
class RemoteVideoTrack;
class VideoView;
} // namespace livekit

// The classroom engine on which every class runs: the classroom contract served on one meeting
// media engine of its own, so a class uses the meeting's media stack. It turns the meeting
// engine's phases, participant lists, speakers, quality, local camera, errors and forced
// disconnects into classroom events, carries the classroom's signals, and shows the local and
// remote cameras in video views that fill the classroom's containers. It also hosts the class's
// screen shares (RoomScreenShare). Main thread only; every callback and task holds it
// weakly.
class MeetingBackedQuorvaneEngine final : public QuorvaneEngine, public LiveKitScreenShareHost {
public:
    // `clock` times the duplicate filter and the signals sent; `scheduler` the share's timers;
    // `sound` is where a share's sound is captured.
    explicit MeetingBackedQuorvaneEngine(Quorvane::QuorvaneLiveKitInfo credentials,
                                         qv::Clock &clock = qv::SystemClock::shared(),
                                         qv::Scheduler &scheduler = qv::QtScheduler::shared(),
                                         std::shared_ptr<qv::SharedSound> sound = qv::SharedSound::create());
    ~MeetingBackedQuorvaneEngine() override;
    // A copy would be wrong as well as costly: delivery_ is built from a reference to this very
    // object, so a copied one would still be tied to the first engine.
    MeetingBackedQuorvaneEngine(const MeetingBackedQuorvaneEngine &) = delete;
    MeetingBackedQuorvaneEngine &operator=(const MeetingBackedQuorvaneEngine &) = delete;

    QuorvaneEngineDelegate *delegate() const override;
    void setDelegate(QuorvaneEngineDelegate *delegate) override;
    std::shared_ptr<EventStream> events() override;

    void setRole(Quorvane::Role role) override;
    void joinRoom(const Quorvane::JoinOptions &options) override;
    void leaveClassroom() override;

    void setupLocalVideo(QWidget *view) override;
    void setupRemoteVideo(QWidget *view, std::uint64_t uid) override;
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

    void destroy() override;

    // The screen-share host.
    QWidget *createScreenShareView() override { return share_.createScreenShareView(); }
    // The sink arrives by value and is moved on, so the share takes it over without a second copy
    // of whatever the callback captured.
    void startScreenShare(const Quorvane::ScreenShareConfig &config, ScreenShareSink sink) override
    {
        share_.startScreenShare(config, std::move(sink));
    }
    void stopScreenShare() override { share_.stopScreenShare(); }
    void setScreenSharePreview(QWidget *view) override { share_.setScreenSharePreview(view); }
    void setScreenShareSink(ScreenShareSink sink) override { share_.setScreenShareSink(std::move(sink)); }
    void clearRemoteScreenShare() override { share_.clearRemoteScreenShare(); }

    // Mirrors one annotation event text into the room on "annot"; false when not connected or empty.
    bool publishAnnotationData(const QString &text);

    // For the classroom and its tests.
    MeetingNativeLiveKitEngine &meeting() { return meeting_; }
    const QString &virtualBackgroundId() const { return virtualBgId_; }
    // Null until a view has been made, and null again once Qt deletes that widget, so test the
    // result on each use.
    livekit::VideoView *localVideoView() const { return localVideoView_; }
    livekit::VideoView *remoteVideoView(std::uint64_t uid) const;
    livekit::VideoView *remoteSecondaryVideoView(std::uint64_t uid) const;
    const RoomScreenShare &screenShare() const { return share_; }

private:
    using Phase = MeetingNativeLiveKitEngine::Phase;

    void emitEvent(Quorvane::QuorvaneEvent event);
    // With the source left out, the error is reported with source none; pass one when the origin
    // is known.
    void emitError(const QString &reason, Quorvane::QuorvaneErrorSource source = Quorvane::QuorvaneErrorSource::none);
    void wireMeeting();
    void unwireMeeting();
    // Runs `task` on a later main-loop turn while this engine lives.
    void later(std::function<void()> task);

    void handlePhase(Phase phase);
    void handleParticipants(const std::vector<MeetingNativeParticipant> &participants);
    void handleSpeakers(const QStringList &identities);
    void handleLocalCameraTrack(const std::shared_ptr<livekit::LocalVideoTrack> &track);
    void handleForcedDisconnect(MeetingNative::ForcedDisconnect reason);
    void emitNetworkSeed();
    Quorvane::Role roleOf(const QString &identity) const;

    // Signalling.
    bool publishDual(const QString &payload, const QString &event, bool dual);
    bool publish(const QString &payload);
    void handleData(const QString &topic, const QByteArray &data, const QString &sender);
    // Takes the sender first, while handleData takes it last. Sender and event are both QString,
    // so swapping them still compiles.
    void dispatchData(const QString &sender, const QString &event, const QByteArray &data);

    // Local media.
    void applyLocalPreviewMirrorMode();

    // Remote video.
    livekit::VideoView *makeVideoView(QWidget *container);
    void updateRemoteCamera(std::uint64_t uid, const MeetingNativeParticipant &snapshot);
    void updateRemoteMic(std::uint64_t uid, const MeetingNativeParticipant &snapshot);
    // Accepts the base VideoTrack, so a shared pointer to a RemoteVideoTrack converts implicitly.
    void bindRemoteTrackToViews(const std::shared_ptr<livekit::VideoTrack> &track, std::uint64_t uid);
    using TrackMap = std::map<std::uint64_t, std::shared_ptr<livekit::RemoteVideoTrack>>;
    using WatcherMap = std::map<std::uint64_t, std::shared_ptr<FirstFrameVideoRenderer>>;
    // The secondary flag tells the two cameras of one uid apart, since the uid alone is the same
    // for both.
    std::shared_ptr<FirstFrameVideoRenderer> makeWatcher(std::uint64_t uid, bool secondary);
    // The maps are passed in so that one routine serves both cameras. Pass a matching pair:
    // remoteCameraTracks_ with remoteFrameWatchers_, or the two secondary maps together. A mixed
    // pair compiles, but would handle one camera's track with the other's watcher.
    void stopWatching(TrackMap &tracks, WatcherMap &watchers, std::uint64_t uid);
    // The flag must agree with the maps: false with the primary pair, true with the secondary
    // pair.
    void watchNewTrack(TrackMap &tracks, WatcherMap &watchers, const std::shared_ptr<livekit::RemoteVideoTrack> &track,
                       std::uint64_t uid, bool secondary);
    void refreshSecondaryCameras();
    void attachRemoteSecondaryTrack(const std::shared_ptr<livekit::RemoteVideoTrack> &track, std::uint64_t uid);
    void detachRemoteSecondaryTrack(std::uint64_t uid);
    void noteSecondary(std::uint64_t uid, bool muted);
    void cleanupRemote(std::uint64_t uid);
    void dropRemoteSecondaryVideoOnConnectionLost();
    void unbindAllVideoViews();
    // An empty optional means no identity for that uid, which stays distinct from an identity that
    // is an empty string.
    std::optional<QString> remoteIdentity(std::uint64_t uid) const;
    std::shared_ptr<livekit::RemoteVideoTrack> primaryRemoteTrack(std::uint64_t uid) const;
    std::shared_ptr<livekit::RemoteTrackPublication> secondaryPublication(std::uint64_t uid) const;

    // Held by reference, so a clock passed to the constructor must outlive the engine.
    qv::Clock &clock_;
    // Const, so one engine keeps the same credentials for life; other credentials need a new
    // engine.
    const Quorvane::QuorvaneLiveKitInfo credentials_;
    // Declared ahead of the state below, so it is built before that state and destroyed after it.
    // A meeting callback reaching the handlers during its destruction would touch members that are
    // already gone, so the wiring has to be cut earlier.
    MeetingNativeLiveKitEngine meeting_;
    QString roomId_;
    std::uint64_t localUid_ = 0;
    Quorvane::Role localRole_ = Quorvane::Role::participant;
    bool connected_ = false;
    bool didJoin_ = false;
    Phase lastPhase_ = Phase::idle;
    bool leavingRequested_ = false;
    bool destroyed_ = false;
    bool seedPending_ = false;
    bool preferRemoteLow_ = true;
    // The microphone starts as wanted and the camera, on the next line, as not requested.
    bool desiredMic_ = true;
    bool cameraEnableRequested_ = false;
    QString virtualBgId_ = QStringLiteral("off");

    QPointer<QWidget> localContainer_;
    QPointer<livekit::VideoView> localVideoView_;
    // QPointer turns null when its widget is deleted, but the map entry stays. If the container
    // for uid 42 is destroyed, find(42) still succeeds and yields a null pointer, so check the
    // value as well as the key. The other widget maps here behave the same way.
    std::map<std::uint64_t, QPointer<QWidget>> remoteContainers_;
    std::map<std::uint64_t, QPointer<livekit::VideoView>> remoteVideoViews_;
    std::map<std::uint64_t, QPointer<QWidget>> remoteSecondaryContainers_;
    std::map<std::uint64_t, QPointer<livekit::VideoView>> remoteSecondaryVideoViews_;
    std::set<std::uint64_t> knownRemoteUids_;
    // A missing uid means no state recorded, which differs from a stored false. Reading with
    // operator[] would insert false and erase that difference, so look up with find.
    std::map<std::uint64_t, bool> remoteCameraOn_;
    TrackMap remoteCameraTracks_;
    WatcherMap remoteFrameWatchers_;
    // Kept apart from the mute map below, so that having no microphone publication can be told
    // from having a muted one.
    std::set<std::uint64_t> remoteMicHasPublication_;
    std::map<std::uint64_t, bool> remoteMicMuted_;
    TrackMap remoteSecondaryCameraTracks_;
    WatcherMap remoteSecondaryFrameWatchers_;
    std::set<std::uint64_t> secondaryAvailable_;

    // Bounded both by age and by entry count, so remembered signals cannot grow without limit
    // during a long class.
    RoomSignaling::DedupWindow signalingSeen_ {RoomSignaling::DedupWindow::receiverWindowMs,
                                               RoomSignaling::DedupWindow::receiverMaxEntries};
    QuorvaneEventDelivery delivery_ {*this};
    // Declared last, so it is destroyed first, while meeting_, delivery_ and the rest of the state
    // still exist.
    RoomScreenShare share_;
};
