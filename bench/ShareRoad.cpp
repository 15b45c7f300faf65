#include "bench/ShareRoad.h"

#include "bench/BenchmarkTimes.h"
#include "bench/DesktopBench.h"
#include "bench/Figure.h"
#include "bench/RegistryEncoderOptions.h"
#include "livekit/network/codec/FrameBufferBridge.h"
#include "platform/codec/EncoderSelector.h"
#include "sdk/ScreenShare/AdaptiveFrameRate.h"
#include "sdk/ScreenShare/H265ScreenShareService.h"

#include <QElapsedTimer>

#include <cstdio>
#include <thread>

namespace bench {

namespace {

constexpr int kH264Bitrate = 3'000'000;

int bitrate(const ShareRoad &road, QSize size)
{
    return road.h265 ? H265ScreenShareService::averageBitRate(size.width(), size.height(), kShareFrameRate)
                     : kH264Bitrate;
}

qv::FfmpegEncoderSetup x265Setup(const ShareRoad &road)
{
    return {"libx265", "ultrafast", false, false, road.x265Params};
}

qv::VideoEncoderConfig encoderConfig(const ShareRoad &road, QSize size)
{
    qv::VideoEncoderConfig config;
    config.codec = road.h265 ? qv::VideoCodec::H265 : qv::VideoCodec::H264;
    config.width = size.width();
    config.height = size.height();
    config.frameRate = kShareFrameRate;
    config.bitrateBps = bitrate(road, size);
    if (road.h265)
        config.keyframeInterval = 2 * kShareFrameRate;
    return config;
}

} // namespace

QSize encodedSize(const ShareRoad &road, QSize display)
{
    if (!road.h265)
        return display; // the room library publishes the display's own size
    return H265ScreenShareService::fitSize(QSizeF(display), QSizeF(road.box)).toSize();
}

QStringList ffmpegEncoderOptions(const ShareRoad &road, QSize size)
{
    if (road.h265)
        return bench::registryEncoderOptions(QStringLiteral("libx265"), bitrate(road, size), 2 * kShareFrameRate,
                                             qv::x265Parameters(x265Setup(road), encoderConfig(road, size)));
    return bench::registryEncoderOptions(QStringLiteral("libx264"), bitrate(road, size), 3000);
}

std::optional<ShareTiming> runShareRoad(const ShareRoad &road, qv::capture::ScreenCapturer &screen,
                                        const qv::capture::ContentFilter &filter, const MovingDesktop *desktop,
                                        int frames, bool paced)
{
    const QSize size = encodedSize(road, filter.area.size());
    const qv::VideoEncoderConfig config = encoderConfig(road, size);
    const auto cpuSeconds = [desktop] { return processCpuSeconds() - desktop->cpuSeconds(); };
    const double cpuAtStart = desktop ? cpuSeconds() : 0;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<qv::VideoEncoderBackend> encoder;
    if (road.h265) {
        auto opened = qv::FfmpegVideoEncoder::create(x265Setup(road), config);
        if (!opened) {
            std::fprintf(stderr, "%s\n", qPrintable(opened.error().message));
            return std::nullopt;
        }
        encoder = std::move(opened).value();
    } else {
        auto opened = qv::EncoderSelector::open(config);
        if (!opened) {
            std::fprintf(stderr, "%s\n", qPrintable(opened.error().message));
            return std::nullopt;
        }
        encoder = std::move(opened).value();
    }
    AdaptiveFrameRate governor(qv::SystemClock::shared(), 5, kShareFrameRate);

    ShareTiming timing;
    timing.setup = double(clock.nsecsElapsed()) / 1e6 / frames;
    clock.restart();
    for (int i = 0; i < frames; ++i) {
        if (const double earlyMs = i * kShareIntervalMs - double(clock.nsecsElapsed()) / 1e6; paced && earlyMs > 0)
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(earlyMs));
        const qint64 start = clock.nsecsElapsed();
        auto grabbed = screen.grabI420(filter, size, true);
        if (!grabbed) {
            std::fprintf(stderr, "%s\n", qPrintable(grabbed.error().message));
            return std::nullopt;
        }
        qv::VideoFrame frame = std::move(grabbed).value();
        const qint64 grabbedAt = clock.nsecsElapsed();
        if (road.h265) {
            governor.sampleRaw(frame.plane(0).data(), frame.width(), frame.height(), frame.stride(0), 1);
            governor.shouldEmit(); // every picture is encoded: the desktop moves all the time
        }
        const std::int64_t timestampUs = std::int64_t(i) * 1'000'000 / kShareFrameRate;
        frame.setTimestampUs(timestampUs);
        const qint64 sampledAt = clock.nsecsElapsed();
        if (!road.h265) {
            // The room library's video source hands libwebrtc the I420 picture, which its encoder
            // takes as it is.
            frame = livekit::network::fromWebrtcBuffer(livekit::network::toWebrtcBuffer(frame), timestampUs);
        }
        const qint64 convertedAt = clock.nsecsElapsed();
        if (auto encoded = encoder->encode(frame); !encoded) {
            std::fprintf(stderr, "%s\n", qPrintable(encoded.error().message));
            return std::nullopt;
        }
        const qint64 end = clock.nsecsElapsed();
        timing.total += double(end - start) / 1e6 / frames;
        timing.grab += double(grabbedAt - start) / 1e6 / frames;
        timing.governor += double(sampledAt - grabbedAt) / 1e6 / frames;
        timing.conversion += double(convertedAt - sampledAt) / 1e6 / frames;
        timing.encode += double(end - convertedAt) / 1e6 / frames;
    }
    const qint64 closing = clock.nsecsElapsed();
    encoder.reset();
    timing.setup += double(clock.nsecsElapsed() - closing) / 1e6 / frames;
    if (desktop)
        timing.cpu = (cpuSeconds() - cpuAtStart) * 1000.0 / frames;
    return timing;
}

