/*
 * Publishes a local display or window into the room and shows one remote share in a single frame
 * view, sending events for both to sink_. A local start lists the sources on queue_, returns to
 * the main thread to choose one, then goes through publish() and published(), where the share's
 * members are first set. generation_ ties these steps and the window-follow ticks to the share
 * they belong to. The remote side is driven by room scans or by subscription calls, which meet in
 * attachRemote() and detachRemoteScreenShare().
 */
#include "sdk/ScreenShare/RoomScreenShare.h"

#include "livekit/LocalParticipant.h"
#include "livekit/RemoteAudioTrack.h"
#include "livekit/RemoteParticipant.h"
#include "livekit/RemoteVideoTrack.h"
#include "livekit/Room.h"
#include "livekit/TrackPublication.h"
#include "livekit/VideoCapturer.h"
#include "livekit/VideoView.h"
#include "platform/base/Executor.h"
#include "platform/base/StandardStreams.h"
#include "sdk/ContainerVideoView.h"
#include "sdk/QuorvaneUid.h"
#include "sdk/ScreenShare/H265ScreenShareService.h"
#include "sdk/ScreenShare/ScreenFrameRenderer.h"
#include "sdk/ScreenShare/ScreenFrameView.h"

#include <algorithm>

namespace {

using namespace ScreenShareAdapterEvents;
using livekit::ScreenCaptureSource;
using livekit::TrackSource;
using Weak = qv::WeakRef<RoomScreenShare>;

const QString kTrackName = QStringLiteral("screen");
constexpr std::int64_t kMaxBitrate = 3000000;
constexpr std::chrono::milliseconds kFollowInterval {500};
const QString kOffline = QStringLiteral("课堂连接已断开,正在重连,请稍后再共享屏幕");

// The system log: a line on standard error.
void systemLog(const QString &line)
{
    qv::writeStandardError(line + u'\n');
}

// The default test, used when the owner supplies no isService of its own.
bool isServiceIdentity(const QString &identity)
{
    return identity.startsWith(u"recorder-") || identity.startsWith(u"asr-") || identity.startsWith(u"inspect-");
}

Error startError(const QString &reason)
{
    return Error {{-1, reason, Quorvane::QuorvaneErrorSource::none}};
}

} // namespace

// One start in flight: what it was asked, under which generation, and what it has built so far.
struct RoomScreenShare::Start {
    Quorvane::ScreenShareConfig config;
    std::uint64_t generation = 0;
    // Held here so that an overtaken publication is withdrawn from the room it was made in, even
    // if the engine has since changed rooms.
    std::shared_ptr<livekit::Room> room;
    // Set by publish() and read again by published(), which picks the relay's sound from it.
    std::optional<livekit::ScreenCaptureSource> source;
    std::shared_ptr<livekit::LocalVideoTrack> track;
};

// owner_ is declared before relay_, so its fields are ready when the relay's settings are copied
// from them. The relay's callback reads localPublication_ at the time it is called, so the answer
// follows the share as it comes and goes.
RoomScreenShare::RoomScreenShare(Owner owner, qv::Scheduler &scheduler, std::shared_ptr<qv::SharedSound> sound)
    : owner_(std::move(owner))
    , scheduler_(scheduler)
    , relay_({owner_.logPrefix, owner_.room, [this] { return localPublication_ != nullptr; }, owner_.soundToEveryone},
             std::move(sound))
{}

RoomScreenShare::~RoomScreenShare()
{
    if (windowTimer_)
        windowTimer_->cancel();
    // The track is shared and may outlive this object, so the renderer is taken off it here.
    if (frameRenderer_ && remoteTrack_)
        remoteTrack_->removeRenderer(frameRenderer_);
    // A parented view is deleted by its parent. The QPointer is already null if that has happened.
    if (frameView_ && !frameView_->parent())
        delete frameView_.data();
}

void RoomScreenShare::report(const ScreenShareAdapterEvent &event) const
{
    if (sink_)
        sink_(event);
}

bool RoomScreenShare::roomConnected() const
{
    // room() returns by value; binding it to a const reference keeps the room alive to the end of
    // the method.
    const auto &room = owner_.room();
    return room && room->connectionState() == livekit::ConnectionState::Connected;
}

QWidget *RoomScreenShare::createScreenShareView()
{
    // The QPointer turns null when a parent deletes the view, so a later call makes a new one.
    if (!frameView_)
        frameView_ = new ScreenFrameView;
    return frameView_;
}

