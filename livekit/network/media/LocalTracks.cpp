/*
 * Publishes local tracks: add() builds a libwebrtc track from the request, gives it a transceiver,
 * applies the codec preferences, and only then records it under its sid, so the other methods act
 * just on tracks that were set up completely. A video track's source is also entered in the shared
 * sources, from which remove() and the destructor take it out again. applyTo() uses the audio plan
 * kept by add() to adjust an answer.
 */
#include "livekit/network/media/LocalTracks.h"

#include "livekit/ErrorCode.h"
#include "livekit/network/media/SendParameters.h"
#include "platform/base/DebugLog.h"

#include <api/make_ref_counted.h>

namespace livekit::network {
namespace {

qv::Error mediaError(const QString &message)
{
    return makeError(ErrorCode::MediaFailure, message);
}

} // namespace

LocalTracks::LocalTracks(webrtc::PeerConnectionFactoryInterface &factory, RtcPeer &publisher, VideoSources &sources)
    : factory_(factory)
    , publisher_(publisher)
    , sources_(sources)
{}

// The sources are held by reference and not owned, so the entries for these tracks are taken out
// here; the transceivers are left on the publisher.
LocalTracks::~LocalTracks()
{
    for (const auto &[sid, sent] : sent_)
        sources_.erase(sid);
}

// `source` is filled for video only; for audio it stays null, which add() takes as nothing to
// register.
qv::Result<rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>>
LocalTracks::makeTrack(const QString &cid, const detail::PublishRequest &request,
                       rtc::scoped_refptr<FrameVideoSource> &source)
{
    if (request.track.kind == TrackKind::Video) {
        source = rtc::make_ref_counted<FrameVideoSource>(request.track.source == TrackSource::ScreenShareVideo);
        auto track = factory_.CreateVideoTrack(cid.toStdString(), source.get());
        if (!track)
            return mediaError(QStringLiteral("cannot create the video track"));
        return rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>(track);
    }
    // The sound comes from the audio device module, which records the chosen microphone.
    cricket::AudioOptions options = audioSourceOptions(request.capture);
    auto audioSource = factory_.CreateAudioSource(options);
    auto track = audioSource ? factory_.CreateAudioTrack(cid.toStdString(), audioSource.get()) : nullptr;
    if (!track)
        return mediaError(QStringLiteral("cannot create the audio track"));
    return rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>(track);
}

qv::Result<void> LocalTracks::add(const QString &sid, const QString &cid, const detail::PublishRequest &request)
{
    const bool video = request.track.kind == TrackKind::Video;
    rtc::scoped_refptr<FrameVideoSource> source;
    auto track = makeTrack(cid, request, source);
    if (!track)
        return track.error();
    // Set before the track is handed to the publisher, so one published muted starts out muted.
    track.value()->set_enabled(!request.track.muted);

    const std::string stream = cid.toStdString();
    auto added = publisher_.addTransceiver(track.value(), video ? transceiverInit(stream, request.video)
                                                                : transceiverInit(stream, request.audio));
    if (!added)
        return mediaError(added.error().message);
    const auto transceiver = added.value();
    const webrtc::RTCError applied = video ? applySendPreferences(factory_, *transceiver, request.video)
                                           : applySendPreferences(factory_, *transceiver, request.audio);
    if (!applied.ok())
        return mediaError(QStringLiteral("cannot send as planned: %1").arg(QString::fromUtf8(applied.message())));

    // The audio plan is kept for applyTo(); its absence marks a video track.
    sent_[sid] = {transceiver, track.value(), video ? std::nullopt : std::optional(request.audio)};
    if (source)
        sources_.set(sid, source);
    return {};
}

void LocalTracks::setMuted(const QString &sid, bool muted)
{
    if (const auto sent = sent_.find(sid); sent != sent_.end())
        sent->second.track->set_enabled(!muted);
}

bool LocalTracks::remove(const QString &sid)
{
    const auto sent = sent_.find(sid);
    if (sent == sent_.end())
        return false;
    sources_.erase(sid);
    // A failure is logged and no more: the track is forgotten either way and the caller still gets
    // true.
    if (const auto removed = publisher_.removeTrack(sent->second.transceiver->sender()); !removed)
        quorvaneDebugLog(QStringLiteral("room: %1").arg(removed.error().message));
    sent_.erase(sent);
    return true;
}

void LocalTracks::applyTo(webrtc::SessionDescriptionInterface &answer) const
{
    // A transceiver has no mid until negotiation gives it one, so a track added since then is
    // skipped; video tracks are skipped for want of an audio plan.
    for (const auto &[sid, sent] : sent_)
        if (const auto mid = sent.transceiver->mid(); sent.audio && mid)
            applyOpusSettings(answer, *mid, *sent.audio);
}

} // namespace livekit::network
