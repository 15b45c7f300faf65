/*
 * Runs one local screen share at a time through a chain of asynchronous steps: start() stops a
 * running share, begin() takes a generation number and waits a turn, build() makes and publishes a
 * track, and published() either stores it or takes it back. A display track is filled by the
 * library, while a window track is fed frame by frame from a separate capture. Each step carries
 * its generation number and compares it with the current one, so anything overtaken by a later
 * start, stop or room exit undoes itself. Callbacks hold weak references because the object may be
 * gone when they run.
 */
#include "app/Meeting/MeetingNativeScreenShare.h"

#include "app/Meeting/Media/MeetingScreenCapture.h"
#include "app/Meeting/MeetingNativeLiveKitEngine.h"
#include "app/Meeting/MeetingNativeLiveKitOptions.h"
#include "livekit/RemoteAudioTrack.h"
#include "platform/base/Executor.h"
#include "sdk/ScreenShare/DisplaySleepGuard.h"

#include <algorithm>

namespace {

using Kind = livekit::ScreenCaptureSource::Kind;
using Self = qv::WeakRef<MeetingNativeScreenShare>;

// Errors made here share code 0, so a caller can tell a cancelled start from another failure only
// by the text.
qv::Error shareError(const QString &text)
{
    return {QStringLiteral("MeetingNative"), 0, text};
}

// Completions run on the main thread after the call that started them has returned.
void answer(std::function<void(qv::Result<QSize>)> done, qv::Result<QSize> result)
{
    qv::onMain([done = std::move(done), result = std::move(result)] { done(result); });
}

// A missing room counts as not connected, and so does every connection state other than Connected.
bool connected(const std::shared_ptr<livekit::Room> &room)
{
    return room && room->connectionState() == livekit::ConnectionState::Connected;
}

// Stops a track that was never stored, once the call that built it has returned.
void stopLater(std::shared_ptr<livekit::LocalVideoTrack> track)
{
    if (track)
        qv::onMain([track] { track->stop(); });
}

} // namespace

// The relay's two callbacks read the room and the publication each time they are called, so they
// follow a changed room or an ended share instead of keeping what was there at construction.
MeetingNativeScreenShare::MeetingNativeScreenShare(MeetingNativeLiveKitEngine &engine, qv::Clock &clock)
    : engine_(engine)
    , clock_(clock)
    , relay_({QStringLiteral("MeetingNative: "), [this] { return engine_.room(); },
              [this] { return publication_ != nullptr; }})
{}

// Ends local work only: nothing is unpublished and no completion is awaited. The wake lock is
// released only with a publication present, which matches its acquisition in published().
// Callbacks still pending find their weak reference empty and answer as cancelled or do nothing.
MeetingNativeScreenShare::~MeetingNativeScreenShare()
{
    if (capture_)
        capture_->stop();
    if (track_)
        track_->stop();
    if (publication_)
        DisplaySleepGuard::release();
}

// The capturer is read when a window share is built. Setting null makes the next window share
// create the default one.
void MeetingNativeScreenShare::setWindowCapturer(std::shared_ptr<qv::capture::ScreenCapturer> capturer)
{
    windowCapturer_ = std::move(capturer);
}

std::shared_ptr<qv::capture::ScreenCapturer> MeetingNativeScreenShare::windowCapturer()
{
    if (!windowCapturer_)
        windowCapturer_ = qv::capture::ScreenCapturer::create();
    return windowCapturer_;
}

// The connection is tested before anything is stopped, so a start refused for a lost connection
// leaves a running share alone. With a share running, the new one begins only from stop()'s
// completion, after the old publication has been dealt with.
void MeetingNativeScreenShare::start(const MeetingScreenSource &source, const MeetingNativeLogic::ShareProfile &profile,
                                     std::function<void(qv::Result<QSize>)> done)
{
    if (!connected(engine_.room()))
        return answer(std::move(done), shareError(kDisconnected));
    if (!publication_ && !track_)
        return begin(source, profile, std::move(done));
    stop([self = Self(this), source, profile, done = std::move(done)]() mutable {
        if (auto *share = self.get())
            share->begin(source, profile, std::move(done));
        else
            done(shareError(kCancelled));
    });
}

void MeetingNativeScreenShare::begin(const MeetingScreenSource &source, const MeetingNativeLogic::ShareProfile &profile,
                                     Done done)
{
    // Taking a new number also cancels an earlier start still under way. For example, a start
    // takes 5, a stop raises the counter to 6, and the queued turn finds 5 against 6 and answers
    // kCancelled.
    const std::uint64_t generation = ++generation_;
    // The sources are listed after the caller's turn: a stop that comes right after the start
    // cancels it before anything is built or published.
    qv::onMain([self = Self(this), generation, source, profile, done = std::move(done)]() mutable {
        auto *share = self.get();
        if (!share || generation != share->generation_)
            return done(shareError(kCancelled));
        share->build(generation, source, profile, std::move(done));
    });
}