ScreenFrameView *RoomScreenShare::frameView() const
{
    return frameView_;
}

// Starting.

void RoomScreenShare::startScreenShare(const Quorvane::ScreenShareConfig &config, ScreenShareSink sink)
{
    // Runs before sink_ is replaced, so the Stopped event goes to the previous sink. It also
    // releases any remote picture.
    stopScreenShare();
    sink_ = std::move(sink);
    const auto room = owner_.room();
    if (!room)
        return report(startError(QStringLiteral("未入教室,无法共享屏幕")));
    if (!owner_.connected() || !roomConnected())
        return report(startError(kOffline));
    // The stop above already raised the generation, and this raises it again: from 4, the stop
    // makes 5 and this start owns 6. Later steps carry on only while generation_ is still 6.
    auto start = std::make_shared<Start>(Start {config, ++generation_, room, std::nullopt, nullptr});
    const auto kind = config.shareWindowId ? ScreenCaptureSource::Kind::Window : ScreenCaptureSource::Kind::Display;
    // Listing runs off the main thread. The weak reference is only tested back on the main thread.
    queue_.async([self = Weak(this), start, kind] {
        auto listed = livekit::ScreenCapturer::sources(kind, true);
        qv::onMain([self, start, listed = std::move(listed)] {
            // An overtaken start ends silently here; nothing has been published yet, so there is
            // nothing to undo.
            if (!self || start->generation != self->generation_)
                return;
            if (!listed)
                return self->fail(listed.error().message);
            const auto &sources = listed.value();
            const auto &config = start->config;
            std::optional<ScreenCaptureSource> chosen;
            if (config.shareWindowId) {
                const auto found = std::ranges::find_if(
                    sources, [&](const ScreenCaptureSource &s) { return s.id == *config.shareWindowId; });
                if (found == sources.end())
                    return self->fail(QStringLiteral("共享窗口不存在或已关闭"));
                chosen = *found;
            } else {
                // Without a display id the first listed display is taken. An empty list makes
                // begin() equal end(), so it ends in the same error as an unknown id.
                const auto found =
                    config.shareDisplayId
                        ? std::ranges::find_if(
                              sources, [&](const ScreenCaptureSource &s) { return s.id == *config.shareDisplayId; })
                        : sources.begin();
                if (found == sources.end())
                    return self->fail(QStringLiteral("共享显示器不存在"));
                chosen = *found;
            }
            self->publish(start, *chosen);
        });
    });
}

void RoomScreenShare::publish(std::shared_ptr<Start> start, const ScreenCaptureSource &source)
{
    const auto &config = start->config;
    start->source = source;
    const QSizeF fitted = H265ScreenShareService::fitSize(QSizeF(source.frame.size()),
                                                          QSizeF(double(config.width), double(config.height)));
    // Keeps each side between 2 and kMaxSide, and the cast then drops the fraction: 0.6 becomes 2,
    // and 719.8 becomes 719 while within the limit.
    const auto side = [](double value) { return int(std::clamp(value, 2.0, double(qv::VideoFrame::kMaxSide))); };
    // Clamped as 64-bit before narrowing, so a huge value cannot wrap: 0 gives 1 and 500 gives
    // 240.
    const int fps = int(std::clamp<std::int64_t>(config.maxFrameRate, 1, 240));

    livekit::ScreenShareCaptureOptions capture;
    capture.dimensions = {side(fitted.width()), side(fitted.height())};
    capture.fps = fps;
    capture.showCursor = true;
    capture.appAudio = false;
    capture.includeCurrentApplication = true;
    // The capture options take 32-bit ids. A wider id is skipped, because the cast would name
    // another window: 4294967301 would turn into 5.
    for (const std::uint64_t id : config.excludeWindowIds)
        if (id <= UINT32_MAX)
            capture.excludedWindowIds.push_back(std::uint32_t(id));
    start->track = livekit::LocalVideoTrack::createScreenShareTrack(kTrackName, source, capture, false);

    livekit::VideoPublishOptions options;
    options.name = kTrackName;
    options.screenShareEncoding = livekit::VideoEncoding {kMaxBitrate, fps};
    options.simulcast = false;
    options.preferredCodec = livekit::VideoCodec::H264;
    // Under load the encoder gives up frame rate before resolution, which keeps shared text
    // readable.
    options.degradationPreference = livekit::DegradationPreference::MaintainResolution;
    start->room->localParticipant()->publishVideoTrack(
        start->track, options,
        [self = Weak(this), start,
         track = start->track](qv::Result<std::shared_ptr<livekit::LocalTrackPublication>> done) {
            if (!self || start->generation != self->generation_) {
                // A stop or a newer start came meanwhile: this share must not stay live.
                if (done && done.value())
                    start->room->localParticipant()->unpublish(done.value());
                track->stop();
                return;
            }
            if (!done) {
                // The members are still unset at this point, so stopping the capture is all the
                // cleanup a failed publish needs.
                track->stop();
                return self->fail(done.error().message);
            }
            self->published(start, done.value());
        });
}

