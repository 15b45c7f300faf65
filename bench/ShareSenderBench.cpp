// Both screen-share roads on a moving 1920x1080 Xvfb desktop at 25 fps, per picture: the H.265
// sender (capture, governor, conversion, encode) and the LiveKit road (the same capture into the
// room library's H.264 encoder at 3 Mbit/s), each as a share of the 40 ms frame interval and as a
// ratio to `ffmpeg -f x11grab` with the same encoder and options on the same display.

#include "bench/DesktopBench.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "platform/codec/EncoderSelector.h"
#include "platform/codec/FfmpegVideoEncoder.h"
#include "sdk/ScreenShare/AdaptiveFrameRate.h"
#include "sdk/ScreenShare/H265ScreenShareService.h"
#include "tests/fixtures/XDisplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kFrameRate = 25;
constexpr double kIntervalMs = 1000.0 / kFrameRate;
constexpr int kH264Bitrate = 3'000'000;

struct Options {
    int frames = 100;
    QString ffmpeg = QStringLiteral("ffmpeg");
};

// A road: what encodes the pictures and how ffmpeg is told to do the same.
struct Road {
    QString label;
    QSize box;
    bool h265 = true;
    const char *x265Params = qv::FfmpegEncoderSetup {}.x265Params;
};

QSize encodedSize(const Road &road, QSize display)
{
    if (!road.h265)
        return display; // the room library publishes the display's own size
    return H265ScreenShareService::fitSize(QSizeF(display), QSizeF(road.box)).toSize();
}

int bitrate(const Road &road, QSize size)
{
    return road.h265 ? H265ScreenShareService::averageBitRate(size.width(), size.height(), kFrameRate) : kH264Bitrate;
}

QStringList ffmpegEncoderOptions(const Road &road, QSize size)
{
    const QString rate = QString::number(bitrate(road, size));
    QStringList options {QStringLiteral("-bf"),         QStringLiteral("0"),
                         QStringLiteral("-b:v"),        rate,
                         QStringLiteral("-maxrate"),    rate,
                         QStringLiteral("-bufsize"),    rate,
                         QStringLiteral("-tune"),       QStringLiteral("zerolatency"),
                         QStringLiteral("-forced-idr"), QStringLiteral("1"),
                         QStringLiteral("-threads"),    QString::number(qv::encoderThreadCount())};
    if (road.h265)
        options << QStringLiteral("-c:v") << QStringLiteral("libx265") << QStringLiteral("-g")
                << QString::number(2 * kFrameRate) << QStringLiteral("-preset") << QStringLiteral("ultrafast")
                << QStringLiteral("-x265-params") << QStringLiteral("log-level=error:") + road.x265Params;
    else
        options << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-g") << QStringLiteral("3000")
                << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-profile:v")
                << QStringLiteral("baseline");
    return options;
}

// Ours: per picture, grab (scaled to the encoded size), sample and gate (H.265), convert and
// encode; paced at 25 fps, the pacing not counted. Milliseconds per picture.
std::optional<double> runOurs(const Road &road, qv::capture::ScreenCapturer &screen, QRect display, int frames)
{
    const QSize size = encodedSize(road, display.size());
    qv::VideoEncoderConfig config;
    config.width = size.width();
    config.height = size.height();
    config.frameRate = kFrameRate;
    config.bitrateBps = bitrate(road, size);
    std::unique_ptr<qv::VideoEncoderBackend> encoder;
    if (road.h265) {
        config.codec = qv::VideoCodec::H265;
        config.keyframeInterval = 2 * kFrameRate;
        qv::FfmpegEncoderSetup setup {"libx265", "ultrafast", false, false, road.x265Params};
        auto opened = qv::FfmpegVideoEncoder::create(setup, config);
        if (!opened) {
            std::fprintf(stderr, "%s\n", qPrintable(opened.error().message));
            return std::nullopt;
        }
        encoder = std::move(opened).value();
    } else {
        config.codec = qv::VideoCodec::H264;
        auto opened = qv::EncoderSelector::open(config);
        if (!opened) {
            std::fprintf(stderr, "%s\n", qPrintable(opened.error().message));
            return std::nullopt;
        }
        encoder = std::move(opened).value();
    }
    AdaptiveFrameRate governor(qv::SystemClock::shared(), 5, kFrameRate);
    qv::capture::ContentFilter filter;
    filter.area = display;

    double busyMs = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < frames; ++i) {
        const double dueMs = i * kIntervalMs;
        while (double(clock.nsecsElapsed()) / 1e6 < dueMs)
            std::this_thread::sleep_for(1ms);
        const qint64 start = clock.nsecsElapsed();
        auto grabbed = screen.grab(filter, size, true);
        if (!grabbed) {
            std::fprintf(stderr, "%s\n", qPrintable(grabbed.error().message));
            return std::nullopt;
        }
        qv::VideoFrame frame = std::move(grabbed).value();
        if (road.h265) {
            governor.sampleRaw(frame.plane(0).data(), frame.width(), frame.height(), frame.stride(0), 4);
            governor.shouldEmit(); // every picture is encoded: the desktop moves all the time
        }
        frame.setTimestampUs(std::int64_t(i) * 1'000'000 / kFrameRate);
        if (auto encoded = encoder->encode(frame); !encoded) {
            std::fprintf(stderr, "%s\n", qPrintable(encoded.error().message));
            return std::nullopt;
        }
        busyMs += double(clock.nsecsElapsed() - start) / 1e6;
    }
    return busyMs / frames;
}

