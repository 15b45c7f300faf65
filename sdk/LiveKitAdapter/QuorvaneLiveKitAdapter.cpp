/*
 * Drives one LiveKit room for a classroom engine and turns its callbacks into engine events. A
 * join retires the previous room, makes a RoomLink the new room's delegate and connects; the link
 * posts callbacks to the main thread, where the handle methods update per-uid maps of tracks,
 * views and first-frame watchers and emit through delivery_. Screen sharing is passed on to
 * share_. room_ and link_ are set and dropped together, so code that has checked room_ may use
 * link_. Asynchronous callbacks save the link's guard and compare it later, which silences those
 * of a retired room.
 */
#include "sdk/LiveKitAdapter/QuorvaneLiveKitAdapter.h"

#include "livekit/LocalAudioTrack.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/RemoteAudioTrack.h"
#include "livekit/RemoteParticipant.h"
#include "livekit/RemoteVideoTrack.h"
#include "livekit/Room.h"
#include "livekit/TrackPublication.h"
#include "livekit/VideoCapturer.h"
#include "livekit/VideoView.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/base/Json.h"
#include "platform/base/StandardStreams.h"
#include "sdk/ClassroomSenderRule.h"
#include "sdk/ClassroomSignaling.h"
#include "sdk/ContainerVideoView.h"
#include "sdk/LiveKitAdapter/QuorvaneLiveKitAdapterOptions.h"
#include "sdk/LocalParticipantDataPublisher.h"
#include "sdk/QuorvaneCodec.h"
#include "sdk/QuorvaneDevices.h"
#include "sdk/QuorvaneUid.h"
#include "sdk/RoomSignaling.h"
#include "sdk/VirtualBackgroundProcessors.h"

#include <set>

namespace {

using namespace Quorvane;
using livekit::TrackSource;
using livekit::VideoView;
using Weak = qv::WeakRef<QuorvaneLiveKitAdapter>;

const QString kSendFailed = QStringLiteral("数据流发送失败");
// A new connection restarts this wait: connected at 0 ms and reconnected at 500 ms, the first
// delayed scan is cancelled and the next one runs at 1300 ms.
constexpr auto kRescanDelay = std::chrono::milliseconds(800);

// The system log: a line on standard error.
void systemLog(const QString &line)
{
    qv::writeStandardError(line + u'\n');
}

// There is no default branch, so a compiler that checks enum switches can point out a newly added
// level. Unknown, and a value outside the enum, reach the return at the end.
NetworkQuality qualityOf(livekit::ConnectionQuality quality)
{
    switch (quality) {
    case livekit::ConnectionQuality::Lost:
        return NetworkQuality::bad;
    case livekit::ConnectionQuality::Poor:
        return NetworkQuality::poor;
    case livekit::ConnectionQuality::Good:
        return NetworkQuality::good;
    case livekit::ConnectionQuality::Excellent:
        return NetworkQuality::excellent;
    case livekit::ConnectionQuality::Unknown:
        break;
    }
    return NetworkQuality::unknown;
}

// A camera publication is primary unless it carries the reserved secondary name, so for a camera
// source exactly one of this and isSecondaryCamera holds. Publications from other sources fail
// both.
bool isPrimaryCamera(const livekit::TrackPublication &publication)
{
    return publication.source() == TrackSource::Camera && publication.name() != quorvaneSecondaryCameraTrackName;
}

bool isSecondaryCamera(const livekit::TrackPublication &publication)
{
    return publication.source() == TrackSource::Camera && publication.name() == quorvaneSecondaryCameraTrackName;
}

// Takes the uid's watcher out of `watchers`, disarmed; none when it had none.
std::shared_ptr<FirstFrameVideoRenderer>
takeWatcher(std::map<std::uint64_t, std::shared_ptr<FirstFrameVideoRenderer>> &watchers, std::uint64_t uid)
{
    const auto found = watchers.find(uid);
    if (found == watchers.end())
        return nullptr;
    // Moved out before the erase, which destroys the map's element. The caller gets the pointer
    // back because taking the renderer off its track needs it.
    auto watcher = std::move(found->second);
    watchers.erase(found);
    watcher->disarm();
    return watcher;
}

// The renderers stay on their tracks; they are disarmed and the adapter gives up its own
// references. Use takeWatcher with removeRenderer where the track lives on.
void disarmAll(std::map<std::uint64_t, std::shared_ptr<FirstFrameVideoRenderer>> &watchers)
{
    for (const auto &[uid, watcher] : watchers)
        watcher->disarm();
    watchers.clear();
}

// Detaches each view's track and takes it out of its container.
void removeAll(std::map<std::uint64_t, QPointer<VideoView>> &views)
{
    for (const auto &[uid, view] : views)
        ContainerVideoView::remove(view);
    views.clear();
}

// The processor an option id asks for; none for "off".
std::optional<MeetingNativeVirtualBackground> backgroundOf(const QString &id)
{
    using Option = MeetingNativeVirtualBackground;
    // The id comes from virtualBg_, which setVirtualBackground stores trimmed and in lower case.
    // An id that matches none of the options listed below, a misspelt one included, ends as
    // blurStrong rather than as no background.
    if (id == u"off")
        return std::nullopt;
    for (const Option option :
         {Option::unifiedAI, Option::warmStudy, Option::calmBlue, Option::lightOffice, Option::blurLight})
        if (id == VirtualBackground::rawValue(option))
            return option;
    return Option::blurStrong;
}

} // namespace

// The delegate of one room: hands each callback to the adapter on the main thread, in the room's
// order, unless the adapter is gone or the room has been retired (this link destroyed) by then.
class QuorvaneLiveKitAdapter::RoomLink final : public livekit::RoomDelegate {
public:
    explicit RoomLink(QuorvaneLiveKitAdapter &adapter)
        : adapter_(&adapter)
    {}

    // Weak, so that a queued task or pending callback can tell that the link is gone without
    // keeping it alive.
    std::weak_ptr<char> guard() const { return alive_; }

