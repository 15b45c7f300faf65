#pragma once

#include "livekit/VideoCapturer.h"
#include "livekit/VideoTrack.h"

namespace livekit {

// A video track captured here: a camera, a screen, or frames the caller hands to a
// BufferCapturer. Frames pass the processor (if any), then reach the track's own renderers (a
// local preview) and, while published and not muted, the room.
class LocalVideoTrack final : public VideoTrack, public std::enable_shared_from_this<LocalVideoTrack> {
public:
    static std::shared_ptr<LocalVideoTrack> createCameraTrack(const QString &name = QStringLiteral("camera"),
                                                              const CameraCaptureOptions &options = {});
    // The capture starts with start() or when the track is published.
    static std::shared_ptr<LocalVideoTrack> createScreenShareTrack(const QString &name,
                                                                   const ScreenCaptureSource &source,
                                                                   const ScreenShareCaptureOptions &options,
                                                                   bool reportStatistics = false);
    // A track whose frames come from capturer()'s BufferCapturer::capture().
    static std::shared_ptr<LocalVideoTrack> createBufferTrack(const QString &name, TrackSource source,
                                                              VideoDimensions dimensions, int fps,
                                                              bool reportStatistics = false);
    ~LocalVideoTrack() override;

    std::shared_ptr<VideoCapturer> capturer() const { return capturer_; }
    VideoDimensions dimensions() const { return capturer_->dimensions(); }
    bool reportsStatistics() const { return reportStatistics_; }

    qv::Result<void> start() { return capturer_->startCapture(); }
    void stop() { capturer_->stopCapture(); }
    bool isStarted() const { return capturer_->isCapturing(); }

    // Camera tracks stop capturing while muted; other tracks drop their frames.
    void mute(Completion<void> done = {}, qv::Executor &where = qv::mainExecutor())
    {
        requestMute(true, std::move(done), where);
    }
    void unmute(Completion<void> done = {}, qv::Executor &where = qv::mainExecutor())
    {
        requestMute(false, std::move(done), where);
    }

    // Installs a processor, replacing the one before; null removes it.
    void setProcessor(std::shared_ptr<VideoProcessor> processor);
    std::shared_ptr<VideoProcessor> processor() const;

private:
    friend class detail::RoomCore;
    LocalVideoTrack(const QString &name, TrackSource source, bool reportStatistics);

    qv::Result<void> applyMute(bool muted) override;
    void onCaptured(const qv::VideoFrame &frame);
    VideoCapturer::FrameSink sinkToSelf();

    const bool reportStatistics_;
    std::shared_ptr<VideoCapturer> capturer_;
    mutable std::mutex processorLock_;
    std::shared_ptr<VideoProcessor> processor_;
};

} // namespace livekit
