#pragma once

#include "platform/codec/VideoFrame.h"

#include <media/base/adapted_video_track_source.h>
#include <mutex>
#include <rtc_base/timestamp_aligner.h>

namespace livekit::network {

// The libwebrtc source of a local video track: the track's captured frames go in through
// deliver(), are scaled and cropped to what the encoders ask for, and reach libwebrtc stamped on
// its clock. Screen tracks are marked screencast, which keeps libwebrtc from denoising text and
// tunes the encoder for content. Not final: rtc::make_ref_counted derives from it.
class FrameVideoSource : public rtc::AdaptedVideoTrackSource {
public:
    explicit FrameVideoSource(bool screencast);

    // From the capture thread, one frame at a time.
    void deliver(const qv::VideoFrame &frame);

    bool is_screencast() const override { return screencast_; }
    absl::optional<bool> needs_denoising() const override { return false; }
    SourceState state() const override { return kLive; }
    bool remote() const override { return false; }

private:
    const bool screencast_;
    std::mutex lock_; // capture threads may change across a restart
    rtc::TimestampAligner aligner_;
};

} // namespace livekit::network