    void onConnectionStateChanged(livekit::Room &, livekit::ConnectionState state, livekit::ConnectionState) override
    {
        // Arguments are captured by value here and below, because the task may run after the
        // room's callback has returned.
        post([state](QuorvaneLiveKitAdapter &a) { a.handleConnectionState(state); });
    }
    void onReconnecting(livekit::Room &) override
    {
        post([](QuorvaneLiveKitAdapter &a) { a.handleReconnecting(); });
    }
    void onReconnected(livekit::Room &) override
    {
        post([](QuorvaneLiveKitAdapter &a) { a.handleReconnected(); });
    }
    void onFailedToConnect(livekit::Room &, const qv::Error &error) override
    {
        post([error](QuorvaneLiveKitAdapter &a) { a.handleFailedToConnect(error); });
    }
    void onDisconnected(livekit::Room &, const std::optional<qv::Error> &error) override
    {
        post([error](QuorvaneLiveKitAdapter &a) { a.handleDisconnected(error); });
    }
    void onParticipantConnected(livekit::Room &, const RemotePtr &participant) override
    {
        post([participant](QuorvaneLiveKitAdapter &a) { a.handleParticipantConnected(participant); });
    }
    void onParticipantDisconnected(livekit::Room &, const RemotePtr &participant) override
    {
        post([participant](QuorvaneLiveKitAdapter &a) {
            // The adapter's own maps are brought up to date first, then the share looks at the
            // room again. The track callbacks below keep the same order.
            a.handleParticipantDisconnected(participant);
            a.share_.followParticipants();
        });
    }
    void onActiveSpeakersChanged(livekit::Room &, const std::vector<ParticipantPtr> &speakers) override
    {
        post([speakers](QuorvaneLiveKitAdapter &a) { a.handleSpeakers(speakers); });
    }
    void onTrackMuted(livekit::Room &, const ParticipantPtr &participant,
                      const std::shared_ptr<livekit::TrackPublication> &publication, bool muted) override
    {
        post([=](QuorvaneLiveKitAdapter &a) { a.handleTrackMuted(participant, publication, muted); });
    }
    void onConnectionQualityChanged(livekit::Room &, const ParticipantPtr &participant,
                                    livekit::ConnectionQuality quality) override
    {
        post([=](QuorvaneLiveKitAdapter &a) { a.handleQuality(participant, quality); });
    }
    void onTrackSubscribed(livekit::Room &, const RemotePtr &participant, const PublicationPtr &publication,
                           const std::shared_ptr<livekit::Track> &track) override
    {
        post([=](QuorvaneLiveKitAdapter &a) {
            a.handleTrackSubscribed(participant, publication, track);
            a.share_.followParticipants();
        });
    }
    void onTrackUnsubscribed(livekit::Room &, const RemotePtr &participant, const PublicationPtr &publication,
                             const std::shared_ptr<livekit::Track> &track) override
    {
        post([=](QuorvaneLiveKitAdapter &a) {
            a.handleTrackUnsubscribed(participant, publication, track);
            a.share_.followParticipants();
        });
    }
    void onTrackUnpublished(livekit::Room &, const RemotePtr &participant, const PublicationPtr &publication) override
    {
        post([=](QuorvaneLiveKitAdapter &a) {
            a.handleTrackUnpublished(participant, publication);
            a.share_.followParticipants();
        });
    }
    // The server may withdraw the local share.
    void onLocalTrackUnpublished(livekit::Room &, const std::shared_ptr<livekit::LocalParticipant> &,
                                 const std::shared_ptr<livekit::LocalTrackPublication> &) override
    {
        post([](QuorvaneLiveKitAdapter &a) { a.share_.followParticipants(); });
    }
    void onDataReceived(livekit::Room &, const QByteArray &data, const RemotePtr &participant,
                        const QString &topic) override
    {
        post([=](QuorvaneLiveKitAdapter &a) { a.handleData(data, participant, topic); });
    }

private:
    void post(std::function<void(QuorvaneLiveKitAdapter &)> handle)
    {
        // The weak adapter reference is copied here but not tested, since this may be off the main
        // thread. Both tests belong inside the task: a check made at posting time would miss a
        // room retired while the task was waiting.
        qv::onMain([adapter = adapter_, guard = guard(), handle = std::move(handle)] {
            if (adapter && !guard.expired())
                handle(*adapter.get());
        });
    }

    const Weak adapter_;                                           // read on the main thread only
    const std::shared_ptr<char> alive_ = std::make_shared<char>(); // dies with the link
};

// The share gets functions for the room and the connection state rather than their values, because
// both change with a new join and the share object outlives single rooms. The functions capture
// this, so share_ must not be used beyond the adapter.
QuorvaneLiveKitAdapter::QuorvaneLiveKitAdapter(Config config, QuorvaneLiveKitInfo credentials, qv::Clock &clock,
                                               qv::Scheduler &scheduler, std::shared_ptr<qv::SharedSound> sound)
    : config_(std::move(config))
    , credentials_(std::move(credentials))
    , clock_(clock)
    , scheduler_(scheduler)
    , share_({.logPrefix = QStringLiteral("QuorvaneLiveKit: "),
              .room = [this] { return room_; },
              .connected = [this] { return connected_; },
              .soundToEveryone = true,
              .isService = [](const QString &identity) { return isSystemParticipant(identity); },
              .newestSubscriptionWins = true},
             scheduler, std::move(sound))
{}

// The room goes first, so that its callbacks are cut off before the views they would update are
// removed. Completions still under way hold weak references and find the adapter gone.
QuorvaneLiveKitAdapter::~QuorvaneLiveKitAdapter()
{
    retireRoom();
    ContainerVideoView::remove(localVideoView_);
    releaseRemoteViews();
}

// Events.

QuorvaneEngineDelegate *QuorvaneLiveKitAdapter::delegate() const
{
    return delivery_.delegate();
}

void QuorvaneLiveKitAdapter::setDelegate(QuorvaneEngineDelegate *delegate)
{
    delivery_.setDelegate(delegate);
}

std::shared_ptr<QuorvaneEngine::EventStream> QuorvaneLiveKitAdapter::events()
{
    return delivery_.events();
}

void QuorvaneLiveKitAdapter::emitEvent(QuorvaneEvent event)
{
    delivery_.deliver(std::move(event));
}

// Errors raised through here share the code -1, so a listener has to tell them apart by the source
// and the text.
void QuorvaneLiveKitAdapter::emitError(const QString &reason, QuorvaneErrorSource source)
{
    emitEvent(ErrorEvent {{-1, reason, source}});
}

QString QuorvaneLiveKitAdapter::roomId() const
{
    // Empty before the first join and again after destroy, which resets options_.
    return options_ ? options_->roomId : QString();
}

Role QuorvaneLiveKitAdapter::remoteRole() const
{
    // Derived from the local role alone, not from the participant: a host sees participants, and
    // any other local role sees a host.
    return localRole_ == Role::host ? Role::participant : Role::host;
}

// True while the guard belongs to the link now in place. An expired guard locks to null, which
// cannot equal the live link's pointer, and with no link at all the answer is false. Callbacks
// test this before touching state, since after a second join the adapter is alive but the room
// they speak for is not.
bool QuorvaneLiveKitAdapter::isCurrent(const std::weak_ptr<char> &link) const
{
    return link_ && link.lock() == link_->guard().lock();
}

// Join and leave.

void QuorvaneLiveKitAdapter::setRole(Role role)
{
    // Takes effect for later events: remoteRole and the sender check in handleData read
    // localRole_. options_ keeps the role given at the join.
    localRole_ = role;
}

