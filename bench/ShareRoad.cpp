/*
 * Times one way of sharing a screen, from grabbing the display to the encoded picture, and sets it
 * against ffmpeg's x11grab encoding the same display at the same size. The report alternates this
 * process's runs with ffmpeg's, paced and back to back, and keeps the results in four lists that
 * are paired by round. Means of those lists become the printed lines and the figures with their
 * targets. Both sides take their size, bit rate and libx265 parameters from the same small
 * helpers, so a change to one of those reaches both and the ratios stay comparable.
 */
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

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace bench {

namespace {

// Applies at every picture size, whereas the H.265 rate is worked out from the size and the frame
// rate.
constexpr int kH264Bitrate = 3'000'000;

// Feeds both our encoder's configuration and ffmpeg's option list, which keeps the two rate
// controls at one target.
int bitrate(const ShareRoad &road, QSize size)
{
    return road.h265 ? H265ScreenShareService::averageBitRate(size.width(), size.height(), kShareFrameRate)
                     : kH264Bitrate;
}

// Used to open our encoder and also to derive the parameter string given to ffmpeg, so both run
// libx265 with the same settings.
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
    // Two seconds of pictures between keyframes, the same figure ffmpegEncoderOptions hands to
    // ffmpeg. For H.264 the field keeps the configuration's default.
    if (road.h265)
        config.keyframeInterval = 2 * kShareFrameRate;
    return config;
}

// Averages whatever number the callable takes from a run. An empty list gives 0 instead of a
// division by zero.
template <typename Run, typename Value> double mean(const std::vector<Run> &runs, Value value)
{
    double sum = 0;
    for (const Run &run : runs)
        sum += value(run);
    return runs.empty() ? 0 : sum / double(runs.size());
}

ShareTiming meanTiming(const std::vector<ShareTiming> &runs)
{
    ShareTiming timing;
    timing.total = mean(runs, [](const ShareTiming &run) { return run.total; });
    timing.grab = mean(runs, [](const ShareTiming &run) { return run.grab; });
    timing.governor = mean(runs, [](const ShareTiming &run) { return run.governor; });
    timing.conversion = mean(runs, [](const ShareTiming &run) { return run.conversion; });
    timing.encode = mean(runs, [](const ShareTiming &run) { return run.encode; });
    timing.setup = mean(runs, [](const ShareTiming &run) { return run.setup; });
    // The first run decides for all of them: runs in one report share the same desktop pointer, so
    // either every run carries a CPU time or none does.
    if (!runs.empty() && runs.front().cpu)
        timing.cpu = mean(runs, [](const ShareTiming &run) { return run.cpu.value_or(0); });
    return timing;
}

// The least and the most of the rounds' own ratios, ours over ffmpeg's in the same round.
struct RoundRatios {
    double least = 0;
    double most = 0;
};

// Pairs the lists by index, so entry i of both must come from the same round; entries beyond the
// shorter list are ignored and empty lists give 0 and 0. For example, ours of 30 and 33 ms against
// 40 and 30 ms give 0.75 and 1.1, while the ratio of the means is 31.5 / 35 = 0.9, which lies
// between them.
template <typename Ours, typename Theirs, typename OurValue, typename TheirValue>
RoundRatios roundRatios(const std::vector<Ours> &ours, const std::vector<Theirs> &theirs, OurValue ourValue,
                        TheirValue theirValue)
{
    RoundRatios ratios;
    for (std::size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
        const double ratio = ourValue(ours[i]) / theirValue(theirs[i]);
        // The first round sets both ends. Starting from the initial 0 would leave the least at 0
        // for good, as no positive ratio is below it.
        ratios.least = i == 0 ? ratio : std::min(ratios.least, ratio);
        ratios.most = i == 0 ? ratio : std::max(ratios.most, ratio);
    }
    return ratios;
}

} // namespace

QSize encodedSize(const ShareRoad &road, QSize display)
{
    if (!road.h265)
        return display; // the room library publishes the display's own size
    return H265ScreenShareService::fitSize(QSizeF(display), QSizeF(road.box)).toSize();
}

