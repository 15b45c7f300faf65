/*
 * Keeps a record for each accepted track, keyed by track sid. arrived() reads the sids from the
 * transceiver and, for video, hangs a sink on the track that forwards frames to the callback.
 * Whichever way a record goes, by replacement, removed() or clear(), detach() runs first, so that
 * libwebrtc is not left holding a pointer to a destroyed sink.
 */
#include "livekit/network/media/RemoteTracks.h"

namespace livekit::network {
namespace {

webrtc::VideoTrackInterface *videoTrack(const rtc::scoped_refptr<webrtc::RtpReceiverInterface> &receiver)
{
    const auto track = receiver->track();
    return track && track->kind() == webrtc::MediaStreamTrackInterface::kVideoKind
               ? static_cast<webrtc::VideoTrackInterface *>(track.get())
               : nullptr;
}

webrtc::AudioTrackInterface *audioTrack(const rtc::scoped_refptr<webrtc::RtpReceiverInterface> &receiver)
{
    const auto track = receiver->track();
    return track && track->kind() == webrtc::MediaStreamTrackInterface::kAudioKind
               ? static_cast<webrtc::AudioTrackInterface *>(track.get())
               : nullptr;
}

} // namespace

RemoteTracks::RemoteTracks(rtc::Thread &signaling, Deliver deliver)
    : signaling_(signaling)
    , deliver_(std::move(deliver))
{}

RemoteTracks::~RemoteTracks()
{
    clear();
}

std::optional<RemoteTracks::Arrival>
RemoteTracks::arrived(const rtc::scoped_refptr<webrtc::RtpTransceiverInterface> &transceiver)
{
    const auto receiver = transceiver->receiver();
    const auto streams = receiver->stream_ids();
    const QString stream = streams.empty() ? QString() : QString::fromStdString(streams.front());
    const qsizetype bar = stream.indexOf(QLatin1Char('|'));
    const QString trackSid = QString::fromStdString(receiver->id());
    // For the stream "PA1|TR1" the bar is at 3 and the participant sid is "PA1"; the track sid is
    // the receiver's id, not the part after the bar. No bar gives -1 and an empty participant
    // gives 0, and both are turned away.
    if (bar <= 0 || trackSid.isEmpty())
        return std::nullopt;
    Arrival names {stream.left(bar), trackSid};
    // The same sid may arrive again; emplace() below would keep the old record, so that one is
    // taken out first.
    if (const auto earlier = received_.find(trackSid); earlier != received_.end()) {
        detach(earlier->second);
        received_.erase(earlier);
    }
    Received received {names, receiver, nullptr};
    if (webrtc::VideoTrackInterface *video = videoTrack(receiver)) {
        // The callback and the sid are captured by value, so the sink does not reach back into
        // this object from the decoding thread.
        received.sink = std::make_unique<RendererSink>(
            [deliver = deliver_, trackSid](const qv::VideoFrame &frame) { deliver(trackSid, frame); });
        video->AddOrUpdateSink(received.sink.get(), rtc::VideoSinkWants());
    }
    received_.emplace(trackSid, std::move(received));
    return names;
}

std::optional<RemoteTracks::Arrival>
RemoteTracks::removed(const rtc::scoped_refptr<webrtc::RtpReceiverInterface> &receiver)
{
    for (auto it = received_.begin(); it != received_.end(); ++it) {
        if (it->second.receiver != receiver)
            continue;
        // Copied, because erasing the record destroys the original.
        const Arrival names = it->second.names;
        detach(it->second);
        received_.erase(it);
        return names;
    }
    return std::nullopt;
}

void RemoteTracks::setVolume(const QString &trackSid, double volume)
{
    const auto found = received_.find(trackSid);
    if (found == received_.end())
        return;
    webrtc::AudioTrackInterface *audio = audioTrack(found->second.receiver);
    if (!audio || !audio->GetSource())
        return;
    webrtc::AudioSourceInterface *source = audio->GetSource();
    // Waits until the signalling thread has set the volume, so `source` is not used after the
    // return.
    signaling_.BlockingCall([source, volume] { source->SetVolume(volume); });
}

void RemoteTracks::detach(Received &received)
{
    if (!received.sink)
        return;
    // Removing the sink waits for a frame being delivered to it.
    if (webrtc::VideoTrackInterface *video = videoTrack(received.receiver))
        video->RemoveSink(received.sink.get());
    received.sink.reset();
}

void RemoteTracks::clear()
{
    for (auto &[sid, received] : received_)
        detach(received);
    received_.clear();
}

} // namespace livekit::network