void MeetingNativeScreenShare::build(std::uint64_t generation, const MeetingScreenSource &source,
                                     const MeetingNativeLogic::ShareProfile &profile, Done done)
{
    const std::shared_ptr<livekit::Room> room = engine_.room();
    // Tested again because the room may have dropped or changed since start() looked, during the
    // stop or the wait for this turn.
    if (!connected(room))
        return answer(std::move(done), shareError(kDisconnected));
    const bool window = source.kind == MeetingScreenSource::Kind::window;
    const auto listed = livekit::ScreenCapturer::sources(window ? Kind::Window : Kind::Display, true);
    if (!listed)
        return answer(std::move(done), listed.error());
    const auto &sources = listed.value();
    const auto match = std::find_if(sources.begin(), sources.end(), [&](const auto &s) { return s.id == source.id; });
    // The initial error is only a placeholder; each branch below either overwrites it or returns.
    qv::Result<Built> built = shareError(kNoDisplay);
    if (window) {
        // A window has no fallback, unlike a display: putting another window on air would show
        // something the user did not pick.
        if (match == sources.end())
            return answer(std::move(done), shareError(kWindowClosed));
        built = buildWindow(source, *match, profile, generation);
    } else {
        // A display no longer listed gives way to the first one.
        if (sources.empty())
            return answer(std::move(done), shareError(kNoDisplay));
        built = buildDisplay(match != sources.end() ? *match : sources.front(), profile);
    }
    if (!built)
        return answer(std::move(done), built.error());
    // Copied out beforehand because `built` is moved into the callback within the same call, and
    // the order in which arguments are evaluated is not fixed.
    const auto track = built.value().track;
    room->localParticipant()->publishVideoTrack(
        track, MeetingNativeLiveKitOptions::screenSharePublishOptions(profile),
        [self = Self(this), generation, built = std::move(built).value(),
         done = std::move(done)](qv::Result<std::shared_ptr<livekit::LocalTrackPublication>> publication) mutable {
            auto *share = self.get();
            // With the owner gone, published() cannot run, so the capture and the track carried by
            // the callback are stopped here.
            if (!share) {
                if (built.capture)
                    built.capture->stop();
                built.track->stop();
                return done(shareError(kCancelled));
            }
            share->published(generation, std::move(built), std::move(publication), std::move(done));
        });
}

qv::Result<MeetingNativeScreenShare::Built>
MeetingNativeScreenShare::buildDisplay(const livekit::ScreenCaptureSource &display,
                                       const MeetingNativeLogic::ShareProfile &profile)
{
    // The height is raised to at least 1 so that an empty frame cannot divide by zero; 1920x1080
    // gives about 1.78, which is then fitted into the profile's bounds.
    const double aspect = double(display.frame.width()) / double(std::max(display.frame.height(), 1));
    const QSize fitted = MeetingNativeLogic::fitSize(aspect, profile.maxWidth, profile.maxHeight);
    auto track = livekit::LocalVideoTrack::createScreenShareTrack(
        kTrackName, display, MeetingNativeLiveKitOptions::displayShareCaptureOptions(fitted, profile), false);
    return Built {std::move(track), nullptr, display, fitted};
}

qv::Result<MeetingNativeScreenShare::Built>
MeetingNativeScreenShare::buildWindow(const MeetingScreenSource &source, const livekit::ScreenCaptureSource &window,
                                      const MeetingNativeLogic::ShareProfile &profile, std::uint64_t generation)
{
    auto capture = std::make_shared<MeetingScreenCapture>(windowCapturer(), qv::QtScheduler::shared());
    // Both arrive on the main thread; an older share's reports fall away.
    capture->setOnSourceFrameChanged([self = Self(this), generation](const std::optional<QRect> &frame) {
        auto *share = self.get();
        if (share && share->generation_ == generation && share->engine_.onScreenSourceFrame)
            share->engine_.onScreenSourceFrame(frame);
    });
    capture->setOnStopped([self = Self(this), generation](const QString &reason) {
        if (auto *share = self.get())
            share->windowStopped(generation, reason);
    });
    // The track's encoder takes 4:2:0: the capture converts as it reads the screen.
    const auto output = capture->start(source, profile.maxWidth, profile.maxHeight, profile.fps, qv::PixelFormat::I420);
    if (!output)
        return output.error();
    const QSize size = output.value();
    auto track = livekit::LocalVideoTrack::createBufferTrack(kTrackName, livekit::TrackSource::ScreenShareVideo,
                                                             {size.width(), size.height()}, profile.fps, false);
    // Frames can be pushed only into a BufferCapturer; if the track has another kind, the capture
    // already running must be stopped before failing.
    const auto buffer = std::dynamic_pointer_cast<livekit::BufferCapturer>(track->capturer());
    if (!buffer) {
        capture->stop();
        return shareError(kCaptureSetupFailed);
    }
    // Each frame is copied, since the incoming one is const, and stamped from the injected clock
    // in microseconds: 1500 ms becomes 1500000. The clock is held by reference, so it has to
    // outlive the capture.
    capture->setOnPixelBuffer([buffer, &clock = clock_](const qv::VideoFrame &frame) {
        qv::VideoFrame stamped = frame;
        stamped.setTimestampUs(clock.monotonicMs() * 1000);
        buffer->capture(stamped);
    });
    // On failure neither object has been stored in a member, so stop() would not reach them and
    // both are stopped here.
    if (const auto started = track->start(); !started) {
        capture->stop();
        stopLater(track);
        return started.error();
    }
    // Stored before publishing completes, so a stop() or leaveRoom() in between can end the
    // capture at once. The track is stored only in published().
    capture_ = capture;
    return Built {std::move(track), std::move(capture), window, size};
}