// Connects in the background; the outcome arrives as events. Success gives JoinedEvent, then
// connected, then the local quality, after which the microphone is published. Failure gives an
// error followed by the failed state.
void QuorvaneLiveKitAdapter::joinRoom(const JoinOptions &options)
{
    options_ = options;
    localUid_ = options.uid;
    localRole_ = options.role;
    // Lets the first Connected state of this join announce the people already in the room.
    seededRemoteParticipants_ = false;
    emitEvent(ConnectionChangedEvent {ConnectionState::connecting, ConnectionChangedReason::joinSuccess});
    // Built before the earlier room is retired, so options that cannot be used end the join
    // without disconnecting that room.
    const auto roomOptions = QuorvaneLiveKitAdapterOptions::roomOptions(config_, options);
    if (!roomOptions) {
        emitError(QStringLiteral("音视频连接失败:") + roomOptions.error().message);
        emitEvent(ConnectionChangedEvent {ConnectionState::failed, ConnectionChangedReason::joinFailed});
        return;
    }
    livekit::Room::prepareAudio();
    // The earlier room would stay in the room under the same identity, and its late callbacks
    // (the server's duplicate-identity disconnect among them) would reach this join's state.
    retireRoom();
    // The link has to exist before the room, which is handed a raw pointer to it as its delegate.
    // link_ keeps ownership until retireRoom.
    link_ = std::make_unique<RoomLink>(*this);
    room_ = livekit::Room::create(*roomOptions, link_.get(), scheduler_);
    connected_ = false;
    leaving_ = false;

    // The connect callback captures this reference and uses it for the microphone, without having
    // to read room_ again.
    const auto room = room_;
    room_->connect(
        credentials_.url, credentials_.token, std::nullopt,
        [self = Weak(this), link = link_->guard(), room, options](qv::Result<void> joined) {
            // A connect that a leave or the tear-down cancelled is what the user asked for.
            if (!self || !self->isCurrent(link) || self->leaving_)
                return;
            // The room object stays in room_ after a failed connect; the next join, or destroy,
            // retires it.
            if (!joined) {
                self->connected_ = false;
                self->emitError(QStringLiteral("音视频连接失败:") + joined.error().message);
                self->emitEvent(ConnectionChangedEvent {ConnectionState::failed, ConnectionChangedReason::joinFailed});
                return;
            }
            // Set before the events go out, so that a listener that answers JoinedEvent by sending
            // a message passes the connected_ check in publishDual.
            self->connected_ = true;
            self->emitEvent(JoinedEvent {options.roomId, options.uid, options.role});
            self->emitEvent(ConnectionChangedEvent {ConnectionState::connected, ConnectionChangedReason::joinSuccess});
            self->emitLocalQuality(options.uid);
            // The join already counts as successful here. A microphone that fails to open is
            // reported as an error and leaves the connection as it is.
            room->localParticipant()->setMicrophoneEnabled(
                true, std::nullopt, std::nullopt,
                [self, link](qv::Result<std::shared_ptr<livekit::LocalTrackPublication>> mic) {
                    // A microphone the leave stopped on its way is what the user asked for too.
                    if (!self || !self->isCurrent(link) || self->leaving_)
                        return;
                    if (!mic) {
                        self->emitError(QStringLiteral("麦克风打开失败:") + mic.error().message);
                        return;
                    }
                    // Kept for setMicEnabled, which mutes this track instead of publishing again.
                    // If the publication is null or holds another kind of track, localAudioTrack_
                    // stays empty and setMicEnabled takes its slower path.
                    if (const auto &publication = mic.value())
                        if (auto track = std::dynamic_pointer_cast<livekit::LocalAudioTrack>(publication->track()))
                            self->localAudioTrack_ = std::move(track);
                });
        });
}

// Ends the connection but keeps room_ and link_, so the room's last callbacks still arrive.
// Retiring is left to the next join, destroy or the destructor. Without a room nothing is emitted.
void QuorvaneLiveKitAdapter::leaveClassroom()
{
    if (!room_)
        return;
    connected_ = false;
    // Needed because the link is still current after a leave: isCurrent alone would let the
    // cancelled connect or microphone start report a failure.
    leaving_ = true;
    room_->disconnect();
    emitEvent(ConnectionChangedEvent {ConnectionState::disconnected, ConnectionChangedReason::leaveChannel});
}

// Cuts the adapter off from its room without emitting events itself. Remote and local views are
// left alone, so containers set up by the user survive a rejoin. It may be called with no room, in
// which case just the tracks, the flag and the pending scan are cleared.
void QuorvaneLiveKitAdapter::retireRoom()
{
    // The delayed scan checks the adapter but not the link, so it is cancelled here rather than
    // left to run against the next room.
    if (rescan_)
        rescan_->cancel();
    releaseRemoteTracks();
    localVideoTrack_.reset();
    localAudioTrack_.reset();
    backgroundProcessor_.reset();
    connected_ = false;
    if (!room_)
        return;
    // Once setDelegate returns no callback of the old room runs; what it posted falls away with
    // its link. The room is kept until its disconnect has finished.
    room_->setDelegate(nullptr);
    const auto old = std::move(room_);
    old->disconnect([old](qv::Result<void>) {});
    // Destroying the link expires its guard. From here queued tasks are skipped and isCurrent
    // turns false for completions of the old room.
    link_.reset();
}

// The final tear-down. Unlike leaveClassroom it also shuts down the share, drops the options and
// the views and closes event delivery.
void QuorvaneLiveKitAdapter::destroy()
{
    // The share reads room_ through the function given in the constructor, so it is shut down
    // while the room is still there.
    share_.shutdown();
    retireRoom();
    options_.reset();
    ContainerVideoView::remove(localVideoView_);
    localVideoView_ = nullptr;
    localContainer_ = nullptr;
    releaseRemoteViews();
    delivery_.close();
}

// Connection and participants.

void QuorvaneLiveKitAdapter::handleConnectionState(livekit::ConnectionState state)
{
    using State = livekit::ConnectionState;
    // connected_ is updated before the event in each branch, so a listener that sends from its
    // handler meets the new state. It is true in the Connected branch alone, which means that
    // sends are refused while the room is reconnecting.
    switch (state) {
    case State::Disconnected:
        connected_ = false;
        emitEvent(ConnectionChangedEvent {ConnectionState::disconnected, ConnectionChangedReason::networkLost});
        // handleDisconnected asks for the same drop; remoteMediaDropped_ makes the second request
        // do nothing.
        dropRemoteMediaOnConnectionLost();
        return;
    case State::Connecting:
        connected_ = false;
        emitEvent(ConnectionChangedEvent {ConnectionState::connecting, ConnectionChangedReason::joinSuccess});
        return;
    case State::Reconnecting:
        connected_ = false;
        emitEvent(ReconnectingEvent {roomId(), localUid_, 0});
        return;
    case State::Connected:
        connected_ = true;
        emitEvent(ConnectionChangedEvent {ConnectionState::connected, ConnectionChangedReason::joinSuccess});
        // Connected can be reported again within one join. The flag keeps the people already
        // present from being announced twice, and joinRoom clears it.
        if (!seededRemoteParticipants_) {
            seededRemoteParticipants_ = true;
            seedRemoteParticipants();
        }
        afterConnected();
        return;
    case State::Disconnecting:
        connected_ = false;
        emitEvent(ConnectionChangedEvent {ConnectionState::disconnected, ConnectionChangedReason::leaveChannel});
        dropRemoteMediaOnConnectionLost();
        return;
    }
}

void QuorvaneLiveKitAdapter::handleReconnecting()
{
    connected_ = false;
    emitEvent(ReconnectingEvent {roomId(), localUid_, 0});
}

// Emits RejoinedEvent where a first join gives JoinedEvent. The share is told before
// afterConnected allows the next connection loss to drop remote media again.
void QuorvaneLiveKitAdapter::handleReconnected()
{
    connected_ = true;
    emitEvent(RejoinedEvent {roomId(), localUid_, 0});
    emitLocalQuality(localUid_);
    share_.onRejoined();
    afterConnected();
}

void QuorvaneLiveKitAdapter::handleFailedToConnect(const qv::Error &error)
{
    // An error with no message gets the text for an unknown error, so that the user does not see a
    // bare prefix.
    emitError(QStringLiteral("连接失败:") + (error.message.isEmpty() ? QStringLiteral("未知错误") : error.message));
    emitEvent(ConnectionChangedEvent {ConnectionState::failed, ConnectionChangedReason::joinFailed});
}

void QuorvaneLiveKitAdapter::handleDisconnected(const std::optional<qv::Error> &error)
{
    connected_ = false;
    // The presence of an error decides the reason: with one the connection was lost, without one
    // it counts as an ordinary leave.
    emitEvent(ConnectionChangedEvent {ConnectionState::disconnected, error ? ConnectionChangedReason::networkLost
                                                                           : ConnectionChangedReason::leaveChannel});
    dropRemoteMediaOnConnectionLost();
}

