/*
 * Turns captured frames into a video track. Each factory builds the track first, then gives it a
 * capturer whose sink leads back to onCaptured(). From there a frame passes the installed
 * processor, goes to the track's own renderers, and is sent through the room's media transport if
 * the track is published and not muted. Muting arrives through applyMute(), which for a camera
 * also stops or restarts the capture.
 */
#include "livekit/LocalVideoTrack.h"

#include "livekit/core/RoomCore.h"

namespace livekit {

LocalVideoTrack::LocalVideoTrack(const QString &name, TrackSource source, bool reportStatistics)
    : VideoTrack(name, TrackKind::Video, source)
    , reportStatistics_(reportStatistics)
{}

LocalVideoTrack::~LocalVideoTrack()
{
    // capturer() hands out shared references, so the capturer can outlive this track while its
    // sink still holds a plain this pointer; hence the explicit stop.
    capturer_->stopCapture();
}

// The capturer belongs to the track and is stopped before the track goes away, so it may call
// the track directly.
VideoCapturer::FrameSink LocalVideoTrack::sinkToSelf()
{
    return [this](const qv::VideoFrame &frame) { onCaptured(frame); };
}

std::shared_ptr<LocalVideoTrack> LocalVideoTrack::createCameraTrack(const QString &name,
                                                                    const CameraCaptureOptions &options)
{
    std::shared_ptr<LocalVideoTrack> track(new LocalVideoTrack(name, TrackSource::Camera, false));
    // The capturer comes second because its sink needs the address of a finished track.
    track->capturer_.reset(new CameraCapturer(track->sinkToSelf(), options));
    return track;
}

std::shared_ptr<LocalVideoTrack> LocalVideoTrack::createScreenShareTrack(const QString &name,
                                                                         const ScreenCaptureSource &source,
                                                                         const ScreenShareCaptureOptions &options,
                                                                         bool reportStatistics)
{
    std::shared_ptr<LocalVideoTrack> track(new LocalVideoTrack(name, TrackSource::ScreenShareVideo, reportStatistics));
    track->capturer_.reset(new ScreenCapturer(track->sinkToSelf(), source, options));
    return track;
}

std::shared_ptr<LocalVideoTrack> LocalVideoTrack::createBufferTrack(const QString &name, TrackSource source,
                                                                    VideoDimensions dimensions, int fps,
                                                                    bool reportStatistics)
{
    std::shared_ptr<LocalVideoTrack> track(new LocalVideoTrack(name, source, reportStatistics));
    track->capturer_.reset(new BufferCapturer(track->sinkToSelf(), dimensions, fps));
    return track;
}

void LocalVideoTrack::setProcessor(std::shared_ptr<VideoProcessor> processor)
{
    std::lock_guard guard(processorLock_);
    processor_ = std::move(processor);
}

std::shared_ptr<VideoProcessor> LocalVideoTrack::processor() const
{
    std::lock_guard guard(processorLock_);
    return processor_;
}

qv::Result<void> LocalVideoTrack::applyMute(bool muted)
{
    if (std::dynamic_pointer_cast<CameraCapturer>(capturer_)) {
        if (muted) {
            capturer_->stopCapture();
        } else if (auto started = capturer_->startCapture(); !started) {
            return started;
        }
    }
    setMuted(muted);
    return {};
}

void LocalVideoTrack::onCaptured(const qv::VideoFrame &captured)
{
    // This shared reference keeps the processor alive through process(), which runs without
    // processorLock_, so setProcessor() can swap it meanwhile.
    const auto installed = processor();
    const qv::VideoFrame frame = installed ? installed->process(captured) : captured;
    if (frame.isNull())
        return;
    // Runs before the mute check, so a muted screen or buffer track still feeds its local
    // renderers.
    deliver(frame);
    const Link published = link();
    if (!published.room || published.muted)
        return;
    std::shared_ptr<detail::RoomTransport> transport;
    // Only the transport pointer is fetched inside with(); the frame is sent after it returns.
    published.room->with([&](detail::RoomCore &core) { transport = core.mediaTransport(); });
    if (transport)
        transport->sendVideoFrame(published.sid, frame);
}

} // namespace livekit