void MeetingNativeScreenShare::published(std::uint64_t generation, Built built,
                                         qv::Result<std::shared_ptr<livekit::LocalTrackPublication>> publication,
                                         Done done)
{
    // Takes back a share that will not go live. The member is cleared only if it still holds this
    // capture, because a newer start may already have put its own there.
    const auto withdraw = [&] {
        if (built.capture) {
            built.capture->stop();
            if (capture_ == built.capture)
                capture_.reset();
        }
        stopLater(built.track);
    };
    // Checked before the generation, so a failed publish reports its own error even when the start
    // was overtaken as well.
    if (!publication) {
        withdraw();
        return done(publication.error());
    }
    // A stop (or a newer start, or leaving the room) came while this share was being set up:
    // whatever kind it is, it must not go live.
    if (generation != generation_) {
        // The publish succeeded although the start was overtaken, and stop() had no publication to
        // remove then, so it is removed from the room here.
        if (const auto room = engine_.room())
            room->localParticipant()->unpublish(publication.value());
        withdraw();
        return done(shareError(kCancelled));
    }
    // From here on the share counts as running. The caller's success, with the picture size, is
    // delivered through the relay's callback and not by this method.
    track_ = built.track;
    publication_ = publication.value();
    DisplaySleepGuard::acquire();
    muteRelayedScreenAudio(0.0);
    relay_.start(ScreenAudioRelay::Source::of(built.picked),
                 [done = std::move(done), size = built.size] { done(size); });
}

void MeetingNativeScreenShare::windowStopped(std::uint64_t generation, const QString &reason)
{
    if (generation != generation_)
        return;
    // stop() drops the capture, so it waits for a later turn instead of running inside that
    // capture's own callback. The generation is compared again because a stop or start may slip in
    // between.
    qv::onMain([self = Self(this), generation, reason] {
        auto *share = self.get();
        // The capture alone is enough to go on: a window can close while its track is still being
        // published. The stop then advances the generation, and published() withdraws the track.
        if (!share || generation != share->generation_ || !(share->publication_ || share->track_ || share->capture_))
            return;
        // The engine is told of the end only once the stop has finished, with the reason the
        // capture gave.
        share->stop([self, reason] {
            if (auto *ended = self.get(); ended && ended->engine_.onScreenShareEnded)
                ended->engine_.onScreenShareEnded(reason);
        });
    });
}

void MeetingNativeScreenShare::stop(std::function<void()> done)
{
    // Advanced first, so a start still being built or published is cancelled even when there is
    // nothing stored to stop.
    ++generation_;
    relay_.reset();
    muteRelayedScreenAudio(1.0);
    if (capture_)
        capture_->stop();
    capture_.reset();
    // Moved into locals so that the accessors show no share at once, while the unpublish is still
    // under way, and a start arriving meanwhile goes straight to begin().
    const auto publication = std::move(publication_);
    const auto track = std::move(track_);
    publication_.reset();
    track_.reset();
    DisplaySleepGuard::release();
    const auto finished = [track, done = std::move(done)] {
        if (track)
            track->stop();
        if (done)
            done();
    };
    const auto room = engine_.room();
    if (publication && room) {
        // The result is ignored, so a failed unpublish still stops the track and runs `done`.
        room->localParticipant()->unpublish(publication, [finished](const qv::Result<void> &) { finished(); });
        return;
    }
    // Without a publication or a room there is nothing to wait for, but `done` still runs only
    // after this call has returned.
    qv::onMain(finished);
}

// Unlike stop(), this neither unpublishes nor restores the remote volume, and it has no
// completion. Advancing the generation makes a start in progress withdraw itself.
void MeetingNativeScreenShare::leaveRoom()
{
    ++generation_;
    relay_.reset();
    if (capture_)
        capture_->stop();
    capture_.reset();
    if (track_)
        track_->stop();
    // Without this the display would stay awake for a share the room no longer carries.
    if (publication_)
        DisplaySleepGuard::release();
    track_.reset();
    publication_.reset();
}

void MeetingNativeScreenShare::muteRelayedScreenAudio(double volume)
{
    const auto room = engine_.room();
    if (!room)
        return;
    // Publications without a remote audio track fail the cast and are skipped. published() passes
    // 0.0 and stop() passes 1.0.
    for (const auto &participant : room->remoteParticipants())
        for (const auto &publication : participant->remoteTrackPublications())
            if (publication->source() == livekit::TrackSource::ScreenShareAudio)
                if (const auto audio = std::dynamic_pointer_cast<livekit::RemoteAudioTrack>(publication->track()))
                    audio->setVolume(volume);
}