// A second camera may be announced a moment after the connection, so it is looked for again.
void QuorvaneLiveKitAdapter::afterConnected()
{
    // Arms the drop for the next loss; left true, a second loss would keep the remote media of
    // this connection.
    remoteMediaDropped_ = false;
    scanSecondaryCameraPublications();
    if (rescan_)
        rescan_->cancel(); // the newer connection's look covers it
    rescan_ = scheduler_.after(kRescanDelay, qv::mainExecutor(), [self = Weak(this)] {
        if (self)
            self->scanSecondaryCameraPublications();
    });
}

// Without a room the quality is reported as unknown. The same level fills both quality fields, as
// LiveKit gives one value per participant.
void QuorvaneLiveKitAdapter::emitLocalQuality(std::uint64_t uid)
{
    const NetworkQuality q =
        qualityOf(room_ ? room_->localParticipant()->connectionQuality() : livekit::ConnectionQuality::Unknown);
    emitEvent(NetworkQualityEvent {uid, q, q});
}

// Announces the people who were in the room before this join. The last field is true here, where
// handleParticipantConnected passes false, so a listener can tell the two apart. Service
// identities, empty ones and those that yield uid 0 are skipped.
void QuorvaneLiveKitAdapter::seedRemoteParticipants()
{
    if (!room_)
        return;
    for (const auto &participant : room_->remoteParticipants()) {
        const QString identity = participant->identity();
        if (identity.isEmpty() || isSystemParticipant(identity))
            continue;
        const std::uint64_t uid = uidOf(identity);
        if (uid == 0)
            continue;
        emitEvent(UserJoinedEvent {{uid, participant->name(), remoteRole(), true}});
        emitCameraAvailability(participant);
        emitMicAvailability(participant);
    }
}

void QuorvaneLiveKitAdapter::handleParticipantConnected(const RemotePtr &participant)
{
    if (isSystemParticipant(participant->identity()))
        return;
    emitEvent(UserJoinedEvent {{uidOf(participant->identity()), participant->name(), remoteRole(), false}});
    emitCameraAvailability(participant);
    emitMicAvailability(participant);
    // The newcomer may bring a second camera already published, which the scan subscribes to and
    // attaches.
    scanSecondaryCameraPublications();
}

// The share is told and the views are removed before the events go out, so a listener that reacts
// to UserLeftEvent finds this uid's views already gone. The second camera is reported as stopped
// even if the user had none.
void QuorvaneLiveKitAdapter::handleParticipantDisconnected(const RemotePtr &participant)
{
    if (isSystemParticipant(participant->identity()))
        return;
    const std::uint64_t uid = uidOf(participant->identity());
    share_.onUserLeft(uid);
    forgetRemoteVideo(uid);
    emitEvent(UserLeftEvent {uid, UserLeftReason::quit});
    emitEvent(
        RemoteSecondaryVideoStateChangedEvent {uid, RemoteVideoState::stopped, RemoteVideoStateReason::remoteMuted});
}

// Reports exactly one state: starting if a primary camera has a track and is not muted, otherwise
// stopped. A camera that is published but has no track yet counts as stopped here;
// handleTrackSubscribed reports it once the track arrives.
void QuorvaneLiveKitAdapter::emitCameraAvailability(const RemotePtr &participant)
{
    const std::uint64_t uid = uidOf(participant->identity());
    for (const auto &publication : participant->trackPublications())
        if (isPrimaryCamera(*publication) && publication->track() && !publication->isMuted())
            return emitEvent(
                RemoteVideoStateChangedEvent {uid, RemoteVideoState::starting, RemoteVideoStateReason::remoteUnmuted});
    emitEvent(RemoteVideoStateChangedEvent {uid, RemoteVideoState::stopped, RemoteVideoStateReason::remoteMuted});
}

// Reports the first microphone found. With no microphone publication there is no event at all,
// unlike the camera, which is then reported as stopped.
void QuorvaneLiveKitAdapter::emitMicAvailability(const RemotePtr &participant)
{
    for (const auto &publication : participant->trackPublications())
        if (publication->source() == TrackSource::Microphone)
            return emitEvent(RemoteMicStateChangedEvent {uidOf(participant->identity()), publication->isMuted()});
}

void QuorvaneLiveKitAdapter::handleSpeakers(const std::vector<ParticipantPtr> &speakers)
{
    std::vector<std::uint64_t> uids;
    for (const auto &participant : speakers) {
        if (isSystemParticipant(participant->identity()))
            continue;
        if (const std::uint64_t uid = uidOf(participant->identity()))
            uids.push_back(uid);
    }
    // Sent even when the list is empty, which is how a listener learns that nobody is speaking any
    // more. Service participants and uid 0 have been left out.
    emitEvent(SpeakingChangedEvent {uids});
}

void QuorvaneLiveKitAdapter::handleTrackMuted(const ParticipantPtr &participant,
                                              const std::shared_ptr<livekit::TrackPublication> &publication, bool muted)
{
    // The local user's own mute changes are reported by setMicEnabled and setCameraEnabled, so
    // they are ignored here.
    if (isSystemParticipant(participant->identity()) || participant->isLocal())
        return;
    const std::uint64_t uid = uidOf(participant->identity());
    if (publication->source() == TrackSource::Microphone)
        return emitEvent(RemoteMicStateChangedEvent {uid, muted});
    if (publication->source() != TrackSource::Camera)
        return;
    // The source is known to be a camera by now, so not primary means the second camera.
    if (!isPrimaryCamera(*publication)) {
        if (!muted) {
            // A watcher from before the mute is armed again, so the first frame after the unmute
            // is reported as decoding. With no watcher, the track is attached as if newly
            // subscribed, provided there is one.
            if (const auto found = remoteSecondaryFrameWatchers_.find(uid);
                found != remoteSecondaryFrameWatchers_.end())
                found->second->arm();
            else if (const auto track = std::dynamic_pointer_cast<livekit::RemoteVideoTrack>(publication->track()))
                attachRemoteSecondaryTrack(track, uid,
                                           std::dynamic_pointer_cast<livekit::RemoteTrackPublication>(publication));
        }
        return emitSecondaryState(uid, muted);
    }
    // The watcher and the view keep their track through a mute, so that an unmute needs no new
    // subscription.
    if (muted)
        return emitEvent(
            RemoteVideoStateChangedEvent {uid, RemoteVideoState::stopped, RemoteVideoStateReason::remoteMuted});
    if (const auto found = remoteFrameWatchers_.find(uid); found != remoteFrameWatchers_.end()) {
        found->second->arm();
    } else if (const auto track = std::dynamic_pointer_cast<livekit::RemoteVideoTrack>(publication->track())) {
        // The watcher's report is posted to the main thread, so the decoding event comes after the
        // starting event emitted below.
        remoteFrameWatchers_[uid] = watch(track, uid, false);
    }
    emitEvent(RemoteVideoStateChangedEvent {uid, RemoteVideoState::starting, RemoteVideoStateReason::remoteUnmuted});
}

// Passes on the quality of the local participant alone; changes for remote people are dropped.
void QuorvaneLiveKitAdapter::handleQuality(const ParticipantPtr &participant, livekit::ConnectionQuality quality)
{
    if (!room_ || isSystemParticipant(participant->identity()) ||
        participant->identity() != room_->localParticipant()->identity())
        return;
    const NetworkQuality q = qualityOf(quality);
    emitEvent(NetworkQualityEvent {uidOf(participant->identity()), q, q});
}

