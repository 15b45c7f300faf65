#pragma once

// What the screen benchmarks share: a desktop that never stands still, and ffmpeg's x11grab
// encoding it as the yardstick.

#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

struct xcb_connection_t;

namespace bench {

// Moves coloured boxes over the root window of an X display, repainted every `repaint` with
// positions that follow the clock, so every grab at up to that rate sees a new picture (an
// unpaced grab of a slower desktop gets repeats, which encoders code almost for free); from a
// thread of its own until destroyed. On `Surface::bottomWindow` it paints a screen-sized window of
// its own, mapped under every other one and left alone by the window manager, instead of the
// root: a grab that composites windows draws the root only from its background pixmap, and a
// compositing manager paints over the root.
class MovingDesktop {
public:
    enum class Surface { root, bottomWindow };

    explicit MovingDesktop(const QString &display, std::chrono::milliseconds repaint = std::chrono::milliseconds(40),
                           Surface surface = Surface::root);
    ~MovingDesktop();
    MovingDesktop(const MovingDesktop &) = delete;
    MovingDesktop &operator=(const MovingDesktop &) = delete;

    // How many times as fast as the wall clock the boxes and colours move from now on (1 at the
    // start): a side grabbing n times as often on a desktop moving n times as fast gets pictures
    // that differ from one to the next as much as the other side's.
    void setPace(double pace) { pace_ = pace; }

    // Makes the desktop's clock start over every `loop` (never, at 0): a side grabbing at a fixed
    // rate for exactly one loop then gets the same pictures whenever it starts, so two sides run
    // one after the other encode the same input.
    void setLoop(std::chrono::milliseconds loop) { loopMs_ = double(loop.count()); }

    // The CPU its painting thread has used: it runs in the benchmark's process, whose own CPU
    // figures leave it out.
    double cpuSeconds() const;

private:
    void run();

    const std::chrono::milliseconds repaint_;
    std::atomic<double> pace_ {1.0};
    std::atomic<double> loopMs_ {0};
    xcb_connection_t *connection_ = nullptr;
    std::uint32_t surface_ = 0; // the window painted
    std::atomic<bool> running_ {true};
    std::thread thread_;
};

// `ffmpeg -f x11grab` of the whole display, stamped at `frameRate` so the encoder's level and rate
// control are those of the real stream, scaled to `outputSize`, encoded with `encoderOptions` to
// nothing. Unpaced it grabs as fast as it can and gives its encode loop time (-benchmark rtime)
// per picture; paced it grabs at `frameRate` and gives its encoder calls alone per picture (from
// -benchmark_all, which times those but not the grab or the conversion). Either way also its CPU
// per picture (-benchmark utime + stime: grab, conversion and encode over all its threads, opening
// and closing the encoder included). Milliseconds; absent, with the reason on standard error,
// when it fails.
struct FfmpegGrab {
    double ms = 0;
    double cpuMs = 0;
};
std::optional<FfmpegGrab> ffmpegX11Grab(const QString &ffmpeg, const QString &display, QSize displaySize,
                                        QSize outputSize, int frameRate, int frames, const QStringList &encoderOptions,
                                        bool paced = false);

// The same, its time alone.
std::optional<double> ffmpegX11GrabMs(const QString &ffmpeg, const QString &display, QSize displaySize,
                                      QSize outputSize, int frameRate, int frames, const QStringList &encoderOptions,
                                      bool paced = false);

} // namespace bench
