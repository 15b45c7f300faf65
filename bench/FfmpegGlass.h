#pragma once

// The command line's glass to glass, the yardstick of the share benchmarks: ffmpeg grabbing a
// display (x11grab) into libx265 with the H.265 sender's settings, framed as NUT (so the reading
// side has no parser waiting for the next picture) into a second ffmpeg that decodes it with slice
// threads, as the receiver's decoder runs, to grey pictures for this process, which reads the
// stamps they carry (bench/FrameStamp).

#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace bench {

struct FfmpegGlass {
    QString ffmpeg = QStringLiteral("ffmpeg");
    QString display;
    QSize screen;
    int frameRate = 25;
    int seconds = 8;       // how long the pipe runs
    int warmupSeconds = 2; // stamps read before this are not counted
    const char *x265Params = "frame-threads=1";
    bool printCommand = false;
};

// Milliseconds from each stamp drawn to the grey picture that carries it read here; absent, with
// the reason on standard error, when ffmpeg does not start.
std::optional<std::vector<double>> ffmpegGlassToGlass(const FfmpegGlass &run);

} // namespace bench