void QuorvaneLiveKitAdapter::dropRemoteMediaOnConnectionLost()
{
    // The room reports one loss several ways (its state, then its disconnect): dropped once.
    if (remoteMediaDropped_)
        return;
    remoteMediaDropped_ = true;
    // The share and the second camera are dropped here. Primary cameras keep their maps and views
    // until their own track or participant callbacks arrive.
    share_.onConnectionLost();
    dropRemoteSecondaryVideoOnConnectionLost();
}

// Remote cameras.

VideoView *QuorvaneLiveKitAdapter::remoteVideoView(std::uint64_t uid) const
{
    // The map holds a QPointer, so a view that Qt has deleted along with its container comes back
    // as null, the same as a uid without an entry.
    const auto found = remoteVideoViews_.find(uid);
    return found == remoteVideoViews_.end() ? nullptr : found->second.data();
}

VideoView *QuorvaneLiveKitAdapter::remoteSecondaryVideoView(std::uint64_t uid) const
{
    const auto found = remoteSecondaryVideoViews_.find(uid);
    return found == remoteSecondaryVideoViews_.end() ? nullptr : found->second.data();
}

// Puts the uid's primary camera into a container, replacing an earlier view. It may be called
// before the track exists: the view then starts without one and handleTrackSubscribed sets it
// later. A null container just removes the old view.
void QuorvaneLiveKitAdapter::setupRemoteVideo(QWidget *view, std::uint64_t uid)
{
    remoteContainers_[uid] = view;
    if (const auto found = remoteVideoViews_.find(uid); found != remoteVideoViews_.end()) {
        ContainerVideoView::remove(found->second);
        remoteVideoViews_.erase(found);
    }
    if (!view)
        return;
    VideoView *made = ContainerVideoView::place(view);
    remoteVideoViews_[uid] = made;
    made->setTrack(remoteTrack(uid));
}

// Returns the first primary camera that has a video track, or null. The search goes on past a
// matching participant without one, as more than one identity may lead to the same uid.
QuorvaneLiveKitAdapter::RemoteVideoPtr QuorvaneLiveKitAdapter::remoteTrack(std::uint64_t uid) const
{
    if (!room_)
        return nullptr;
    for (const auto &participant : room_->remoteParticipants()) {
        if (uidOf(participant->identity()) != uid)
            continue;
        for (const auto &publication : participant->remoteTrackPublications())
            if (isPrimaryCamera(*publication))
                if (auto track = std::dynamic_pointer_cast<livekit::RemoteVideoTrack>(publication->track()))
                    return track;
    }
    return nullptr;
}

// Moves or creates the uid's second-camera view, then scans so that a camera already published
// shows at once. Switching from uid 7 to uid 9 removes the view, container, track and watcher
// entries of 7 before 9 is set up.
void QuorvaneLiveKitAdapter::setupRemoteSecondaryVideo(QWidget *view, std::uint64_t uid)
{
    // One second-camera container at a time: the others go quietly.
    for (auto it = remoteSecondaryVideoViews_.begin(); it != remoteSecondaryVideoViews_.end();) {
        if (it->first == uid) {
            ++it;
            continue;
        }
        takeWatcher(remoteSecondaryFrameWatchers_, it->first);
        remoteSecondaryCameraTracks_.erase(it->first);
        remoteSecondaryContainers_.erase(it->first);
        ContainerVideoView::remove(it->second);
        it = remoteSecondaryVideoViews_.erase(it);
    }
    // Recorded before the scan below, because attachRemoteSecondaryTrack looks the container up
    // here when it has to create a view.
    remoteSecondaryContainers_[uid] = view;
    const auto found = remoteSecondaryVideoViews_.find(uid);
    if (found != remoteSecondaryVideoViews_.end() && found->second && view) {
        // The existing view is moved instead of being rebuilt, which keeps its track. The same
        // container again needs no change.
        VideoView *moved = found->second;
        if (moved->parentWidget() != view) {
            moved->setParent(view);
            moved->setGeometry(view->rect());
            ContainerVideoView::follow(moved, view);
            // Qt hides a widget when setParent is called, so it has to be shown again.
            moved->show();
        }
    } else if (view) {
        remoteSecondaryVideoViews_[uid] = ContainerVideoView::place(view);
    }
    scanSecondaryCameraPublications();
}

// Brings the second cameras into line with what the room publishes now. The first pass subscribes
// and attaches those it finds; the second detaches uids that are known here but have none. States
// are emitted on each scan, changed or not, so listeners must accept repeats.
void QuorvaneLiveKitAdapter::scanSecondaryCameraPublications()
{
    if (!room_)
        return;
    std::set<std::uint64_t> seen;
    for (const auto &participant : room_->remoteParticipants()) {
        if (isSystemParticipant(participant->identity()))
            continue;
        const std::uint64_t uid = uidOf(participant->identity());
        if (uid == 0)
            continue;
        for (const auto &publication : participant->remoteTrackPublications()) {
            if (!isSecondaryCamera(*publication))
                continue;
            // Noted even before a track exists, so that a camera still waiting for its
            // subscription is not treated as stale below.
            seen.insert(uid);
            if (!publication->isSubscribed())
                publication->setSubscribed(true); // it arrives as a subscription; a failure waits for the next scan
            // A publication just subscribed to may have no track yet; handleTrackSubscribed then
            // does the attaching.
            if (const auto track = std::dynamic_pointer_cast<livekit::RemoteVideoTrack>(publication->track()))
                attachRemoteSecondaryTrack(track, uid, publication);
            emitSecondaryState(uid, publication->isMuted());
        }
    }
    // The uids are copied into a set first, because detaching erases from
    // remoteSecondaryCameraTracks_ and would break a loop over it. Uids with a view but no track
    // count too: if 7 has a container and publishes no second camera, it is reported as stopped.
    std::set<std::uint64_t> stale;
    for (const auto &[uid, track] : remoteSecondaryCameraTracks_)
        stale.insert(uid);
    for (const auto &[uid, view] : remoteSecondaryVideoViews_)
        stale.insert(uid);
    for (const std::uint64_t uid : stale) {
        if (seen.contains(uid))
            continue;
        const auto track = remoteSecondaryCameraTracks_.find(uid);
        // The conditional yields its own shared_ptr, so the track stays valid while the detach
        // erases the map entry it came from.
        detachRemoteSecondaryTrack(uid, track == remoteSecondaryCameraTracks_.end() ? nullptr : track->second);
        emitSecondaryState(uid, true);
    }
}

// Puts a first-frame watcher on the track and returns it; the caller stores it in the map that
// matches secondary. The watcher holds a weak adapter reference and the link's guard, so link_
// must be set here.
std::shared_ptr<FirstFrameVideoRenderer> QuorvaneLiveKitAdapter::watch(const RemoteVideoPtr &track, std::uint64_t uid,
                                                                       bool secondary)
{
    auto watcher =
        std::make_shared<FirstFrameVideoRenderer>([self = Weak(this), link = link_->guard(), uid, secondary] {
            // Frames may be delivered away from the main thread, so the report is posted there.
            // The link is checked on arrival, as the room can be retired in between.
            qv::onMain([self, link, uid, secondary] {
                if (!self || !self->isCurrent(link))
                    return;
                if (secondary)
                    self->emitEvent(RemoteSecondaryVideoStateChangedEvent {uid, RemoteVideoState::decoding,
                                                                           RemoteVideoStateReason::remoteUnmuted});
                else
                    self->emitEvent(RemoteVideoStateChangedEvent {uid, RemoteVideoState::decoding,
                                                                  RemoteVideoStateReason::remoteUnmuted});
            });
        });
    track->addRenderer(watcher);
    return watcher;
}