void RoomScreenShare::published(std::shared_ptr<Start> start,
                                std::shared_ptr<livekit::LocalTrackPublication> publication)
{
    // These come first because the steps below depend on them: the preview shows localTrack_, and
    // the relay asks whether localPublication_ is set.
    localTrack_ = start->track;
    localPublication_ = std::move(publication);
    localPublished_ = true;
    // Silences the remote screen-audio tracks present now; stopScreenShare() sets them back to 1.
    setRelayedScreenAudioVolume(0);
    if (previewView_)
        rebuildPreview();
    if (start->config.shareWindowId)
        startTracking(std::uint32_t(*start->config.shareWindowId));
    report(Connected {});
    report(Started {});
    if (start->config.shareAudio)
        relay_.start(ScreenAudioRelay::Source::of(*start->source));
}

void RoomScreenShare::fail(const QString &description)
{
    const bool online = roomConnected();
    // The two-argument arg() fills both places in one pass, so a "%1" inside the description is
    // not taken for a placeholder.
    systemLog((owner_.logPrefix + QStringLiteral("startScreenShare failed offline=%1 %2"))
                  .arg(online ? QStringLiteral("false") : QStringLiteral("true"), description));
    // The sink gets the offline message when the room is down, whatever the cause; the precise
    // description is then only in the log.
    report(startError(online ? QStringLiteral("屏幕共享启动失败:") + description : kOffline));
}

// Stopping.

void RoomScreenShare::stopScreenShare()
{
    // Raised first, so a start still listing or publishing finds itself overtaken when it
    // completes.
    ++generation_;
    relay_.reset();
    setRelayedScreenAudioVolume(1);
    if (windowTimer_)
        windowTimer_->cancel();
    windowTimer_.reset();
    windowId_.reset();
    removePreview();
    // The members are emptied before unpublish(), so if that leads back into
    // reconcileLocalScreenShare(), it finds no share and does not report Stopped a second time.
    const auto publication = std::move(localPublication_);
    const auto track = std::move(localTrack_);
    localPublication_.reset();
    localTrack_.reset();
    localPublished_ = false;
    if (publication && owner_.room())
        owner_.room()->localParticipant()->unpublish(publication);
    // Stopped on queue_ rather than the main thread; the lambda holds the track until then.
    if (track)
        queue_.async([track] { track->stop(); });
    // The returned sid is ignored, so a remote share released here produces no RemoteEnded.
    detachRemoteScreenShare();
    // Reported even when nothing was being shared.
    report(Stopped {});
}

bool RoomScreenShare::hasLocalShare() const
{
    // False while a start is still listing or publishing, since both members are set only in
    // published().
    return localTrack_ || localPublication_;
}

// The preview.

void RoomScreenShare::setScreenSharePreview(QWidget *view)
{
    // The view may be set before a share exists; published() then builds the preview. Null takes
    // the preview away and leaves the share running.
    previewView_ = view;
    removePreview();
    if (view && localTrack_)
        rebuildPreview();
}

void RoomScreenShare::removePreview()
{
    ContainerVideoView::remove(previewChild_);
    previewChild_ = nullptr;
}

void RoomScreenShare::rebuildPreview()
{
    removePreview();
    previewChild_ = ContainerVideoView::place(previewView_);
    previewChild_->setTrack(localTrack_);
}

livekit::VideoView *RoomScreenShare::previewChild() const
{
    return previewChild_;
}

// The sink.

void RoomScreenShare::setScreenShareSink(ScreenShareSink sink)
{
    // Replaced before the sync, so a RemoteStarted that the sync causes reaches the new sink.
    sink_ = std::move(sink);
    syncRemoteScreenShare();
}

// Following a shared window.

void RoomScreenShare::startTracking(std::uint32_t windowId)
{
    windowId_ = windowId;
    if (windowTimer_)
        windowTimer_->cancel();
    scheduleTick();
}

