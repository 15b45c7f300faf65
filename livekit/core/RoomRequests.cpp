/*
 * Carries out the local side's requests to the room: publishing, muting and unpublishing tracks,
 * sending data and byte streams, and changing subscriptions. A public call wraps its work in an
 * operation that waits in one queue on the core's `events_`, and the next operation starts only
 * after the current one has called its `finished` callback, usually once the transport has
 * answered. Answers return through `onEvents`, which turns a reply of an ended connection into
 * Cancelled, so waiting operations still complete. Tracks created here for the camera or
 * microphone are remembered by source in `sourcePublications_`. Republishing and releasing local
 * tracks bypass the queue.
 */
#include "livekit/core/RoomRequests.h"

#include "livekit/core/RoomCore.h"

#include <QUuid>

#include <algorithm>

namespace livekit::detail {
namespace {

// Tries the video kind, then the audio kind. A null track or one of another kind matches neither
// cast and is left alone.
void stopLocalTrack(const std::shared_ptr<Track> &track)
{
    if (const auto video = std::dynamic_pointer_cast<LocalVideoTrack>(track))
        video->stop();
    else if (const auto audio = std::dynamic_pointer_cast<LocalAudioTrack>(track))
        audio->stop();
}

} // namespace

// Keeps the reference and nothing more: RoomCore constructs `requests_` before `events_`, so no
// task may be posted from here.
RoomRequests::RoomRequests(RoomCore &core)
    : core_(core)
{}

// May be called from any thread, since the list of operations is touched only inside the posted
// task. The operation must call the callback it is given exactly once: without that call the queue
// stands still for good, and a second call would let two operations overlap.
void RoomRequests::enqueue(Operation operation)
{
    // Capturing `this` relies on the member order in RoomCore: `events_` is declared after
    // `requests_`, so the queue is destroyed first.
    core_.events_.post([this, operation = std::move(operation)] {
        operations_.push_back(operation);
        runNextOperation();
    });
}

// Starts the oldest waiting operation unless one is under way. With A and B enqueued, A starts at
// once and B's own call returns at the first check; A's `finished` then clears the flag and calls
// this again, which starts B.
void RoomRequests::runNextOperation()
{
    if (operationRunning_ || operations_.empty())
        return;
    operationRunning_ = true;
    // The operation leaves the list before it runs, so the local copy keeps its captures alive for
    // the length of the call.
    const Operation operation = std::move(operations_.front());
    operations_.pop_front();
    operation([this] {
        // Posted rather than called directly, so a run of operations that fail at once, for
        // example while not connected, does not nest one call inside the other.
        core_.events_.post([this] {
            operationRunning_ = false;
            runNextOperation();
        });
    });
}

// Builds the publication from the server's answer, not from what was announced, so sid, name and
// muted state are those the server gave. It also links the track to the room; adding the
// publication to the participant's list is left to the caller.
std::shared_ptr<LocalTrackPublication> RoomRequests::makePublication(const std::shared_ptr<Track> &track,
                                                                     const TrackInfo &info,
                                                                     const PublishedOptions &options)
{
    std::shared_ptr<LocalTrackPublication> publication(
        new LocalTrackPublication(info.sid, info.name, info.kind, info.source));
    // No lock is needed on the publication yet, as no other thread can know it. The track is
    // already shared, so its own lock covers the two link fields below.
    publication->videoOptions_ = options.video;
    publication->audioOptions_ = options.audio;
    publication->muted_ = info.muted;
    publication->dimensions_ = info.dimensions;
    publication->track_ = track;
    std::lock_guard guard(track->lock_);
    track->sid_ = info.sid;
    track->room_ = core_.handle_;
    return publication;
}

// Sends the request and, on success, lists the publication. Runs inside an operation on `events_`
// after the connection check, because `transport_` is used without a null check.
void RoomRequests::publishTrack(const std::shared_ptr<Track> &track, const PublishRequest &request,
                                const PublishedOptions &options, PublicationDone done)
{
    // A track carries a sid from makePublication until release() clears it. As publishes run one
    // after the other, a second request for the same track sees the sid set by the first and is
    // turned down here.
    if (!track->link().sid.isEmpty()) {
        done(makeError(ErrorCode::InvalidState, QStringLiteral("the track is already published")));
        return;
    }
    core_.transport_->publishTrack(
        request, core_.onEvents<TrackInfo>([this, track, options, done](qv::Result<TrackInfo> answer) {
            if (!answer) {
                done(answer.error());
                return;
            }
            const auto publication = makePublication(track, answer.value(), options);
            {
                // The publication is listed before the delegate hears of it, so the delegate finds
                // it among the local participant's publications. The lock ends before the calls
                // that follow, and the caller's `done` comes last.
                std::lock_guard guard(core_.local_->lock_);
                core_.local_->publications_.push_back(publication);
            }
            core_.notify([&](RoomDelegate &d) { d.onLocalTrackPublished(core_.room_, core_.local_, publication); });
            done(publication);
        }));
}

namespace {

// How each kind of local track is described, defaulted and created.
TrackInfo announced(const Track &track, const std::optional<QString> &name)
{
    // A name in the publish options wins over the track's own: a track named "camera" published
    // with the name "front" is announced as "front", and without one as "camera".
    TrackInfo info;
    info.name = name.value_or(track.name());
    info.kind = track.kind();
    info.source = track.source();
    info.muted = track.isMuted();
    return info;
}

PublishRequest publishRequest(const LocalVideoTrack &track, const VideoPublishOptions &options)
{
    PublishRequest request {announced(track, options.name)};
    request.track.dimensions = track.dimensions();
    // The plan depends on the dimensions, so they are filled in first. Each planned layer then
    // adds its dimensions to the announced track in the same order, so a plan with three layers
    // announces three sizes.
    request.video = planVideoPublication(track.source(), request.track.dimensions, options);
    for (const VideoLayerPlan &layer : request.video.layers)
        request.track.layers.push_back(layer.dimensions);
    return request;
}

PublishRequest publishRequest(const LocalAudioTrack &track, const AudioPublishOptions &options)
{
    PublishRequest request {announced(track, options.name)};
    request.audio = planAudioPublication(options);
    request.capture = track.captureOptions();
    return request;
}

// The track parameter is unused and only selects the overload, which lets startAndPublish find the
// right defaults for either kind of track.
const VideoPublishOptions &defaultPublishOptions(const RoomOptions &room, const LocalVideoTrack &)
{
    return room.defaultVideoPublishOptions;
}

const AudioPublishOptions &defaultPublishOptions(const RoomOptions &room, const LocalAudioTrack &)
{
    return room.defaultAudioPublishOptions;
}

// Exactly one of the two members is set, video first and audio second, matching the kind of track.
// republish() reads them back to announce the track with the options it was first published with.
PublishedOptions publishedWith(const VideoPublishOptions &options)
{
    return {options, std::nullopt};
}
PublishedOptions publishedWith(const AudioPublishOptions &options)
{
    return {std::nullopt, options};
}

// Creates the track for a source the room manages itself. Capture options given with the call
// replace the room's defaults as a whole; they are not merged field by field.
std::shared_ptr<LocalVideoTrack> sourceTrack(const RoomOptions &room,
                                             const std::optional<CameraCaptureOptions> &capture)
{
    return LocalVideoTrack::createCameraTrack(QStringLiteral("camera"),
                                              capture.value_or(room.defaultCameraCaptureOptions));
}

std::shared_ptr<LocalAudioTrack> sourceTrack(const RoomOptions &room, const std::optional<AudioCaptureOptions> &capture)
{
    return LocalAudioTrack::create(QStringLiteral("microphone"), TrackSource::Microphone,
                                   capture.value_or(room.defaultAudioCaptureOptions));
}

// Completes an operation's caller and then lets the next operation run.
template <class T> auto finishing(Done<T> done, std::function<void()> finished)
{
    // The caller hears first, then the queue moves on. An operation the caller enqueues from its
    // callback still goes behind those already waiting.
    return [done = std::move(done), finished = std::move(finished)](qv::Result<T> result) {
        // Callers may pass an empty callback, and calling an empty std::function would throw.
        // `finished` must run either way.
        if (done)
            done(std::move(result));
        finished();
    };
}

} // namespace

// A fresh join knows none of the local tracks: each is announced again and its publication, which
// the server gives a new sid, replaces the old one. A track the server refuses now is withdrawn.
void RoomRequests::republishLocalTracks(std::function<void()> finished)
{
    republish(core_.local_->localTrackPublications(), std::move(finished));
}

// Handles the first entry and calls itself with the rest once the answer is in. With [A, B], A is
// announced, then B, and the empty list calls `finished`.
void RoomRequests::republish(std::vector<std::shared_ptr<LocalTrackPublication>> pending,
                             std::function<void()> finished)
{
    if (pending.empty())
        return finished();
    const auto old = pending.front();
    pending.erase(pending.begin());
    const auto track = old->track();
    // The old publication holds the options of one kind only; the fallback to the room's defaults
    // below covers a publication without them.
    const PublishedOptions options {old->videoPublishOptions(), old->audioPublishOptions()};
    PublishRequest request;
    if (const auto video = std::dynamic_pointer_cast<LocalVideoTrack>(track))
        request = publishRequest(*video, options.video.value_or(core_.options_.defaultVideoPublishOptions));
    else if (const auto audio = std::dynamic_pointer_cast<LocalAudioTrack>(track))
        request = publishRequest(*audio, options.audio.value_or(core_.options_.defaultAudioPublishOptions));
    // Goes straight to the transport because publishTrack() would refuse: the track still carries
    // the sid of the old connection until makePublication overwrites it.
    core_.transport_->publishTrack(request, core_.onEvents<TrackInfo>([this, old, track, options, pending,
                                                                       finished](qv::Result<TrackInfo> answer) {
        // Cancelled is told apart from a refusal so the tracks stay listed and linked. `finished`
        // is not called on this path.
        if (!answer && answer.error().code == static_cast<int>(ErrorCode::Cancelled))
            return; // this connection ended too; the next one starts over
        if (!answer) {
            withdraw(old);
        } else {
            const auto publication = makePublication(track, answer.value(), options);
            {
                std::lock_guard guard(core_.local_->lock_);
                // Replaced in place, so the publication keeps its position in the list.
                std::ranges::replace(core_.local_->publications_, std::static_pointer_cast<TrackPublication>(old),
                                     std::static_pointer_cast<TrackPublication>(publication));
            }
            // The managed entry must follow to the new publication. Otherwise the next
            // setCameraEnabled would act on the old one, and release() would no longer recognise
            // the track as the room's own.
            for (auto &[source, managed] : sourcePublications_)
                if (managed == old)
                    managed = publication;
            core_.notify([&](RoomDelegate &d) { d.onLocalTrackUnpublished(core_.room_, core_.local_, old); });
            core_.notify([&](RoomDelegate &d) { d.onLocalTrackPublished(core_.room_, core_.local_, publication); });
        }
        republish(pending, finished);
    }));
}

// Common path of a caller's track and one the room created. A missing track or one that fails to
// start is reported without anything being sent to the server.
template <class TrackT, class OptionsT>
void RoomRequests::startAndPublish(const std::shared_ptr<TrackT> &track, const std::optional<OptionsT> &options,
                                   PublicationDone done)
{
    if (!track)
        return done(makeError(ErrorCode::InvalidArgument, QStringLiteral("no track to publish")));
    if (auto started = track->start(); !started)
        return done(started.error());
    // The options are settled once and used both for the request and for the record in the
    // publication, so a later rejoin repeats the same choice.
    const OptionsT chosen = options.value_or(defaultPublishOptions(core_.options_, *track));
    publishTrack(track, publishRequest(*track, chosen), publishedWith(chosen), std::move(done));
}

template <class TrackT, class OptionsT>
void RoomRequests::publishQueued(std::shared_ptr<TrackT> track, std::optional<OptionsT> options, PublicationDone done)
{
    enqueue([this, track, options, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        // Checked when the operation runs, not when it was requested, since the connection may
        // have ended while it waited. It also guards the uses of `transport_` further on, and the
        // other operations begin the same way.
        if (const auto error = core_.notConnectedError())
            return complete(*error);
        startAndPublish(track, options, complete);
    });
}

void RoomRequests::publishVideoTrack(std::shared_ptr<LocalVideoTrack> track, std::optional<VideoPublishOptions> options,
                                     PublicationDone done)
{
    publishQueued(std::move(track), std::move(options), std::move(done));
}

void RoomRequests::publishAudioTrack(std::shared_ptr<LocalAudioTrack> track, std::optional<AudioPublishOptions> options,
                                     PublicationDone done)
{
    publishQueued(std::move(track), std::move(options), std::move(done));
}

// Turns a source on or off through at most one managed publication. The first enable creates and
// publishes a track; later calls only mute or unmute it, so `publish` has no effect then and
// `capture` matters only for the camera. Success can carry a null publication, which callers have
// to expect.
template <class CaptureT, class PublishT>
void RoomRequests::setSourceEnabled(TrackSource source, bool enabled, std::optional<CaptureT> capture,
                                    std::optional<PublishT> publish, PublicationDone done)
{
    enqueue([this, source, enabled, capture, publish, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = core_.notConnectedError())
            return complete(*error);
        const auto existing = sourcePublications_.find(source);
        const auto publication = existing == sourcePublications_.end() ? nullptr : existing->second;
        if (publication) {
            if constexpr (std::is_same_v<CaptureT, CameraCaptureOptions>) {
                // A muted camera only stores the options; the unmute starts it on them.
                const auto track = std::static_pointer_cast<LocalVideoTrack>(publication->track());
                // The cast holds because a managed camera publication wraps a track made by
                // createCameraTrack. New options are applied before the unmute, so capture resumes
                // with them; if they are refused, the mute state stays as it was.
                if (enabled && capture)
                    if (auto moved = std::static_pointer_cast<CameraCapturer>(track->capturer())->setOptions(*capture);
                        !moved)
                        return complete(moved.error());
            }
            // Enabled is the opposite of muted: enabling asks for muted = false. If the source is
            // already in that state, applyLocalMute succeeds at once and the existing publication
            // is returned.
            return applyLocalMute(publication, !enabled, [publication, complete](qv::Result<void> result) {
                if (result)
                    complete(publication);
                else
                    complete(result.error());
            });
        }
        // Switching off a source that was never published succeeds with a null publication.
        if (!enabled)
            return complete(std::shared_ptr<LocalTrackPublication>());
        if constexpr (std::is_same_v<CaptureT, CameraCaptureOptions>) {
            // A machine without a camera has nothing to publish, which is no fault.
            if (CameraCapturer::captureDevices().empty())
                return complete(std::shared_ptr<LocalTrackPublication>());
        }
        const auto track = sourceTrack(core_.options_, capture);
        // The entry is stored before completing, so the next queued call finds it and mutes
        // instead of publishing again. After a failure the track is in no list and nobody else
        // holds it to stop it, so it is stopped here, also when the connection ended meanwhile.
        startAndPublish(track, publish, [this, source, track, complete](auto result) {
            if (result)
                sourcePublications_[source] = result.value();
            else
                track->stop();
            complete(std::move(result));
        });
    });
}

