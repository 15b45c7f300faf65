#pragma once

#include "platform/codec/EncoderRegistry.h"

#include <memory>
#include <span>
#include <vector>

namespace qv {

// An encoder that runs the first usable backend for its codec and, when that backend reports
// itself broken, moves on to the next entry and encodes the picture again as a keyframe.
// A backend that takes its bitrate only when it opens is reopened at a new rate that differs
// by more than a fifth, at most once every two seconds of pictures (each reopen costs a
// keyframe).
class EncoderSelector final : public VideoEncoderBackend {
public:
    // Opens the first entry for `config.codec` whose probe passes and that opens; the error of
    // the last entry tried when none does.
    static Result<std::unique_ptr<EncoderSelector>>
    open(const VideoEncoderConfig &config, std::span<const EncoderDescriptor> entries = encoderRegistry());

    Result<std::vector<EncodedVideoFrame>> encode(const VideoFrame &frame) override;
    void requestKeyframe() override;
    Result<void> setBitrate(int bitrateBps) override;

    // The entry in use.
    const EncoderDescriptor &active() const { return entries_[next_ - 1]; }

private:
    EncoderSelector(const VideoEncoderConfig &config, std::vector<EncoderDescriptor> entries);
    // Opens the next entry that works, starting after the current one.
    Result<void> openNext();
    // Reopens the active entry at the latest rate when a rate change waits for it.
    void applyPendingRate();

    VideoEncoderConfig config_;
    std::vector<EncoderDescriptor> entries_;
    std::size_t next_ = 0; // the entry after the active one
    std::unique_ptr<VideoEncoderBackend> backend_;
    int openedBitrate_ = 0; // the rate the backend opened with, for fixed-rate backends
    int picturesSinceOpen_ = 0;
};

} // namespace qv