void RoomScreenShare::scheduleTick()
{
    // A one-shot timer that each tick arms again. The generation is captured when it is armed, so
    // a timer left from an earlier share does nothing.
    windowTimer_ = scheduler_.after(kFollowInterval, qv::mainExecutor(), [self = Weak(this), generation = generation_] {
        if (self && generation == self->generation_)
            self->tick(generation);
    });
}

void RoomScreenShare::tick(std::uint64_t generation)
{
    // Armed before the listing is queued, so a slow listing does not stretch the interval.
    scheduleTick();
    // windowId_ is cleared only in stopScreenShare(), which also raises the generation, so it is
    // set for a tick that passed the check.
    queue_.async([self = Weak(this), generation, id = *windowId_] {
        const auto listed = livekit::ScreenCapturer::sources(ScreenCaptureSource::Kind::Window, true);
        // Stays empty when the window is no longer listed and also when the listing fails; the
        // sink gets a WindowFrame without a rectangle in both cases.
        std::optional<QRect> frame;
        if (listed)
            for (const auto &window : listed.value())
                if (window.id == id)
                    frame = window.frame;
        qv::onMain([self, generation, frame] {
            // A tick of a share that has since stopped delivers nothing.
            if (self && generation == self->generation_)
                self->report(WindowFrame {frame});
        });
    });
}

// Reconciling with the room.

void RoomScreenShare::followParticipants()
{
    if (!owner_.newestSubscriptionWins)
        syncRemoteScreenShare();
    reconcileLocalScreenShare();
    // Comes after the reconciliation, which may have just reset the relay.
    relay_.refresh();
}

bool RoomScreenShare::isLocalScreenSharePublisher() const
{
    const auto &room = owner_.room();
    if (!room)
        return false;
    for (const auto &publication : room->localParticipant()->localTrackPublications())
        if (publication->source() == TrackSource::ScreenShareVideo && publication->track())
            return true;
    return false;
}

void RoomScreenShare::reconcileLocalScreenShare()
{
    if (isLocalScreenSharePublisher()) {
        localPublished_ = true;
        return;
    }
    // Only a change from published to missing ends the share. While a start is in flight the flag
    // is still false, so an update that does not list the track yet is not taken for an end.
    if (!localPublished_)
        return;
    localPublished_ = false;
    if (!hasLocalShare())
        return;
    localTrack_.reset();
    localPublication_.reset();
    relay_.reset();
    report(Stopped {});
}

void RoomScreenShare::onConnectionLost()
{
    // A publication missing while the connection recovers must not look like an ended share; the
    // flag returns once the room lists the track again.
    localPublished_ = false;
    dropRemote(owner_.logPrefix + QStringLiteral("连接断开,收掉远端投屏(%1)"));
}

void RoomScreenShare::shutdown()
{
    // The sink is dropped only afterwards, so it still receives Stopped.
    stopScreenShare();
    sink_ = nullptr;
}

// The remote shared picture.

bool RoomScreenShare::isService(const QString &identity) const
{
    return owner_.isService ? owner_.isService(identity) : isServiceIdentity(identity);
}

void RoomScreenShare::syncRemoteScreenShare()
{
    const auto &room = owner_.room();
    if (!room)
        return;
    // Read once for the whole scan. While this side publishes a share, the service participants'
    // screen audio is muted below.
    const bool sharing = isLocalScreenSharePublisher();
    struct Candidate {
        QString sid;
        std::shared_ptr<livekit::RemoteVideoTrack> track;
        std::uint64_t uid;
    };
    std::vector<Candidate> candidates;
    for (const auto &participant : room->remoteParticipants()) {
        const QString identity = participant->identity();
        const bool service = isService(identity);
        for (const auto &publication : participant->remoteTrackPublications()) {
            if (publication->source() == TrackSource::ScreenShareAudio && service && sharing)
                if (const auto audio = std::dynamic_pointer_cast<livekit::RemoteAudioTrack>(publication->track()))
                    audio->setVolume(0);
            if (publication->source() != TrackSource::ScreenShareVideo || service)
                continue;
            // A publication without a track gives null here and is passed over, so a candidate has
            // a picture to attach.
            if (auto track = std::dynamic_pointer_cast<livekit::RemoteVideoTrack>(publication->track()))
                candidates.push_back({publication->sid(), std::move(track), Quorvane::uidOf(identity)});
        }
    }
    // With several shares listed, the one shown stays while it is listed.
    const auto shown = std::ranges::find_if(
        candidates, [&](const Candidate &c) { return remoteSid_ && c.sid == *remoteSid_ && c.track == remoteTrack_; });
    if (shown != candidates.end() && frameRenderer_)
        return;
    if (!candidates.empty()) {
        // With none of them shown yet, the last one listed wins: of A, B and C, C is attached.
        const Candidate &next = candidates.back();
        return attachRemote(next.sid, next.track, next.uid);
    }
    // The placeholder is left open for dropRemote() to fill with the sid. With nothing shown, it
    // neither logs nor reports.
    dropRemote(owner_.logPrefix + QStringLiteral("远端投屏已不存在,收掉接收态(%1)"));
}