void RoomRequests::setCameraEnabled(bool enabled, std::optional<CameraCaptureOptions> capture,
                                    std::optional<VideoPublishOptions> publish, PublicationDone done)
{
    setSourceEnabled(TrackSource::Camera, enabled, std::move(capture), std::move(publish), std::move(done));
}

void RoomRequests::setMicrophoneEnabled(bool enabled, std::optional<AudioCaptureOptions> capture,
                                        std::optional<AudioPublishOptions> publish, PublicationDone done)
{
    setSourceEnabled(TrackSource::Microphone, enabled, std::move(capture), std::move(publish), std::move(done));
}

// Mutes locally first (a camera stops capturing), then tells the room; a refusal undoes it.
void RoomRequests::applyLocalMute(const std::shared_ptr<LocalTrackPublication> &publication, bool muted,
                                  Done<void> done)
{
    // Asking for the current state succeeds without a request or a delegate event. It also ensures
    // that `!muted` is the earlier state, which the undo below relies on.
    const auto track = publication->track();
    if (publication->isMuted() == muted) {
        done({});
        return;
    }
    // If the track itself cannot change, the publication is left as it was and the server is not
    // asked.
    if (auto applied = track->applyMute(muted); !applied) {
        done(applied.error());
        return;
    }
    {
        std::lock_guard guard(publication->lock_);
        publication->muted_ = muted;
    }
    core_.transport_->setTrackMuted(
        publication->sid(), muted,
        core_.onEvents<void>([this, publication, track, muted, done](qv::Result<void> result) {
            // Cancelled counts as a refusal too. The lock covers only this branch, so `done` runs
            // without it and may read the publication.
            if (!result) {
                track->applyMute(!muted);
                std::lock_guard guard(publication->lock_);
                publication->muted_ = !muted;
            } else {
                core_.notify([&](RoomDelegate &d) { d.onTrackMuted(core_.room_, core_.local_, publication, muted); });
            }
            done(result);
        }));
}

