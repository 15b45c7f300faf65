#pragma once

#include "platform/codec/VideoFrame.h"
#include "sdk/ScreenShare/HevcFrameOrder.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Quorvane {

// Puts decoded H.265 pictures back in display order: each access unit's POC LSB is unwrapped into
// a monotonic POC before decoding, and decoded pictures wait in a window of `windowDepth` entries
// that releases the smallest POC first. No lock of its own: the receiver drives it from its
// decode queue, and `onFrame` runs on the calling thread.
class HevcFrameReorderer {
public:
    static constexpr std::int64_t kMaxWindowDepth = 16;

    HevcFrameReorderer() { reset(); }

    std::function<void(const qv::VideoFrame &)> onFrame;

    // Back to pass-through: buffer emptied, stream forgotten, counters 0; `onFrame` kept.
    void reset();
    // Takes the parameters of a new H.265 decoder's stream from its SPS and PPS; reordering is on
    // when both parse and the SPS announces reordered pictures.
    void configure(const QByteArray &sps, const QByteArray &pps);
    // The POC LSB (or its absence) of the next frame to be offered.
    void notePoc(std::optional<std::int64_t> pocLsb);
    void offer(const qv::VideoFrame &frame);
    // Releases every held frame in POC order.
    void flushBuffer();
    void clearPendingPoc() { pendingPoc_.reset(); }
    // The POC, already unwrapped, of the next frame to be offered: for a decoder that returns
    // pictures later than their units went in.
    void setPendingPoc(std::optional<std::int64_t> poc) { pendingPoc_ = poc; }

    bool enabled() const { return enabled_; }
    const std::optional<HevcFrameOrder::StreamInfo> &info() const { return info_; }
    std::optional<std::int64_t> pendingPoc() const { return pendingPoc_; }
    std::optional<std::int64_t> lastUnwrappedPoc() const { return lastUnwrappedPoc_; }
    std::int64_t windowDepth() const { return windowDepth_; }
    std::size_t bufferedFrames() const { return buffer_.size(); }
    std::int64_t reorderedFrames() const { return reorderedFrames_; }
    std::int64_t passthroughFrames() const { return passthroughFrames_; }

private:
    struct Held {
        std::int64_t poc;
        qv::VideoFrame frame;
    };
    void deliver(const qv::VideoFrame &frame);

    bool enabled_ = false;
    std::optional<HevcFrameOrder::StreamInfo> info_;
    std::optional<std::int64_t> pendingPoc_;
    std::optional<std::int64_t> lastUnwrappedPoc_;
    std::vector<Held> buffer_;
    std::int64_t windowDepth_ = 1;
    std::int64_t reorderedFrames_ = 0;
    std::int64_t passthroughFrames_ = 0;
};

} // namespace Quorvane
