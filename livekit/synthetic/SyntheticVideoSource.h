#pragma once

#include "livekit/CaptureDevices.h"
#include "livekit/MediaParameters.h"
#include "platform/base/Scheduler.h"
#include "platform/base/SerialQueue.h"

#include <mutex>

namespace livekit {

// Moving test frames at a fixed rate, timed by a Scheduler (virtual time in tests). Each frame is
// an I420 picture in the source's own hue with a bright bar that moves a step per frame, so
// consecutive frames differ and two sources can be told apart.
class SyntheticVideoSource final : public VideoSource {
public:
    SyntheticVideoSource(qv::Scheduler &scheduler, VideoDimensions dimensions, int fps, int hue);
    ~SyntheticVideoSource() override;

    qv::Result<void> start(FrameSink sink) override;
    void stop() override;

    // The picture of frame `index`, as the source would deliver it.
    static qv::VideoFrame frame(VideoDimensions dimensions, int hue, std::int64_t index, std::int64_t timestampUs);

private:
    void tick(); // on queue_

    qv::Scheduler &scheduler_;
    const VideoDimensions dimensions_;
    const std::chrono::milliseconds interval_;
    const int hue_;
    std::recursive_mutex lock_; // held while a frame is delivered
    FrameSink sink_;
    qv::TimerHandle timer_;
    std::int64_t index_ = 0;
    qv::SerialQueue queue_ {QStringLiteral("livekit.synthetic.capture")};
};

} // namespace livekit