void RoomRequests::setTrackMuted(QString trackSid, bool muted, Done<void> done)
{
    enqueue([this, trackSid, muted, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = core_.notConnectedError())
            return complete(*error);
        // Looked up when its turn comes, so the outcome of earlier operations counts: a mute
        // queued behind a successful unpublish of the same track ends in NotFound.
        const auto publication = core_.localPublication(trackSid);
        if (!publication)
            return complete(makeError(ErrorCode::NotFound, QStringLiteral("the track is not published")));
        applyLocalMute(publication, muted, complete);
    });
}

// Takes a track out of the room: no more frames go there, and it stops when the room created it
// or the options say so.
void RoomRequests::release(const std::shared_ptr<LocalTrackPublication> &publication)
{
    const auto track = publication->track();
    const auto managed = sourcePublications_.find(publication->source());
    // The publication is compared, not just the source: a camera track the caller published has
    // the same source as a managed one but is not the room's to stop.
    const bool owned = managed != sourcePublications_.end() && managed->second == publication;
    if (owned)
        sourcePublications_.erase(managed);
    {
        std::lock_guard guard(track->lock_);
        track->room_.reset();
        track->sid_.clear();
    }
    // A managed track stops even when stopLocalTrackOnUnpublish is off; the option decides only
    // for tracks the caller supplied.
    if (owned || core_.options_.stopLocalTrackOnUnpublish)
        stopLocalTrack(track);
}

