#include "platform/capture/PollingCaptureStream.h"

#include "platform/base/Executor.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace qv::capture {
namespace {

std::chrono::milliseconds frameInterval(int frameRate)
{
    return std::chrono::milliseconds(1000 / frameRate);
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
    auto first = shared_->capturer->grab(configuration.filter, configuration.size, configuration.showsCursor);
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
    shared_->timer = shared_->scheduler.after(frameInterval(configuration.frameRate), shared_->queue,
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
    auto frame = shared->capturer->grab(configuration.filter, configuration.size, configuration.showsCursor);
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
    // The interval counts from this tick's start: the grab and the handler's work (a share's
    // encoder) do not stretch it, or a 30 ms encode would turn 25 pictures a second into 14.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    const auto delay = std::max(frameInterval(configuration.frameRate) - spent, std::chrono::milliseconds(0));
    shared->timer =
        shared->scheduler.after(delay, shared->queue, [weak = std::weak_ptr(shared)] { tick(weak.lock()); });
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