void QuorvaneLiveKitAdapter::askLowQuality(const PublicationPtr &publication) const
{
    // Applies when the join options prefer low quality. The publication may be null, since
    // handleTrackMuted passes the result of a cast.
    if (publication && options_ && options_->preferRemoteLow)
        publication->setVideoQuality(livekit::VideoQuality::Low); // a failure waits for the next subscription
}

void QuorvaneLiveKitAdapter::emitSecondaryState(std::uint64_t uid, bool muted)
{
    emitEvent(RemoteSecondaryVideoStateChangedEvent {
        uid, muted ? RemoteVideoState::stopped : RemoteVideoState::starting,
        muted ? RemoteVideoStateReason::remoteMuted : RemoteVideoStateReason::remoteUnmuted});
}

// Safe to repeat for the same track, which the scans do. Keeps one watcher per uid, then makes
// sure a view shows the track if a container is known.
void QuorvaneLiveKitAdapter::attachRemoteSecondaryTrack(const RemoteVideoPtr &track, std::uint64_t uid,
                                                        const PublicationPtr &publication)
{
    // A uid without an entry gets a null one from operator[], which differs from the new track and
    // so takes this branch. The same track keeps its watcher, so a rescan does not start the
    // first-frame report over.
    if (remoteSecondaryCameraTracks_[uid] != track) {
        takeWatcher(remoteSecondaryFrameWatchers_, uid);
        remoteSecondaryCameraTracks_[uid] = track;
        remoteSecondaryFrameWatchers_[uid] = watch(track, uid, true);
    }
    askLowQuality(publication);
    // This lookup adds an empty entry if there was none. Without a container the entry is erased
    // again, after which the reference is dead, hence the immediate return. The track and watcher
    // stay, and a later setupRemoteSecondaryVideo shows the track.
    QPointer<VideoView> &view = remoteSecondaryVideoViews_[uid];
    if (!view) {
        const auto container = remoteSecondaryContainers_.find(uid);
        if (container == remoteSecondaryContainers_.end() || !container->second) {
            remoteSecondaryVideoViews_.erase(uid);
            return;
        }
        view = ContainerVideoView::place(container->second);
    }
    // Setting the same track again is skipped, as repeated scans come through here.
    if (view->track() != track)
        view->setTrack(track);
}

// Stops watching and blanks the view but keeps it and its container, so a camera that returns
// appears in the same place. With a null track the watcher is still disarmed and forgotten, just
// not taken off a renderer list.
void QuorvaneLiveKitAdapter::detachRemoteSecondaryTrack(std::uint64_t uid, const RemoteVideoPtr &track)
{
    if (const auto watcher = takeWatcher(remoteSecondaryFrameWatchers_, uid); watcher && track)
        track->removeRenderer(watcher);
    remoteSecondaryCameraTracks_.erase(uid);
    if (VideoView *view = remoteSecondaryVideoView(uid))
        view->setTrack(nullptr);
}

// Detaches the second cameras and reports them as stopped. Views and containers stay, so the scan
// after a reconnect can fill them again. The uids are gathered first because the detach erases map
// entries.
void QuorvaneLiveKitAdapter::dropRemoteSecondaryVideoOnConnectionLost()
{
    std::set<std::uint64_t> shown;
    for (const auto &[uid, track] : remoteSecondaryCameraTracks_)
        shown.insert(uid);
    for (const auto &[uid, view] : remoteSecondaryVideoViews_)
        shown.insert(uid);
    for (const std::uint64_t uid : shown) {
        const auto track = remoteSecondaryCameraTracks_.find(uid);
        detachRemoteSecondaryTrack(uid, track == remoteSecondaryCameraTracks_.end() ? nullptr : track->second);
        emitSecondaryState(uid, true);
    }
}

// Forgets everything held for a uid that has left, containers included. Should the same user come
// back, the views have to be set up again.
void QuorvaneLiveKitAdapter::forgetRemoteVideo(std::uint64_t uid)
{
    // Left attached to their tracks, which go with the participant.
    takeWatcher(remoteFrameWatchers_, uid);
    takeWatcher(remoteSecondaryFrameWatchers_, uid);
    if (const auto found = remoteVideoViews_.find(uid); found != remoteVideoViews_.end()) {
        ContainerVideoView::remove(found->second);
        remoteVideoViews_.erase(found);
    }
    remoteContainers_.erase(uid);
    remoteSecondaryCameraTracks_.erase(uid);
    if (const auto found = remoteSecondaryVideoViews_.find(uid); found != remoteSecondaryVideoViews_.end()) {
        ContainerVideoView::remove(found->second);
        remoteSecondaryVideoViews_.erase(found);
    }
    remoteSecondaryContainers_.erase(uid);
}

// Part of retiring a room: tracks and watchers belong to it and go, while views and containers
// stay for the next one. releaseRemoteViews is the other half, used at the final tear-down.
void QuorvaneLiveKitAdapter::releaseRemoteTracks()
{
    // Disarmed as well, so that a frame already in the library's hands reports nothing.
    disarmAll(remoteFrameWatchers_);
    disarmAll(remoteSecondaryFrameWatchers_);
    remoteSecondaryCameraTracks_.clear();
}

void QuorvaneLiveKitAdapter::releaseRemoteViews()
{
    removeAll(remoteVideoViews_);
    remoteContainers_.clear();
    removeAll(remoteSecondaryVideoViews_);
    remoteSecondaryContainers_.clear();
}

// Sorts a new subscription by source. Shared sound comes first, ahead of the service check, so
// that it is muted on the host's side even when a service participant sends it. The share, the
// second camera and the primary camera then each have their own branch.
void QuorvaneLiveKitAdapter::handleTrackSubscribed(const RemotePtr &participant, const PublicationPtr &publication,
                                                   const std::shared_ptr<livekit::Track> &track)
{
    if (publication->source() == TrackSource::ScreenShareAudio) {
        if (const auto audio = std::dynamic_pointer_cast<livekit::RemoteAudioTrack>(track))
            muteScreenAudioForHost(*audio, publication->sid());
        return systemLog(QStringLiteral("QuorvaneLiveKit: 投屏共享声音已订阅(%1)").arg(publication->sid()));
    }
    if (isSystemParticipant(participant->identity()))
        return;
    const std::uint64_t uid = uidOf(participant->identity());
    const bool muted = publication->isMuted();
    if (publication->source() == TrackSource::Microphone)
        return emitEvent(RemoteMicStateChangedEvent {uid, muted});
    const auto video = std::dynamic_pointer_cast<livekit::RemoteVideoTrack>(track);
    // A share goes to share_ under its publication sid, the key that handleTrackUnsubscribed uses
    // to end it. It must not fall through to the camera code.
    if (publication->source() == TrackSource::ScreenShareVideo) {
        if (video)
            share_.onShareSubscribed(publication->sid(), video, uid);
        return;
    }
    if (isSecondaryCamera(*publication)) {
        if (video)
            attachRemoteSecondaryTrack(video, uid, publication);
        return emitSecondaryState(uid, muted);
    }
    if (!isPrimaryCamera(*publication) || !video)
        return;
    // Emitted before the watcher is attached, so listeners hear starting before decoding.
    emitEvent(RemoteVideoStateChangedEvent {uid, muted ? RemoteVideoState::stopped : RemoteVideoState::starting,
                                            muted ? RemoteVideoStateReason::remoteMuted
                                                  : RemoteVideoStateReason::remoteUnmuted});
    // A resubscription brings a new track, so the uid's old watcher is disarmed and replaced;
    // otherwise both could report a first frame for one camera.
    takeWatcher(remoteFrameWatchers_, uid);
    remoteFrameWatchers_[uid] = watch(video, uid, false);
    askLowQuality(publication);
    // There may be no container yet. setupRemoteVideo then finds this track through remoteTrack.
    if (VideoView *view = remoteVideoView(uid))
        view->setTrack(video);
}

