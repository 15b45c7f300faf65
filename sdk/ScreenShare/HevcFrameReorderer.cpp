/*
 * Delivers pictures in POC order through onFrame, a window of held frames deciding when each may
 * go. The caller gives a picture's POC first, by notePoc or setPendingPoc, and offer then consumes
 * it once, so one POC never serves two frames. A frame without a POC empties the window ahead of
 * itself, so held frames still go out before it.
 */
#include "sdk/ScreenShare/HevcFrameReorderer.h"

#include <algorithm>

namespace Quorvane {

void HevcFrameReorderer::reset()
{
    buffer_.clear();
    pendingPoc_.reset();
    lastUnwrappedPoc_.reset();
    info_.reset();
    enabled_ = false;
    windowDepth_ = 1;
    reorderedFrames_ = 0;
    passthroughFrames_ = 0;
}

void HevcFrameReorderer::configure(const QByteArray &sps, const QByteArray &pps)
{
    reset();
    const auto spsInfo = HevcFrameOrder::parseSPS(sps);
    if (!spsInfo)
        return;
    const auto ppsInfo = HevcFrameOrder::parsePPS(pps);
    if (!ppsInfo)
        return;
    info_ = HevcFrameOrder::StreamInfo {spsInfo->pocLsbBits, spsInfo->maxNumReorderPics, ppsInfo->extraSliceHeaderBits,
                                        ppsInfo->outputFlagPresent};
    if (spsInfo->maxNumReorderPics > 0) {
        enabled_ = true;
        // The extra 1 counts the arriving frame: a reorder depth of 2 gives 3, so the third frame
        // offered releases the smallest.
        windowDepth_ = std::min(spsInfo->maxNumReorderPics + 1, kMaxWindowDepth);
    }
}

void HevcFrameReorderer::notePoc(std::optional<std::int64_t> pocLsb)
{
    if (!pocLsb || !enabled_) {
        // Unwrapping restarts after a gap: the next LSB is taken as it stands.
        pendingPoc_.reset();
        lastUnwrappedPoc_.reset();
        return;
    }
    const std::int64_t modulus = std::int64_t(1) << (info_ ? info_->pocLsbBits : 8);
    const std::int64_t half = modulus / 2;
    std::int64_t a = *pocLsb;
    if (lastUnwrappedPoc_) {
        // The closed form of "subtract M while a - c > M/2, then add M while c - a > M/2".
        const std::int64_t c = *lastUnwrappedPoc_;
        // With 8 LSB bits, 4 after 250 lies 246 behind, more than 128, so one modulus is added and
        // it becomes 260.
        if (a - c > half)
            a -= (a - c - half + modulus - 1) / modulus * modulus;
        if (c - a > half)
            a += (c - a - half + modulus - 1) / modulus * modulus;
    }
    lastUnwrappedPoc_ = a;
    pendingPoc_ = a;
}

void HevcFrameReorderer::offer(const qv::VideoFrame &frame)
{
    if (!enabled_) {
        pendingPoc_.reset();
        ++passthroughFrames_;
        deliver(frame);
        return;
    }
    if (!pendingPoc_) {
        ++passthroughFrames_;
        flushBuffer();
        deliver(frame);
        return;
    }
    buffer_.push_back({*pendingPoc_, frame});
    pendingPoc_.reset();
    ++reorderedFrames_;
    while (std::int64_t(buffer_.size()) >= windowDepth_) {
        // min_element keeps the earliest of equal POCs.
        const auto smallest = std::min_element(buffer_.begin(), buffer_.end(),
                                               [](const Held &a, const Held &b) { return a.poc < b.poc; });
        // Copied because erase invalidates the iterator.
        const qv::VideoFrame released = smallest->frame;
        buffer_.erase(smallest);
        deliver(released);
    }
}

void HevcFrameReorderer::flushBuffer()
{
    if (buffer_.empty())
        return;
    std::vector<Held> held;
    // Emptied before delivery, so a callback that calls back in does not disturb this loop.
    held.swap(buffer_);
    std::stable_sort(held.begin(), held.end(), [](const Held &a, const Held &b) { return a.poc < b.poc; });
    for (const Held &entry : held)
        deliver(entry.frame);
}

void HevcFrameReorderer::deliver(const qv::VideoFrame &frame)
{
    if (onFrame)
        onFrame(frame);
}

} // namespace Quorvane