// Removes a single publication and reports it. The list is updated before the delegate is called,
// so it no longer shows the publication by then.
void RoomRequests::withdraw(const std::shared_ptr<LocalTrackPublication> &publication)
{
    release(publication);
    {
        std::lock_guard guard(core_.local_->lock_);
        std::erase(core_.local_->publications_, std::static_pointer_cast<TrackPublication>(publication));
    }
    core_.notify([&](RoomDelegate &d) { d.onLocalTrackUnpublished(core_.room_, core_.local_, publication); });
}

// Releases everything without asking the server and without delegate events, unlike withdraw().
void RoomRequests::releaseLocalTracks()
{
    for (const auto &publication : core_.local_->localTrackPublications())
        release(publication);
    std::lock_guard guard(core_.local_->lock_);
    core_.local_->publications_.clear();
}

void RoomRequests::unpublish(std::shared_ptr<LocalTrackPublication> publication, Done<void> done)
{
    enqueue([this, publication, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = core_.notConnectedError())
            return complete(*error);
        // The sid has to lead back to this very object. A publication that was replaced during a
        // rejoin, or was already withdrawn, is therefore answered with NotFound.
        if (!publication || core_.localPublication(publication->sid()) != publication)
            return complete(makeError(ErrorCode::NotFound, QStringLiteral("the track is not published")));
        core_.transport_->unpublishTrack(publication->sid(),
                                         core_.onEvents<void>([this, publication, complete](qv::Result<void> result) {
                                             // The track is let go only after the server agreed;
                                             // on an error it stays published and keeps running.
                                             if (result)
                                                 withdraw(publication);
                                             complete(result);
                                         }));
    });
}

