#pragma once

// A screen-share road measured per picture: the display grab into an encoder, paced at 25 fps
// or back to back, against `ffmpeg -f x11grab` with the same encoder and options.

#include "platform/capture/ScreenCapturer.h"
#include "platform/codec/FfmpegVideoEncoder.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace bench {

class MovingDesktop;

constexpr int kShareFrameRate = 25;
constexpr double kShareIntervalMs = 1000.0 / kShareFrameRate;

// What encodes the pictures and how ffmpeg is told to do the same: the H.265 sender (libx265 at
// the size that fits the display into `box`) or the LiveKit road (the room library's H.264
// encoder at the display's size and 3 Mbit/s).
struct ShareRoad {
    QString label;
    QSize box;
    bool h265 = true;
    const char *x265Params = qv::FfmpegEncoderSetup {}.x265Params;
    // The most of the 40 ms interval ours may take paced, and ours/ffmpeg back to back and (CPU per
    // picture) paced; none for a road that only compares settings not in use.
    std::optional<double> pacedTarget;
    std::optional<double> ratioTarget;
    std::optional<double> pacedRatioTarget;
};

QSize encodedSize(const ShareRoad &road, QSize display);
QStringList ffmpegEncoderOptions(const ShareRoad &road, QSize size);

// Milliseconds per picture, in all and by step.
struct ShareTiming {
    double total = 0;
    double grab = 0;
    double governor = 0;
    double conversion = 0; // the LiveKit road: the room library's video source, before its encoder
    double encode = 0;
    double setup = 0; // opening the encoder before the first picture and closing it after the last
    // The CPU over every thread of the process but the moving desktop's, opening and closing the
    // encoder included; absent without that desktop to leave out.
    std::optional<double> cpu;
};

// Per picture: the grab of `filter` (scaled to the encoded size and converted to 4:2:0 as it is
// read, as the capture streams of both roads do), sample and gate (H.265), the room library's
// video source handing the picture to libwebrtc (LiveKit road), encode; paced at 25 fps as in
// a share (the pacing not counted), or back to back as ffmpeg runs. `desktop` is the moving
// desktop when it is the only other work in this process, so that the CPU it uses can be left
// out; null leaves the CPU uncounted. Absent, with the reason on standard error, when a step fails.
std::optional<ShareTiming> runShareRoad(const ShareRoad &road, qv::capture::ScreenCapturer &screen,
                                        const qv::capture::ContentFilter &filter, const MovingDesktop *desktop,
                                        int frames, bool paced);

// Prints the road's ffmpeg options, then ours paced and back to back against ffmpeg grabbing
// `display` (of `displaySize`) back to back and paced, and with a `desktop` (as above) both
// sides' CPU per picture paced. The four runs take turns `rounds` times, or `ratioRounds` for a
// road with a target on a ratio, and every figure is each side's mean over them. False when a run
// failed.
bool reportShareRoad(const ShareRoad &road, qv::capture::ScreenCapturer &screen,
                     const qv::capture::ContentFilter &filter, const MovingDesktop *desktop, const QString &ffmpeg,
                     const QString &display, QSize displaySize, int frames, int rounds = 1, int ratioRounds = 0);

} // namespace bench