// ffmpeg grabbing as fast as it can (not paced), stamped at 25 fps for the rate control.
std::optional<double> runFfmpeg(const Road &road, const Options &options, const QString &display, QSize displaySize,
                                int frames)
{
    const QSize size = encodedSize(road, displaySize);
    return bench::ffmpegX11GrabMs(options.ffmpeg, display, displaySize, size, kFrameRate, frames,
                                  ffmpegEncoderOptions(road, size));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    Options options;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--frames"))
            options.frames = std::max(10, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--ffmpeg"))
            options.ffmpeg = arguments[i + 1];
    }

    qv::test::XDisplay display(QSize(1920, 1080));
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    bench::MovingDesktop moving(display.name());
    auto opened = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().message));
        return 1;
    }
    const auto screen = std::move(opened).value();
    const auto content = screen->content();
    if (!content || content->displays.empty()) {
        std::fprintf(stderr, "no display listed\n");
        return 1;
    }
    const QRect frame = content->displays.front().frame;

    const Road roads[] = {
        {QStringLiteral("H.265 sender, 1 frame thread (the setting in use)"), QSize(1920, 1080), true,
         "frame-threads=1"},
        {QStringLiteral("H.265 sender, 1 frame thread, 4 slices"), QSize(1920, 1080), true, "frame-threads=1:slices=4"},
        {QStringLiteral("H.265 sender, 2 frame threads, 16-pixel CTUs"), QSize(1920, 1080), true,
         "frame-threads=2:ctu=16"},
        {QStringLiteral("H.265 sender, 1536x864 box"), QSize(1536, 864), true},
        {QStringLiteral("H.265 sender, 2560x1440 box"), QSize(2560, 1440), true},
        {QStringLiteral("LiveKit road, H.264 3 Mbit/s"), QSize(), false, nullptr},
    };
    std::printf("%d pictures of a moving %dx%d desktop at %d fps, %u threads\n", options.frames, frame.width(),
                frame.height(), kFrameRate, std::thread::hardware_concurrency());
    for (const Road &road : roads) {
        const QSize size = encodedSize(road, frame.size());
        std::printf("\n%s: %dx%d\n  ffmpeg options: %s\n", qPrintable(road.label), size.width(), size.height(),
                    qPrintable(ffmpegEncoderOptions(road, size).join(QLatin1Char(' '))));
        const auto ours = runOurs(road, *screen, frame, options.frames);
        const auto theirs = runFfmpeg(road, options, display.name(), frame.size(), options.frames);
        if (!ours || !theirs)
            return 1;
        std::printf("  ours %.1f ms per picture, %.2f of the 40 ms interval (target <= 0.4)\n", *ours,
                    *ours / kIntervalMs);
        std::printf("  ffmpeg -f x11grab %.1f ms per picture; ours/ffmpeg %.3f (target <= 1.1)\n", *theirs,
                    *ours / *theirs);
    }
    return 0;
}