void RoomScreenShare::attachRemote(const QString &sid, const std::shared_ptr<livekit::RemoteVideoTrack> &track,
                                   std::uint64_t uid)
{
    createScreenShareView();
    auto renderer = std::make_shared<ScreenFrameRenderer>(frameView_, [self = Weak(this)](int width, int height) {
        if (self)
            self->report(Resize {width, height});
    });
    // The old renderer leaves its track before remoteTrack_ is overwritten, since that member is
    // what leads to the track. A replaced share gets no RemoteEnded, only the RemoteStarted of its
    // successor.
    if (frameRenderer_) {
        if (remoteTrack_)
            remoteTrack_->removeRenderer(frameRenderer_);
        frameRenderer_->clearView();
    }
    frameRenderer_ = renderer;
    remoteTrack_ = track;
    remoteSid_ = sid;
    remoteUid_ = uid;
    track->addRenderer(renderer);
    report(RemoteStarted {sid});
}

// Releases the remote picture without reporting, and returns the sid that was shown, or nothing.
// Each caller decides what to log or report, and calling it again is harmless.
std::optional<QString> RoomScreenShare::detachRemoteScreenShare()
{
    const auto sid = std::move(remoteSid_);
    // Moving from an optional leaves it engaged with a moved-from string, so without this reset a
    // share would still seem to be shown.
    remoteSid_.reset();
    if (remoteTrack_ && frameRenderer_)
        remoteTrack_->removeRenderer(frameRenderer_);
    remoteTrack_.reset();
    remoteUid_.reset();
    if (frameRenderer_)
        frameRenderer_->clearView();
    frameRenderer_.reset();
    if (frameView_)
        frameView_->clearPicture();
    return sid;
}

// Detaches and, when a share was shown, logs `line` with its sid and reports its end.
void RoomScreenShare::dropRemote(const QString &line)
{
    if (const auto sid = detachRemoteScreenShare()) {
        systemLog(line.arg(*sid));
        report(RemoteEnded {*sid});
    }
}

void RoomScreenShare::onShareSubscribed(const QString &sid, const std::shared_ptr<livekit::RemoteVideoTrack> &track,
                                        std::uint64_t uid)
{
    attachRemote(sid, track, uid);
}

void RoomScreenShare::onShareUnsubscribed(const QString &sid)
{
    // The unsubscription of a share already replaced by a newer one comes late: the newer one stays.
    if (remoteSid_ && *remoteSid_ != sid)
        return systemLog(owner_.logPrefix +
                         QStringLiteral("忽略迟到的旧投屏退订(active=%1 old=%2)").arg(*remoteSid_, sid));
    // Nothing shown, nothing ended: the connection loss may have released it already.
    if (const auto ended = detachRemoteScreenShare())
        report(RemoteEnded {*ended});
}

void RoomScreenShare::onUserLeft(std::uint64_t uid)
{
    if (remoteUid_ && *remoteUid_ == uid)
        dropRemote(owner_.logPrefix + QStringLiteral("共享者已离场,收掉远端投屏(%1)"));
}

void RoomScreenShare::clearRemoteScreenShare()
{
    // Unlike dropRemote(), this only logs; the sink gets no RemoteEnded.
    if (const auto sid = detachRemoteScreenShare())
        systemLog((owner_.logPrefix + QStringLiteral("远端投屏画面已清(%1)")).arg(*sid));
}

// Applies to the screen audio of every remote participant, service or not. Publications without an
// audio track are skipped.
void RoomScreenShare::setRelayedScreenAudioVolume(double volume)
{
    const auto &room = owner_.room();
    if (!room)
        return;
    for (const auto &participant : room->remoteParticipants())
        for (const auto &publication : participant->remoteTrackPublications())
            if (publication->source() == TrackSource::ScreenShareAudio)
                if (const auto audio = std::dynamic_pointer_cast<livekit::RemoteAudioTrack>(publication->track()))
                    audio->setVolume(volume);
}