void RoomRequests::publishData(QByteArray data, std::optional<DataPublishOptions> options, Done<void> done)
{
    enqueue([this, data, options, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = core_.notConnectedError())
            return complete(*error);
        // Options given by the caller replace the room's defaults entirely, and a missing topic is
        // sent as an empty string.
        const DataPublishOptions chosen = options.value_or(core_.options_.defaultDataPublishOptions);
        const DataPacket packet {data, chosen.topic.value_or(QString()), chosen.reliable, QString(),
                                 chosen.destinationIdentities};
        // The operation ends with the transport's answer, so packets go out in the order they were
        // requested.
        core_.transport_->publishData(packet, core_.onEvents<void>(complete));
    });
}

void RoomRequests::streamBytes(StreamByteOptions options, Done<std::shared_ptr<ByteStreamWriter>> done)
{
    enqueue([this, options, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = core_.notConnectedError())
            return complete(*error);
        if (options.topic.isEmpty())
            return complete(makeError(ErrorCode::InvalidArgument, QStringLiteral("a byte stream needs a topic")));
        ByteStreamInfo info;
        // Without an id from the caller, a random UUID identifies the stream, written without its
        // surrounding braces.
        info.id = options.id.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        info.topic = options.topic;
        info.mimeType = options.mimeType.value_or(QStringLiteral("application/octet-stream"));
        info.name = options.name;
        info.totalSize = options.totalSize;
        info.attributes = options.attributes;
        core_.transport_->openByteStream(
            info, options.destinationIdentities, core_.onEvents<void>([this, info, complete](qv::Result<void> result) {
                if (!result)
                    return complete(result.error());
                // The writer exists only once the stream is open. It is given the CoreHandle
                // rather than the core, because the caller may keep it longer than the room.
                complete(std::shared_ptr<ByteStreamWriter>(new ByteStreamWriter(info, core_.handle_)));
            }));
    });
}