// Undoes what handleTrackSubscribed set up for the same source. Views are blanked but kept for the
// next subscription.
void QuorvaneLiveKitAdapter::handleTrackUnsubscribed(const RemotePtr &participant, const PublicationPtr &publication,
                                                     const std::shared_ptr<livekit::Track> &track)
{
    if (isSystemParticipant(participant->identity()))
        return;
    if (publication->source() == TrackSource::ScreenShareVideo)
        return share_.onShareUnsubscribed(publication->sid());
    const std::uint64_t uid = uidOf(participant->identity());
    const auto video = std::dynamic_pointer_cast<livekit::RemoteVideoTrack>(track);
    if (publication->source() == TrackSource::Microphone)
        return emitEvent(RemoteMicStateChangedEvent {uid, publication->isMuted()});
    if (isSecondaryCamera(*publication)) {
        detachRemoteSecondaryTrack(uid, video);
        return emitSecondaryState(uid, true);
    }
    if (!isPrimaryCamera(*publication))
        return;
    // Taking the watcher disarms it in any case; removing it from the track needs both the watcher
    // and a video track.
    if (const auto watcher = takeWatcher(remoteFrameWatchers_, uid); watcher && video)
        video->removeRenderer(watcher);
    if (VideoView *view = remoteVideoView(uid))
        view->setTrack(nullptr);
    // Uses the same stopped state and reason as a mute, so a listener cannot tell the two apart by
    // this event.
    emitEvent(RemoteVideoStateChangedEvent {uid, RemoteVideoState::stopped, RemoteVideoStateReason::remoteMuted});
}

// Covers the second camera and the microphone. The primary camera's stop is reported by
// handleTrackUnsubscribed, and RoomLink has the share look at the room after this returns.
void QuorvaneLiveKitAdapter::handleTrackUnpublished(const RemotePtr &participant, const PublicationPtr &publication)
{
    if (isSystemParticipant(participant->identity()))
        return;
    const std::uint64_t uid = uidOf(participant->identity());
    if (isSecondaryCamera(*publication)) {
        // The publication may no longer hold its track, in which case the detach gets null and
        // just disarms the watcher.
        detachRemoteSecondaryTrack(uid, std::dynamic_pointer_cast<livekit::RemoteVideoTrack>(publication->track()));
        return emitSecondaryState(uid, true);
    }
    if (publication->source() == TrackSource::Microphone)
        emitEvent(RemoteMicStateChangedEvent {uid, std::nullopt});
}

// Shared sound that comes back from the room is silent on the host's side.
void QuorvaneLiveKitAdapter::muteScreenAudioForHost(livekit::RemoteAudioTrack &track, const QString &sid)
{
    // Goes by the role in the join options. Other roles hear the shared sound at its normal
    // volume.
    if (!options_ || options_->role != Role::host)
        return;
    track.setVolume(0);
    systemLog(QStringLiteral("QuorvaneLiveKit: 主持人端静音自己的投屏共享声音(%1)").arg(sid));
}

// Room data.

bool QuorvaneLiveKitAdapter::sendChatMessage(const Message &message)
{
    // True from the send methods means that the message was handed over, not that it arrived; a
    // later failure comes as an error event. Chat and hand signals take the dual path, end and
    // away the single publish.
    return publishDual(QuorvaneCodec::chatEnvelope(message, clock_), QStringLiteral("chat"), true);
}

bool QuorvaneLiveKitAdapter::sendHandSignal(HandSignal signal)
{
    return publishDual(QuorvaneCodec::handEnvelope(localUid_, signal, clock_), QStringLiteral("hand"), true);
}

bool QuorvaneLiveKitAdapter::sendEndSignal()
{
    return publishDual(QuorvaneCodec::endEnvelope(localUid_, clock_), QStringLiteral("end"), false);
}

bool QuorvaneLiveKitAdapter::sendHostAwaySignal()
{
    return publishDual(QuorvaneCodec::awayEnvelope(localUid_, clock_), QStringLiteral("away"), false);
}

// Refuses to send without a live connection or if the payload is not a JSON object. With dual set,
// the payload and its event name go through ClassroomSignaling::dualSignal; otherwise the payload
// goes out unchanged on the legacy topic.
bool QuorvaneLiveKitAdapter::publishDual(const QString &payload, const QString &event, bool dual)
{
    if (!room_ || !connected_)
        return false;
    const auto object = qv::json::parse(payload.toUtf8());
    if (!object || !object->is_object())
        return false;
    if (!dual)
        return publish(payload);
    const auto publisher = std::make_shared<LocalParticipantDataPublisher>(room_->localParticipant());
    RoomSignaling::send(publisher, ClassroomSignaling::dualSignal(event, payload, localUid_, clock_),
                        [self = Weak(this)](RoomSignaling::Delivery delivery) {
                            // Runs later, when the adapter may be gone, hence the weak reference.
                            if (self && !delivery.ok())
                                self->emitError(kSendFailed);
                        });
    return true;
}

// Checks the connection itself as well, so it holds the same rule if it is called other than
// through publishDual. Sends in reliable mode.
bool QuorvaneLiveKitAdapter::publish(const QString &payload)
{
    if (!room_ || !connected_)
        return false;
    livekit::DataPublishOptions options;
    options.topic = QString(ClassroomSignaling::legacyTopic);
    options.reliable = true;
    room_->localParticipant()->publishData(payload.toUtf8(), options, [self = Weak(this)](qv::Result<void> sent) {
        if (self && !sent)
            self->emitError(kSendFailed);
    });
    return true;
}

// Takes a received packet through four steps: drop service senders, decode by topic, check that
// the sender may send this event, filter duplicates. What passes goes to dispatchData. Data
// without a participant has an empty sender and uid 0.
void QuorvaneLiveKitAdapter::handleData(const QByteArray &data, const RemotePtr &participant, const QString &topic)
{
    const QString sender = participant ? participant->identity() : QString();
    if (isSystemParticipant(sender))
        return;
    const std::uint64_t uid = participant ? uidOf(sender) : 0;
    const auto received = ClassroomSignaling::readReceived(topic, data, uid, ClassroomSignaling::EnvelopeKinds::any);
    if (!received)
        return;
    const auto &[event, payload, key] = *received;
    // Judged before the duplicate filter, so a forged copy cannot use up the key of a real one.
    // A member's client cannot speak in another's name, nor end the class or lower every hand.
    if (!ClassroomSenderRule::admits(event, payload, sender, localRole_))
        return;
    // A message without a key skips the filter and is dispatched each time it arrives.
    if (key && !signalingSeen_.accept(*key, RoomSignaling::nowMs(clock_)))
        return;
    dispatchData(uid, event, payload);
}

// Decodes by event name and emits the matching engine event. An unknown name, or a payload that
// its decoder rejects, is dropped without an error.
void QuorvaneLiveKitAdapter::dispatchData(std::uint64_t uid, const QString &event, const QByteArray &data)
{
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
        // An away signal is read by the same decoder as an end signal; the event name alone tells
        // them apart.
        if (const auto from = QuorvaneCodec::endDecode(uid, data))
            emitEvent(HostAwayEvent {*from});
    }
}

// Local camera, microphone and devices.

