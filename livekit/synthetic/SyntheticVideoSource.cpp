/*
 * Draws numbered test pictures and hands them to a sink from a timer that each tick sets again.
 * start() arms the first tick, so the first frame comes one interval later, and stop() clears the
 * sink, which ends the chain. The frame number survives a stop, so a restarted source continues
 * its timestamps.
 */
#include "livekit/synthetic/SyntheticVideoSource.h"

#include "livekit/ErrorCode.h"

#include <algorithm>

namespace livekit {

SyntheticVideoSource::SyntheticVideoSource(qv::Scheduler &scheduler, VideoDimensions dimensions, int fps, int hue)
    : scheduler_(scheduler)
    , dimensions_(dimensions)
    , interval_(1000 / std::clamp(fps, 1, 120))
    , hue_(hue)
{}

SyntheticVideoSource::~SyntheticVideoSource()
{
    stop();
}

qv::Result<void> SyntheticVideoSource::start(FrameSink sink)
{
    if (dimensions_.isEmpty() || dimensions_.width > qv::VideoFrame::kMaxSide ||
        dimensions_.height > qv::VideoFrame::kMaxSide)
        return makeError(ErrorCode::InvalidArgument,
                         QStringLiteral("cannot capture at %1x%2").arg(dimensions_.width).arg(dimensions_.height));
    std::lock_guard guard(lock_);
    // Starting a running source succeeds but keeps the first sink.
    if (sink_)
        return {};
    sink_ = std::move(sink);
    timer_ = scheduler_.after(interval_, queue_, [this] { tick(); });
    return {};
}

void SyntheticVideoSource::stop()
{
    {
        // The lock must be released before the sync below: a tick waiting for it would hold up the
        // queue, and neither would finish.
        std::lock_guard guard(lock_);
        sink_ = nullptr;
        if (timer_)
            timer_->cancel();
        timer_.reset();
    }
    queue_.sync([] {}); // a tick already running finishes before stop() returns
}

void SyntheticVideoSource::tick()
{
    std::lock_guard guard(lock_);
    if (!sink_)
        return;
    const std::int64_t index = index_++;
    // Time follows the frame number, not a clock: at 30 fps the interval is 33 ms, so frame 3 is
    // stamped 99000 microseconds.
    sink_(frame(dimensions_, hue_, index, index * interval_.count() * 1000));
    timer_ = scheduler_.after(interval_, queue_, [this] { tick(); });
}

qv::VideoFrame SyntheticVideoSource::frame(VideoDimensions dimensions, int hue, std::int64_t index,
                                           std::int64_t timestampUs)
{
    qv::VideoFrame frame =
        qv::VideoFrame::create(qv::PixelFormat::I420, dimensions.width, dimensions.height, timestampUs);
    if (frame.isNull())
        return frame;
    const int width = frame.width();
    const int barWidth = std::max(2, width / 16);
    // The bar moves half its width per frame: at width 1280 it is 80 wide, steps by 40 and starts
    // over after 32 frames.
    const int barX = int((index * barWidth / 2) % width);
    auto luma = frame.mutablePlane(0);
    for (int y = 0; y < frame.rows(0); ++y) {
        for (int x = 0; x < width; ++x) {
            const bool onBar = x >= barX && x < barX + barWidth;
            luma[std::size_t(y) * frame.stride(0) + x] = std::uint8_t(onBar ? 235 : 60 + (y * 100) / frame.height());
        }
    }
    // The hue sets the chroma of the whole picture: 0 red-ish, 1 blue-ish, 2 green-ish, ...
    const std::uint8_t u = std::uint8_t(128 + ((hue * 53) % 120) - 60);
    const std::uint8_t v = std::uint8_t(128 - ((hue * 97) % 120) + 60);
    std::ranges::fill(frame.mutablePlane(1), u);
    std::ranges::fill(frame.mutablePlane(2), v);
    return frame;
}

} // namespace livekit
