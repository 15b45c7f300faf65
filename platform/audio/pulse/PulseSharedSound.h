#pragma once

#include "platform/audio/SharedSound.h"

namespace qv {

// The shared sound over PulseAudio, taken per application: one record stream on the monitor of
// each chosen sink input (pa_stream_set_monitor_stream), mixed in 10 ms steps. A sink input that
// falls silent or lags is padded with silence once another has 100 ms waiting, so one idle
// application never holds the mix back. Each start opens its own connection.
class PulseSharedSound final : public SharedSound {
public:
    explicit PulseSharedSound(std::chrono::milliseconds connectBound)
        : connectBound_(connectBound)
    {}
    Result<std::unique_ptr<Stream>> start(Target target, Handler handler) override;

private:
    const std::chrono::milliseconds connectBound_;
};

} // namespace qv
