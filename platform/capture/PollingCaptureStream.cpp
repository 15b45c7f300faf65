#include "platform/capture/PollingCaptureStream.h"

#include "platform/base/Executor.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace qv::capture {
namespace {

std::chrono::microseconds frameInterval(int frameRate)
{
    return std::chrono::microseconds(1'000'000 / frameRate);
}

// A delay in the timer's whole milliseconds, rounded up.
std::chrono::milliseconds timerDelay(std::chrono::microseconds delay)
{
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(delay), std::chrono::milliseconds(0));
}

Result<VideoFrame> grab(ScreenCapturer &capturer, const StreamConfiguration &configuration)
{
    return configuration.pixelFormat == PixelFormat::I420
               ? capturer.grabI420(configuration.filter, configuration.size, configuration.showsCursor)
               : capturer.grab(configuration.filter, configuration.size, configuration.showsCursor);
}

} // namespace

struct PollingCaptureStream::Shared {
    Shared(std::shared_ptr<ScreenCapturer> capturer, StreamConfiguration configuration, Scheduler &scheduler,
           Executor &queue, CaptureFrameHandler handler)
        : capturer(std::move(capturer))
        , configuration(std::move(configuration))
        , scheduler(scheduler)
        , queue(queue)
        , handler(std::move(handler))
    {}

    std::shared_ptr<ScreenCapturer> capturer;
    StreamConfiguration configuration;
    Scheduler &scheduler;
    Executor &queue;
    std::recursive_mutex lock; // held while a picture is grabbed and delivered
    CaptureFrameHandler handler;
    CaptureEndedHandler ended;
    TimerHandle timer;
    std::chrono::steady_clock::time_point expected; // when the armed timer should fire
    std::int64_t index = 0;
};

PollingCaptureStream::PollingCaptureStream(std::shared_ptr<ScreenCapturer> capturer, StreamConfiguration configuration,
                                           Scheduler &scheduler, Executor &queue, CaptureFrameHandler handler)
    : shared_(
          std::make_shared<Shared>(std::move(capturer), std::move(configuration), scheduler, queue, std::move(handler)))
{}

PollingCaptureStream::~PollingCaptureStream()
{
    stop();
}

void PollingCaptureStream::setEndedHandler(CaptureEndedHandler handler)
{
    std::lock_guard guard(shared_->lock);
    shared_->ended = std::move(handler);
}

Result<void> PollingCaptureStream::start()
{
    const auto &configuration = shared_->configuration;
    // The first picture proves the filter can be drawn; later ones may fail for a moment.
    auto first = grab(*shared_->capturer, configuration);
    if (!first)
        return first.error();
    std::lock_guard guard(shared_->lock);
    shared_->queue.post([weak = std::weak_ptr(shared_), frame = std::move(first).value()] {
        const auto shared = weak.lock();
        if (!shared)
            return;
        std::lock_guard guard(shared->lock);
        if (shared->handler)
            shared->handler(frame);
    });
    const auto interval = frameInterval(configuration.frameRate);
    shared_->expected = std::chrono::steady_clock::now() + interval;
    shared_->timer = shared_->scheduler.after(timerDelay(interval), shared_->queue,
                                              [weak = std::weak_ptr(shared_)] { tick(weak.lock()); });
    return {};
}

void PollingCaptureStream::tick(const std::shared_ptr<Shared> &shared)
{
    if (!shared)
        return;
    std::lock_guard guard(shared->lock);
    if (!shared->handler)
        return;
    const auto began = std::chrono::steady_clock::now();
    const auto &configuration = shared->configuration;
    auto frame = grab(*shared->capturer, configuration);
    if (!frame && isPermanentCaptureError(frame.error())) {
        shared->handler = nullptr;
        // Outside the tick, so that the handler may stop and destroy the stream; a stop() before
        // it runs silences it.
        shared->queue.post([weak = std::weak_ptr(shared), error = frame.error()] {
            const auto shared = weak.lock();
            if (!shared)
                return;
            std::lock_guard guard(shared->lock);
            if (auto ended = std::exchange(shared->ended, nullptr))
                ended(error);
        });
        return;
    }
    if (frame) {
        frame.value().setTimestampUs(++shared->index * 1000000 / configuration.frameRate);
        shared->handler(frame.value());
    }
    if (!shared->handler)
        return;
    // The interval counts from when this tick was due: neither the grab and the handler's work (a
    // share's encoder) nor a timer that fired late stretch it, or a 30 ms encode would turn 25
    // pictures a second into 14, and a loaded machine's late timers would take off a few more. A
    // tick more than an interval late makes up for one interval, not for all it missed.
    using std::chrono::microseconds;
    const auto interval = frameInterval(configuration.frameRate);
    const auto now = std::chrono::steady_clock::now();
    const auto late =
        std::clamp(std::chrono::duration_cast<microseconds>(began - shared->expected), microseconds(0), interval);
    const auto delay =
        std::max(interval - late - std::chrono::duration_cast<microseconds>(now - began), microseconds(0));
    shared->expected = now + delay;
    shared->timer = shared->scheduler.after(timerDelay(delay), shared->queue,
                                            [weak = std::weak_ptr(shared)] { tick(weak.lock()); });
}

void PollingCaptureStream::stop()
{
    std::lock_guard guard(shared_->lock);
    shared_->handler = nullptr;
    shared_->ended = nullptr;
    if (shared_->timer)
        shared_->timer->cancel();
}

} // namespace qv::capture
