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
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kFrameRate = 25;
constexpr double kIntervalMs = 1000.0 / kFrameRate;
constexpr int kH264Bitrate = 3'000'000;

struct Options {
    int frames = 100;
    QString ffmpeg = QStringLiteral("ffmpeg");
    QByteArray x265Params; // one more road at the 1920x1080 box with these libx265 settings
    bool only = false;     // that road alone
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

// Milliseconds per picture, in all and by step.
struct Timing {
    double total = 0;
    double grab = 0;
    double governor = 0;
    double encode = 0; // the conversion to 4:2:0 and the encoder
};

// Ours: per picture, grab (scaled to the encoded size), sample and gate (H.265), convert and
// encode; paced at 25 fps as in a share (the pacing not counted), or back to back as ffmpeg runs.
std::optional<Timing> runOurs(const Road &road, qv::capture::ScreenCapturer &screen, QRect display, int frames,
                              bool paced)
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

    Timing timing;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < frames; ++i) {
        const double dueMs = i * kIntervalMs;
        while (paced && double(clock.nsecsElapsed()) / 1e6 < dueMs)
            std::this_thread::sleep_for(1ms);
        const qint64 start = clock.nsecsElapsed();
        auto grabbed = screen.grab(filter, size, true);
        if (!grabbed) {
            std::fprintf(stderr, "%s\n", qPrintable(grabbed.error().message));
            return std::nullopt;
        }
        qv::VideoFrame frame = std::move(grabbed).value();
        const qint64 grabbedAt = clock.nsecsElapsed();
        if (road.h265) {
            governor.sampleRaw(frame.plane(0).data(), frame.width(), frame.height(), frame.stride(0), 4);
            governor.shouldEmit(); // every picture is encoded: the desktop moves all the time
        }
        frame.setTimestampUs(std::int64_t(i) * 1'000'000 / kFrameRate);
        const qint64 sampledAt = clock.nsecsElapsed();
        if (auto encoded = encoder->encode(frame); !encoded) {
            std::fprintf(stderr, "%s\n", qPrintable(encoded.error().message));
            return std::nullopt;
        }
        const qint64 end = clock.nsecsElapsed();
        timing.total += double(end - start) / 1e6 / frames;
        timing.grab += double(grabbedAt - start) / 1e6 / frames;
        timing.governor += double(sampledAt - grabbedAt) / 1e6 / frames;
        timing.encode += double(end - sampledAt) / 1e6 / frames;
    }
    return timing;
}

// ffmpeg grabbing as fast as it can, stamped at 25 fps for the rate control: its whole loop per
// picture. Paced, grabbing at 25 fps as a share does: its encoder calls alone per picture (from
// -benchmark_all, which times those but not the grab or the conversion).
std::optional<double> runFfmpeg(const Road &road, const Options &options, const QString &display, QSize displaySize,
                                int frames, bool paced)
{
    const QSize size = encodedSize(road, displaySize);
    return bench::ffmpegX11GrabMs(options.ffmpeg, display, displaySize, size, kFrameRate, frames,
                                  ffmpegEncoderOptions(road, size), paced);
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
        else if (arguments[i] == QLatin1String("--x265-params") ||
                 arguments[i] == QLatin1String("--only-x265-params")) {
            options.x265Params = arguments[i + 1].toUtf8();
            options.only = arguments[i] == QLatin1String("--only-x265-params");
        }
    }

    qv::test::XDisplay display(QSize(1920, 1080));
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    bench::MovingDesktop moving(display.name(), std::chrono::milliseconds(5));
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

    std::vector<Road> roads = {
        {QStringLiteral("H.265 sender, 1 frame thread (the setting in use)"), QSize(1920, 1080), true,
         "frame-threads=1"},
        {QStringLiteral("H.265 sender, 1 frame thread, 4 slices, one picture of delay"), QSize(1920, 1080), true,
         "frame-threads=1:slices=4"},
        {QStringLiteral("H.265 sender, 2 frame threads, 16-pixel CTUs, one picture of delay"), QSize(1920, 1080), true,
         "frame-threads=2:ctu=16"},
        {QStringLiteral("H.265 sender, 1536x864 box"), QSize(1536, 864), true},
        {QStringLiteral("H.265 sender, 2560x1440 box"), QSize(2560, 1440), true},
        {QStringLiteral("LiveKit road, H.264 3 Mbit/s"), QSize(), false, nullptr},
    };
    if (options.only)
        roads.clear();
    if (!options.x265Params.isEmpty())
        roads.push_back({QStringLiteral("H.265 sender, ") + QString::fromUtf8(options.x265Params), QSize(1920, 1080),
                         true, options.x265Params.constData()});
    std::printf("%d pictures of a moving %dx%d desktop at %d fps, %u threads\n", options.frames, frame.width(),
                frame.height(), kFrameRate, std::thread::hardware_concurrency());
    for (const Road &road : roads) {
        const QSize size = encodedSize(road, frame.size());
        std::printf("\n%s: %dx%d\n  ffmpeg options: %s\n", qPrintable(road.label), size.width(), size.height(),
                    qPrintable(ffmpegEncoderOptions(road, size).join(QLatin1Char(' '))));
        const auto ours = runOurs(road, *screen, frame, options.frames, true);
        const auto unpaced = runOurs(road, *screen, frame, options.frames, false);
        const auto theirs = runFfmpeg(road, options, display.name(), frame.size(), options.frames, false);
        const auto theirsPaced = runFfmpeg(road, options, display.name(), frame.size(), options.frames, true);
        if (!ours || !unpaced || !theirs || !theirsPaced)
            return 1;
        std::printf("  ours paced at 25 fps %.1f ms per picture (grab %.1f, governor %.1f, conversion and encode "
                    "%.1f), %.2f of the 40 ms interval (target <= 0.4)\n",
                    ours->total, ours->grab, ours->governor, ours->encode, ours->total / kIntervalMs);
        std::printf("  ours back to back %.1f ms per picture; ffmpeg -f x11grab (back to back) %.1f ms per picture\n",
                    unpaced->total, *theirs);
        std::printf("  ours/ffmpeg back to back %.3f (target <= 1.1); paced ours/ffmpeg back to back %.3f\n",
                    unpaced->total / *theirs, ours->total / *theirs);
        std::printf("  both paced at 25 fps: ffmpeg's encoder calls %.1f ms per picture; our conversion and encode / "
                    "that %.3f\n",
                    *theirsPaced, ours->encode / *theirsPaced);
    }
    return 0;
}
