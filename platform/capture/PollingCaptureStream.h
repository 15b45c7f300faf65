#pragma once

#include "platform/capture/ScreenCapturer.h"

#include <memory>
#include <mutex>

namespace qv::capture {

// A stream over ScreenCapturer::grab: one picture per frame interval, on the queue, however long
// the grab and the handler take within it (back to back when they take longer). A grab that fails
// for a moment (a window closing) is skipped; a permanent failure ends the stream and is reported
// to its ended handler.
class PollingCaptureStream final : public CaptureStream {
public:
    PollingCaptureStream(std::shared_ptr<ScreenCapturer> capturer, StreamConfiguration configuration,
                         Scheduler &scheduler, Executor &queue, CaptureFrameHandler handler);
    ~PollingCaptureStream() override;

    void setEndedHandler(CaptureEndedHandler handler) override;
    Result<void> start() override;
    void stop() override;

private:
    struct Shared;
    static void tick(const std::shared_ptr<Shared> &shared);

    std::shared_ptr<Shared> shared_;
};

} // namespace qv::capture
