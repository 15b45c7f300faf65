#pragma once

#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <thread>

struct xcb_connection_t;

namespace bench {

// The steady clock in microseconds, the time a stamp carries.
std::int64_t steadyUs();

// A window covering an X display that shows the steady clock as a FrameStamp, redrawn `frameRate`
// times a second, with a band of bars below the blocks that moves with every picture; from a thread
// of its own until destroyed. Each picture's stamp is the clock read just before it is drawn.
class StampWindow {
public:
    // When each picture goes up within its frame interval: at the interval's start, or at a moment
    // of its own (the same series in every run), as a desktop changes at no fixed phase to a capture
    // that runs at its rate. At a fixed phase, a capture at the same rate sees every picture equally
    // old for a whole run, anything from none to a whole interval.
    enum class Phase { fixed, scattered };

    StampWindow(const QString &display, QSize size, int frameRate, Phase phase = Phase::fixed);
    ~StampWindow();
    StampWindow(const StampWindow &) = delete;
    StampWindow &operator=(const StampWindow &) = delete;

private:
    void run();

    const QSize size_;
    const int frameRate_;
    const Phase phase_;
    xcb_connection_t *connection_ = nullptr;
    std::atomic<bool> running_ {true};
    std::thread thread_;
};

} // namespace bench