// The size has to be the one encodedSize gives, since the H.265 bit rate and parameters depend on
// it.
QStringList ffmpegEncoderOptions(const ShareRoad &road, QSize size)
{
    if (road.h265)
        return bench::registryEncoderOptions(QStringLiteral("libx265"), bitrate(road, size), 2 * kShareFrameRate,
                                             qv::x265Parameters(x265Setup(road), encoderConfig(road, size)));
    return bench::registryEncoderOptions(QStringLiteral("libx264"), bitrate(road, size), 3000);
}

// Runs the share's steps on one thread, picture after picture, and returns milliseconds per
// picture. Every sum is divided by the number of frames, which must therefore be above zero. The
// first step that fails prints its message and ends the run without a result, so a partial timing
// never reaches the means.
std::optional<ShareTiming> runShareRoad(const ShareRoad &road, qv::capture::ScreenCapturer &screen,
                                        const qv::capture::ContentFilter &filter, const MovingDesktop *desktop,
                                        int frames, bool paced)
{
    const QSize size = encodedSize(road, filter.area.size());
    const qv::VideoEncoderConfig config = encoderConfig(road, size);
    // Takes the moving desktop's own CPU time off the process's, leaving the share's work. It
    // reads through the pointer, so it may be called only when there is a desktop.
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
    // Opening is spread over the pictures: 100 ms over 50 pictures adds 2 ms to each. Closing the
    // encoder is added to the same field after the loop.
    timing.setup = double(clock.nsecsElapsed()) / 1e6 / frames;
    // Picture 0 is due at zero on this clock, so the time spent opening the encoder must not count
    // towards the pacing.
    clock.restart();
    for (int i = 0; i < frames; ++i) {
        // Due times are counted from the start of the loop and not from the previous picture, so
        // small delays don't add up. Picture 3 is due at 3 * 40 = 120 ms: reached at 95 ms it
        // waits 25 ms, reached at 130 ms it starts at once. The wait ends before the picture's own
        // timing begins.
        if (const double earlyMs = i * kShareIntervalMs - double(clock.nsecsElapsed()) / 1e6; paced && earlyMs > 0)
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(earlyMs));
        const qint64 start = clock.nsecsElapsed();
        // Asks for I420 at the encoded size, so scaling and colour conversion are counted as grab
        // time.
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
        // Derived from the picture's index and not from the clock, so the encoder's rate control
        // sees 25 fps even when the run goes back to back. Picture 3 is stamped 120,000
        // microseconds in both cases.
        const std::int64_t timestampUs = std::int64_t(i) * 1'000'000 / kShareFrameRate;
        frame.setTimestampUs(timestampUs);
        const qint64 sampledAt = clock.nsecsElapsed();
        if (!road.h265) {
            // The room library's video source hands libwebrtc the I420 picture, which its encoder
            // takes as it is.
            frame = livekit::network::fromWebrtcBuffer(livekit::network::toWebrtcBuffer(frame), timestampUs);
        }
        const qint64 convertedAt = clock.nsecsElapsed();
        // Only success matters here; the encoded data is dropped.
        if (auto encoded = encoder->encode(frame); !encoded) {
            std::fprintf(stderr, "%s\n", qPrintable(encoded.error().message));
            return std::nullopt;
        }
        const qint64 end = clock.nsecsElapsed();
        // The four steps below share their end points, so together they make up this total. On
        // H.265 the conversion is next to nothing, and on H.264 the governor is.
        timing.total += double(end - start) / 1e6 / frames;
        timing.grab += double(grabbedAt - start) / 1e6 / frames;
        timing.governor += double(sampledAt - grabbedAt) / 1e6 / frames;
        timing.conversion += double(convertedAt - sampledAt) / 1e6 / frames;
        timing.encode += double(end - convertedAt) / 1e6 / frames;
    }
    const qint64 closing = clock.nsecsElapsed();
    // Destroyed here and not at the end of the function, so that closing the encoder falls inside
    // both the setup time and the CPU time read below.
    encoder.reset();
    timing.setup += double(clock.nsecsElapsed() - closing) / 1e6 / frames;
    // CPU time covers opening, every picture and closing: 1.5 s over 100 pictures is 15 ms each.
    // Several busy threads can push it above the elapsed time.
    if (desktop)
        timing.cpu = (cpuSeconds() - cpuAtStart) * 1000.0 / frames;
    return timing;
}