void QuorvaneLiveKitAdapter::setupLocalVideo(QWidget *view)
{
    // Replaces the preview view. The track may still be null, as the container can be set before
    // the camera is on; attachLocalVideo then fills the view. A null container removes the preview
    // and leaves the camera running.
    localContainer_ = view;
    ContainerVideoView::remove(localVideoView_);
    localVideoView_ = nullptr;
    if (!view)
        return;
    localVideoView_ = ContainerVideoView::place(view);
    applyLocalPreviewMirrorMode();
    localVideoView_->setTrack(localVideoTrack_);
}

// Switches the camera in the background and reports the outcome as an event or a camera error.
// Without a room it does nothing, so a request made before the join is not remembered.
void QuorvaneLiveKitAdapter::setCameraEnabled(bool enabled)
{
    if (!room_)
        return;
    const auto cameraError = [](const QString &description) { return QStringLiteral("摄像头切换失败:") + description; };
    const auto local = room_->localParticipant();
    if (!enabled) {
        local->setCameraEnabled(
            false, std::nullopt, std::nullopt, [self = Weak(this), link = link_->guard(), cameraError](auto switched) {
                if (!self || !self->isCurrent(link))
                    return;
                if (!switched)
                    return self->emitError(cameraError(switched.error().message), QuorvaneErrorSource::camera);
                // Cleared once the switch has succeeded, so a failed attempt leaves the track, and
                // with it the virtual background and camera switching, in use.
                self->localVideoTrack_.reset();
                self->emitEvent(LocalVideoStateChangedEvent {LocalVideoState::stopped, 0});
            });
        return;
    }
    const auto capture = QuorvaneLiveKitAdapterOptions::cameraCaptureOptions(config_.videoProfile);
    if (!capture)
        return emitError(cameraError(capture.error().message), QuorvaneErrorSource::camera);
    local->setCameraEnabled(
        true, *capture, std::nullopt, [self = Weak(this), link = link_->guard(), cameraError](auto switched) {
            if (!self || !self->isCurrent(link))
                return;
            if (!switched)
                return self->emitError(cameraError(switched.error().message), QuorvaneErrorSource::camera);
            // Success with a null publication is how a missing camera shows itself, so it gets its
            // own message.
            if (!switched.value())
                return self->emitError(QStringLiteral("未检测到可用摄像头"), QuorvaneErrorSource::camera);
            if (auto track = std::dynamic_pointer_cast<livekit::LocalVideoTrack>(switched.value()->track()))
                self->attachLocalVideo(track);
        });
}

// The background processor is set on the track, not on the camera, so a new track needs the
// current choice applied again. This comes before the capturing event.
void QuorvaneLiveKitAdapter::attachLocalVideo(const std::shared_ptr<livekit::LocalVideoTrack> &track)
{
    localVideoTrack_ = track;
    if (localVideoView_)
        localVideoView_->setTrack(track);
    applyVirtualBackground();
    emitEvent(LocalVideoStateChangedEvent {LocalVideoState::capturing, 0});
}

void QuorvaneLiveKitAdapter::setMicEnabled(bool enabled)
{
    if (!room_)
        return;
    // Shared by both paths below. enabled is captured by value, so the event reports the state
    // that was asked for in this call.
    const auto done = [self = Weak(this), link = link_->guard(), enabled](qv::Result<void> switched) {
        if (!self || !self->isCurrent(link))
            return;
        if (!switched)
            return self->emitError(QStringLiteral("麦克风切换失败:") + switched.error().message);
        self->emitEvent(
            LocalAudioStateChangedEvent {enabled ? LocalAudioState::recording : LocalAudioState::stopped, 0});
    };
    // Once published at the join, the microphone is muted and unmuted in place.
    if (localAudioTrack_) {
        if (enabled)
            localAudioTrack_->unmute(done);
        else
            localAudioTrack_->mute(done);
        return;
    }
    // Reached while no track is kept, for instance after the microphone failed to open at the
    // join. The track is stored before done reports success, so the next call can mute it
    // directly.
    room_->localParticipant()->setMicrophoneEnabled(
        enabled, std::nullopt, std::nullopt,
        [self = Weak(this), link = link_->guard(),
         done](qv::Result<std::shared_ptr<livekit::LocalTrackPublication>> mic) {
            if (!mic)
                return done(mic.error());
            if (self && self->isCurrent(link) && mic.value())
                if (auto track = std::dynamic_pointer_cast<livekit::LocalAudioTrack>(mic.value()->track()))
                    self->localAudioTrack_ = std::move(track);
            done({});
        });
}

void QuorvaneLiveKitAdapter::switchCamera()
{
    // Works for a track fed by a CameraCapturer; with another capturer, or with the camera off,
    // the call does nothing.
    if (!localVideoTrack_)
        return;
    if (const auto camera = std::dynamic_pointer_cast<livekit::CameraCapturer>(localVideoTrack_->capturer()))
        (void)camera->switchCameraPosition(); // a failed switch leaves the camera as it was
}

void QuorvaneLiveKitAdapter::setVirtualBackground(const QString &key)
{
    // " OFF " becomes "off" and a blank key means "off" too. The choice is stored even without a
    // camera and outlives a room, because retireRoom does not touch virtualBg_.
    const QString id = key.trimmed().toLower();
    virtualBg_ = id.isEmpty() ? QStringLiteral("off") : id;
    applyVirtualBackground();
}

// Rebuilds the processor from virtualBg_. It is called when the choice changes and when a camera
// track is attached.
void QuorvaneLiveKitAdapter::applyVirtualBackground()
{
    applyLocalPreviewMirrorMode();
    if (!localVideoTrack_)
        return; // applied when the camera is next attached
    // The old processor is taken off the track before the adapter drops its reference, and "off"
    // ends here with plain camera frames.
    localVideoTrack_->setProcessor(nullptr);
    backgroundProcessor_.reset();
    const auto option = backgroundOf(virtualBg_);
    if (!option)
        return;
    backgroundProcessor_ = VirtualBackgroundProcessors::makeProcessor(*option);
    const QString asset = VirtualBackground::imageAsset(*option);
    // A missing processor is logged if the option names an image asset. The null is then set on
    // the track, which goes on with plain frames.
    if (!backgroundProcessor_ && !asset.isEmpty())
        quorvaneDebugLog(QStringLiteral("virtualBg: 预设 %1 缺图 %2,相机轨保持裸帧").arg(virtualBg_, asset));
    localVideoTrack_->setProcessor(backgroundProcessor_);
}

void QuorvaneLiveKitAdapter::applyLocalPreviewMirrorMode()
{
    // Affects the local preview alone. "unified-ai" turns mirroring off and other choices leave it
    // to the view. It is called from setupLocalVideo as well, since a new view starts without this
    // setting.
    if (localVideoView_)
        localVideoView_->setMirrorMode(virtualBg_ == u"unified-ai" ? VideoView::MirrorMode::Off
                                                                   : VideoView::MirrorMode::Auto);
}

std::vector<Device> QuorvaneLiveKitAdapter::enumerateDevices(DeviceType type)
{
    // Device listing and selection go straight to QuorvaneDevices and use no adapter state, so
    // they need no room.
    return QuorvaneDevices::list(type);
}

bool QuorvaneLiveKitAdapter::setRecordingDevice(const QString &deviceId)
{
    return QuorvaneDevices::selectMicrophone(deviceId);
}

bool QuorvaneLiveKitAdapter::setPlaybackDevice(const QString &deviceId)
{
    return QuorvaneDevices::selectSpeaker(deviceId);
}