// Each chunk waits for the answer to the one before, which keeps the chunks of a stream in call
// order. The stream id is passed on unchecked.
void RoomRequests::writeByteStream(QString streamId, QByteArray chunk, Done<void> done)
{
    enqueue([this, streamId, chunk, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = core_.notConnectedError())
            return complete(*error);
        core_.transport_->writeByteStream(streamId, chunk, core_.onEvents<void>(complete));
    });
}

// Queued like the chunks, so a close takes effect after the writes requested before it.
void RoomRequests::closeByteStream(QString streamId, std::optional<QString> reason, Done<void> done)
{
    enqueue([this, streamId, reason, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (core_.notConnectedError())
            return complete({}); // the stream ended with the connection
        core_.transport_->closeByteStream(streamId, reason, core_.onEvents<void>(complete));
    });
}

void RoomRequests::updateLocalParticipant(std::optional<QString> name, std::optional<QString> metadata,
                                          std::optional<Attributes> attributes, Done<void> done)
{
    enqueue([this, name, metadata, attributes, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = core_.notConnectedError())
            return complete(*error);
        // Only sends the request; the local participant's own fields are not changed here.
        core_.transport_->updateLocalParticipant(name, metadata, attributes, core_.onEvents<void>(complete));
    });
}

void RoomRequests::setSubscribed(QString trackSid, bool subscribed, Done<void> done)
{
    enqueue([this, trackSid, subscribed, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = core_.notConnectedError())
            return complete(*error);
        const auto publication = core_.remotePublication(trackSid);
        if (!publication)
            return complete(makeError(ErrorCode::NotFound, QStringLiteral("the track is not published")));
        // Already in the wanted state, so nothing is sent. Otherwise the publication is not
        // changed here either: success means the transport accepted the request.
        if (publication->isSubscribed() == subscribed)
            return complete({});
        core_.transport_->setSubscribed(trackSid, subscribed, core_.onEvents<void>(complete));
    });
}

void RoomRequests::setVideoQuality(QString trackSid, VideoQuality quality, Done<void> done)
{
    enqueue([this, trackSid, quality, done](std::function<void()> finished) {
        const auto complete = finishing(done, finished);
        if (const auto error = core_.notConnectedError())
            return complete(*error);
        const auto publication = core_.remotePublication(trackSid);
        // An audio track is answered like an unknown sid, since quality applies to video only.
        if (!publication || publication->kind() != TrackKind::Video)
            return complete(makeError(ErrorCode::NotFound, QStringLiteral("no such video track")));
        {
            // The wish is recorded before the request goes out, under the publication's lock
            // because other threads may read it.
            std::lock_guard guard(publication->lock_);
            publication->requestedQuality_ = quality;
        }
        core_.transport_->setVideoQuality(trackSid, quality, core_.onEvents<void>(complete));
    });
}

} // namespace livekit::detail