bool reportShareRoad(const ShareRoad &road, qv::capture::ScreenCapturer &screen,
                     const qv::capture::ContentFilter &filter, const MovingDesktop *desktop, const QString &ffmpeg,
                     const QString &display, QSize displaySize, int frames, int rounds, int pacedCpuRounds)
{
    const QSize size = encodedSize(road, filter.area.size());
    const QStringList encoderOptions = ffmpegEncoderOptions(road, size);
    std::printf("\n%s: %dx%d\n  ffmpeg options: %s\n", qPrintable(road.label), size.width(), size.height(),
                qPrintable(encoderOptions.join(QLatin1Char(' '))));
    // ffmpeg grabbing as fast as it can, stamped at 25 fps for the rate control: its whole loop
    // per picture. Paced, grabbing at 25 fps as a share does: its encoder calls alone per picture,
    // and its CPU per picture.
    std::optional<ShareTiming> ours, unpaced;
    std::optional<double> theirs, theirsPaced, oursPacedEncode;
    const auto keepLeast = [](std::optional<double> &least, std::optional<double> value) {
        if (value)
            least = std::min(least.value_or(*value), *value);
    };
    const auto keepFaster = [](auto &best, const auto &run, auto total) {
        if (run && (!best || total(*run) < total(*best)))
            best = run;
        return bool(run);
    };
    const auto timingTotal = [](const ShareTiming &timing) { return timing.total; };
    // ffmpeg's rtime counts opening and closing its encoder; so does ours back to back.
    const auto wholeRun = [](const ShareTiming &timing) { return timing.total + timing.setup; };
    // The CPU a picture costs is what a share pays on every picture, so it is each side's mean over
    // every paced round, not its luckiest one; the rounds' own ratios show the spread.
    double oursCpuSum = 0, theirsCpuSum = 0, leastRoundRatio = 0, mostRoundRatio = 0;
    int cpuRounds = 0;
    const int pacedRounds = desktop && road.pacedRatioTarget ? std::max(rounds, pacedCpuRounds) : rounds;
    for (int round = 0; round < pacedRounds; ++round) {
        // Past `rounds`, only the paced pair runs, for its CPU.
        const bool timed = round < rounds;
        std::optional<double> oursCpu, theirsCpu;
        // The two paced runs side by side, taking turns at going first, and so the two back to back.
        const auto oursPaced = [&] {
            const auto run = runShareRoad(road, screen, filter, desktop, frames, true);
            if (run) {
                oursCpu = run->cpu;
                if (timed)
                    keepLeast(oursPacedEncode, run->conversion + run->encode);
            }
            return timed ? keepFaster(ours, run, timingTotal) : bool(run);
        };
        const auto theirsPacedRun = [&] {
            const auto run =
                ffmpegX11Grab(ffmpeg, display, displaySize, size, kShareFrameRate, frames, encoderOptions, true);
            if (run) {
                theirsCpu = run->cpuMs;
                if (timed)
                    keepLeast(theirsPaced, run->ms);
            }
            return bool(run);
        };
        const auto backToBack = [&] {
            if (!timed)
                return true;
            const auto oursRun = [&] {
                return keepFaster(unpaced, runShareRoad(road, screen, filter, desktop, frames, false), wholeRun);
            };
            const auto theirsRun = [&] {
                const auto run =
                    ffmpegX11GrabMs(ffmpeg, display, displaySize, size, kShareFrameRate, frames, encoderOptions, false);
                keepLeast(theirs, run);
                return bool(run);
            };
            return round % 2 == 0 ? oursRun() && theirsRun() : theirsRun() && oursRun();
        };
        const bool ran = round % 2 == 0 ? oursPaced() && theirsPacedRun() && backToBack()
                                        : backToBack() && theirsPacedRun() && oursPaced();
        if (!ran)
            return false;
        if (oursCpu && theirsCpu && *theirsCpu > 0) {
            const double ratio = *oursCpu / *theirsCpu;
            leastRoundRatio = cpuRounds == 0 ? ratio : std::min(leastRoundRatio, ratio);
            mostRoundRatio = std::max(mostRoundRatio, ratio);
            oursCpuSum += *oursCpu;
            theirsCpuSum += *theirsCpu;
            ++cpuRounds;
        }
    }
    const auto target = [](std::optional<double> value) {
        return value ? QString::asprintf(" (target <= %g)", *value) : QString();
    };
    if (road.h265)
        std::printf("  ours paced at 25 fps %.1f ms per picture (grab and conversion %.1f, governor %.1f, encode "
                    "%.1f), %.2f of the 40 ms interval%s\n",
                    ours->total, ours->grab, ours->governor, ours->encode, ours->total / kShareIntervalMs,
                    qPrintable(target(road.pacedTarget)));
    else
        std::printf("  ours paced at 25 fps %.1f ms per picture (grab and conversion %.1f, video source %.1f, encode "
                    "%.1f), %.2f of the 40 ms interval%s\n",
                    ours->total, ours->grab, ours->conversion, ours->encode, ours->total / kShareIntervalMs,
                    qPrintable(target(road.pacedTarget)));
    const double ourRun = wholeRun(*unpaced);
    std::printf("  ours back to back %.1f ms per picture (grab and conversion %.1f, encode %.1f, opening and closing "
                "the encoder %.1f); ffmpeg -f x11grab (back to back) %.1f ms per picture\n",
                ourRun, unpaced->grab, unpaced->encode, unpaced->setup, *theirs);
    std::printf("  ours/ffmpeg back to back %.3f%s; paced ours/ffmpeg back to back %.3f\n", ourRun / *theirs,
                qPrintable(target(road.ratioTarget)), ours->total / *theirs);
    std::printf("  both paced at 25 fps: ffmpeg's encoder calls %.1f ms per picture; our video source and encode / "
                "that %.3f\n",
                *theirsPaced, *oursPacedEncode / *theirsPaced);
    const double oursPacedCpu = cpuRounds ? oursCpuSum / cpuRounds : 0;
    const double theirsPacedCpu = cpuRounds ? theirsCpuSum / cpuRounds : 0;
    if (cpuRounds)
        std::printf("  both paced at 25 fps, CPU per picture over all threads (grab, conversion, encode, opening and "
                    "closing the encoder), the mean of %d rounds: ours %.1f ms, ffmpeg %.1f ms; ours/ffmpeg %.3f%s "
                    "(single rounds %.3f to %.3f)\n",
                    cpuRounds, oursPacedCpu, theirsPacedCpu, oursPacedCpu / theirsPacedCpu,
                    qPrintable(target(road.pacedRatioTarget)), leastRoundRatio, mostRoundRatio);
    using bench::FigureKind;
    const std::string name = road.label.toStdString();
    bench::printFigure(name + ": paced / 40 ms", ours->total, kShareIntervalMs, road.pacedTarget, FigureKind::absolute);
    bench::printFigure(name + ": back to back ours/ffmpeg", ourRun, *theirs, road.ratioTarget, FigureKind::ratio);
    bench::printFigure(name + ": both paced, conversion and encode ours/ffmpeg", *oursPacedEncode, *theirsPaced,
                       std::nullopt, FigureKind::ratio);
    if (cpuRounds)
        bench::printFigure(name + ": both paced, CPU per picture ours/ffmpeg", oursPacedCpu, theirsPacedCpu,
                           road.pacedRatioTarget, FigureKind::ratio);
    return true;
}

} // namespace bench