// The result says whether every run completed, not whether a target was met; targets are only
// printed and passed on with the figures.
bool reportShareRoad(const ShareRoad &road, qv::capture::ScreenCapturer &screen,
                     const qv::capture::ContentFilter &filter, const MovingDesktop *desktop, const QString &ffmpeg,
                     const QString &display, QSize displaySize, int frames, int rounds, int ratioRounds)
{
    const QSize size = encodedSize(road, filter.area.size());
    const QStringList encoderOptions = ffmpegEncoderOptions(road, size);
    // A ratio with a target gets at least ratioRounds rounds: 3 and 8 give 8, 10 and 8 give 10.
    // The paced ratio compares CPU time, which is measured only with a desktop, so without one its
    // target doesn't count.
    const bool gated = road.ratioTarget || (desktop && road.pacedRatioTarget);
    const int allRounds = gated ? std::max(rounds, ratioRounds) : rounds;
    std::printf("\n%s: %dx%d, %d rounds\n  ffmpeg options: %s\n", qPrintable(road.label), size.width(), size.height(),
                allRounds, qPrintable(encoderOptions.join(QLatin1Char(' '))));
    // ffmpeg grabbing as fast as it can, stamped at 25 fps for the rate control: its whole loop
    // per picture. Paced, grabbing at 25 fps as a share does: its encoder calls alone per picture,
    // and its CPU per picture.
    std::vector<ShareTiming> oursPaced, oursUnpaced;
    std::vector<FfmpegGrab> theirsPaced, theirsUnpaced;
    // Appends a finished run and reports whether there was one, which lets the four runs of a
    // round be chained.
    const auto keep = [](auto &runs, const auto &run) {
        if (run)
            runs.push_back(*run);
        return bool(run);
    };
    for (int round = 0; round < allRounds; ++round) {
        // The two paced runs side by side, taking turns at going first, and so the two back to back.
        const auto ourPacedRun = [&] {
            return keep(oursPaced, runShareRoad(road, screen, filter, desktop, frames, true));
        };
        const auto theirPacedRun = [&] {
            return keep(theirsPaced, ffmpegX11Grab(ffmpeg, display, displaySize, size, kShareFrameRate, frames,
                                                   encoderOptions, true));
        };
        const auto ourUnpacedRun = [&] {
            return keep(oursUnpaced, runShareRoad(road, screen, filter, desktop, frames, false));
        };
        const auto theirUnpacedRun = [&] {
            return keep(theirsUnpaced, ffmpegX11Grab(ffmpeg, display, displaySize, size, kShareFrameRate, frames,
                                                     encoderOptions, false));
        };
        // Odd rounds run the exact reverse of even ones. The chain stops at the first failure and
        // the report ends there, so the code below can rely on four lists of equal length.
        const bool ran = round % 2 == 0 ? ourPacedRun() && theirPacedRun() && ourUnpacedRun() && theirUnpacedRun()
                                        : theirUnpacedRun() && ourUnpacedRun() && theirPacedRun() && ourPacedRun();
        if (!ran)
            return false;
    }
    const ShareTiming ours = meanTiming(oursPaced);
    const ShareTiming unpaced = meanTiming(oursUnpaced);
    const auto grabMs = [](const FfmpegGrab &grab) { return grab.ms; };
    const double theirs = mean(theirsUnpaced, grabMs);
    // In paced runs ffmpeg's time covers its encoder calls alone, so it is compared with our
    // conversion and encode and not with our whole picture time.
    const double theirsPacedCalls = mean(theirsPaced, grabMs);
    const double theirsPacedCpu = mean(theirsPaced, [](const FfmpegGrab &grab) { return grab.cpuMs; });
    // ffmpeg's rtime counts opening and closing its encoder; so does ours back to back.
    const auto wholeRun = [](const ShareTiming &timing) { return timing.total + timing.setup; };
    const RoundRatios unpacedRatios = roundRatios(oursUnpaced, theirsUnpaced, wholeRun, grabMs);
    const auto target = [](std::optional<double> value) {
        return value ? QString::asprintf(" (target <= %g)", *value) : QString();
    };
    // The two lines differ in the middle step: H.265 has the governor, H.264 the video source
    // hand-over.
    if (road.h265)
        std::printf("  ours paced at 25 fps %.1f ms per picture (grab and conversion %.1f, governor %.1f, encode "
                    "%.1f), %.2f of the 40 ms interval%s\n",
                    ours.total, ours.grab, ours.governor, ours.encode, ours.total / kShareIntervalMs,
                    qPrintable(target(road.pacedTarget)));
    else
        std::printf("  ours paced at 25 fps %.1f ms per picture (grab and conversion %.1f, video source %.1f, encode "
                    "%.1f), %.2f of the 40 ms interval%s\n",
                    ours.total, ours.grab, ours.conversion, ours.encode, ours.total / kShareIntervalMs,
                    qPrintable(target(road.pacedTarget)));
    const double ourRun = wholeRun(unpaced);
    std::printf("  ours back to back %.1f ms per picture (grab and conversion %.1f, encode %.1f, opening and closing "
                "the encoder %.1f); ffmpeg -f x11grab (back to back) %.1f ms per picture\n",
                ourRun, unpaced.grab, unpaced.encode, unpaced.setup, theirs);
    std::printf("  ours/ffmpeg back to back %.3f%s (single rounds %.3f to %.3f); paced ours/ffmpeg back to back "
                "%.3f\n",
                ourRun / theirs, qPrintable(target(road.ratioTarget)), unpacedRatios.least, unpacedRatios.most,
                ours.total / theirs);
    std::printf("  both paced at 25 fps: ffmpeg's encoder calls %.1f ms per picture; our video source and encode / "
                "that %.3f\n",
                theirsPacedCalls, (ours.conversion + ours.encode) / theirsPacedCalls);
    // Present only when a desktop was passed in, as is the CPU column in the table by round and
    // the last figure.
    if (ours.cpu) {
        const RoundRatios cpuRatios = roundRatios(
            oursPaced, theirsPaced, [](const ShareTiming &timing) { return timing.cpu.value_or(0); },
            [](const FfmpegGrab &grab) { return grab.cpuMs; });
        std::printf("  both paced at 25 fps, CPU per picture over all threads (grab, conversion, encode, opening and "
                    "closing the encoder): ours %.1f ms, ffmpeg %.1f ms; ours/ffmpeg %.3f%s (single rounds %.3f to "
                    "%.3f)\n",
                    *ours.cpu, theirsPacedCpu, *ours.cpu / theirsPacedCpu, qPrintable(target(road.pacedRatioTarget)),
                    cpuRatios.least, cpuRatios.most);
    }
    std::printf("  by round: ours paced ms per picture, ours/ffmpeg back to back%s\n",
                ours.cpu ? ", ours/ffmpeg CPU per picture paced" : "");
    // One index serves all four lists, since each completed round added one entry to each.
    for (std::size_t i = 0; i < oursPaced.size(); ++i) {
        std::printf("    %2zu  %6.1f  %6.3f", i + 1, oursPaced[i].total,
                    wholeRun(oursUnpaced[i]) / theirsUnpaced[i].ms);
        if (ours.cpu)
            std::printf("  %6.3f", oursPaced[i].cpu.value_or(0) / theirsPaced[i].cpuMs);
        std::printf("\n");
    }
    using bench::FigureKind;
    const std::string name = road.label.toStdString();
    bench::printFigure(name + ": paced / 40 ms", ours.total, kShareIntervalMs, road.pacedTarget, FigureKind::absolute);
    bench::printFigure(name + ": back to back ours/ffmpeg", ourRun, theirs, road.ratioTarget, FigureKind::ratio);
    // Has no target: it is recorded for comparison only.
    bench::printFigure(name + ": both paced, conversion and encode ours/ffmpeg", ours.conversion + ours.encode,
                       theirsPacedCalls, std::nullopt, FigureKind::ratio);
    if (ours.cpu)
        bench::printFigure(name + ": both paced, CPU per picture ours/ffmpeg", *ours.cpu, theirsPacedCpu,
                           road.pacedRatioTarget, FigureKind::ratio);
    return true;
}

} // namespace bench
