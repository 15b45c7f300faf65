#pragma once

// What the screen benchmarks share: a desktop that never stands still, and ffmpeg's x11grab
// encoding it as the yardstick.

#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

struct xcb_connection_t;

namespace bench {

// Moves coloured boxes over the root window of an X display at a steady rate, so every picture
// differs; from a thread of its own until destroyed.
class MovingDesktop {
public:
    explicit MovingDesktop(const QString &display, std::chrono::milliseconds repaint = std::chrono::milliseconds(40));
    ~MovingDesktop();
    MovingDesktop(const MovingDesktop &) = delete;
    MovingDesktop &operator=(const MovingDesktop &) = delete;

private:
    void run();

    const std::chrono::milliseconds repaint_;
    xcb_connection_t *connection_ = nullptr;
    std::atomic<bool> running_ {true};
    std::thread thread_;
};

// `ffmpeg -f x11grab` of the whole display, grabbing as fast as it can (not paced) but stamped at
// `frameRate` so the encoder's level and rate control are those of the real stream, scaled to
// `outputSize`, encoded with `encoderOptions` to nothing. Its encode loop time (-benchmark rtime)
// per picture in milliseconds; absent, with the reason on standard error, when it fails.
std::optional<double> ffmpegX11GrabMs(const QString &ffmpeg, const QString &display, QSize displaySize,
                                      QSize outputSize, int frameRate, int frames, const QStringList &encoderOptions);

} // namespace bench
