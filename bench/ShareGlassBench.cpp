// Glass to glass of an H.265 share at 1920x1080 through the dev server's relay: a full-screen
// window on a private Xvfb draws frame stamps at 25 fps, one share service sends the display and a
// second one receives it into its view, which reads the stamps back. The same stamps also go
// through the ffmpeg command line (x11grab, libx265 with the sender's settings, piped into an
// ffmpeg HEVC decode) in the same run. Once per libx265 pipeline: one picture in and one out, and
// the one that holds a picture back. Ours is also timed step by step, picture by picture.

#include "bench/FfmpegGlass.h"
#include "bench/Figure.h"
#include "bench/FrameStamp.h"
#include "bench/Median.h"
#include "bench/ShareStepTimes.h"
#include "bench/StampWindow.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "platform/codec/FfmpegVideoEncoder.h"
#include "platform/codec/VideoDecoder.h"
#include "sdk/ScreenShare/H265ScreenShareService.h"
#include "sdk/ScreenShare/ShareReceiveView.h"
#include "sdk/ScreenShare/WsScreenShareTransport.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/sdk/ScreenShare/ShareSenderFixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
template <class T> using R = MeetingNativeApi::Result<T>;

constexpr QSize kScreen(1920, 1080);
constexpr int kFrameRate = 25;
constexpr double kTargetMs = 80;

struct Options {
    int seconds = 8; // a side and a round
    int warmupSeconds = 2;
    int rounds = 4;
    QString ffmpeg = QStringLiteral("ffmpeg");
    bool onlyInUse = false; // the sender's own pipeline alone
};

struct Pipeline {
    const char *label;
    const char *x265Params;
    bool inUse; // the sender's own setting, which the targets are for; the other one is for comparison
};

// Ours glass to glass at most this share of ffmpeg's, for the pipeline in use; the other one only
// has to be no slower. Its rounds' medians within this ratio of each other: nothing builds up.
constexpr double kInUseRatioTarget = 0.9;
constexpr double kRoundSpreadTarget = 1.3;

// The sender's libx265 with a pipeline's settings, and what it opens with at the screen's size.
qv::FfmpegEncoderSetup pipelineSetup(const Pipeline &pipeline)
{
    return {"libx265", "ultrafast", false, false, pipeline.x265Params};
}

qv::VideoEncoderConfig senderConfig()
{
    qv::VideoEncoderConfig config;
    config.codec = qv::VideoCodec::H265;
    config.width = kScreen.width();
    config.height = kScreen.height();
    config.frameRate = kFrameRate;
    config.keyframeInterval = 2 * kFrameRate;
    config.bitrateBps = H265ScreenShareService::averageBitRate(kScreen.width(), kScreen.height(), kFrameRate);
    return config;
}

using bench::median;

// The class the two share services meet in: the host's and a participant's seat.
struct Seats {
    MeetingNative::ClassJoinData host;
    MeetingNative::ClassJoinData participant;
};

// The class seats each account in its own place: the teacher shares, the student watches.
std::optional<Seats> joinClass(qv::test::DevServerSession &session)
{
    const auto seat = [&](const QString &token) {
        const auto join = qv::test::awaitCompletion<R<MeetingNative::ClassJoinData>>(
            [&](auto d) { session.api->joinClass(QStringLiteral("987654321"), QString(), token, d); });
        return join && join->ok() ? join->value() : MeetingNative::ClassJoinData {};
    };
    Seats seats {seat(session.login()), seat(session.login(qv::test::DevServerSession::kStudentPhone))};
    if (seats.host.roomToken.isEmpty() || seats.participant.roomToken.isEmpty())
        return std::nullopt;
    return seats;
}

// Ours: a sender and a receiver share service through the dev server's relay, each picture's steps
// timed on the way.
std::optional<std::vector<double>> runOurs(const Pipeline &pipeline, const Options &options, const QString &displayName,
                                           qv::test::DevServerSession &session, const Seats &seats)
{
    const auto &host = seats.host;
    const auto &participant = seats.participant;
    const QString &relay = session.relay;
    const qsizetype relayLogFrom = session.server.output().size();
    const auto steps = std::make_shared<bench::ShareStepTimes>();
    auto receiver = std::make_shared<H265ScreenShareService>();
    receiver->setStepStamps(steps);
    auto watcher = std::make_shared<qv::test::RecordingShareDelegate>();
    receiver->setDelegate(watcher);
    std::unique_ptr<Quorvane::ShareReceiveView> view(
        qobject_cast<Quorvane::ShareReceiveView *>(receiver->createReceiveView()));
    view->resize(kScreen);
    Quorvane::ScreenShareConfig watch(host.roomId, Quorvane::ScreenShareRole::receiver,
                                      Quorvane::WsScreenShareTransport::create(relay));
    watch.roomToken = participant.roomToken;
    receiver->start(watch);
    if (!qv::test::waitUntil([&] { return watcher->count(QStringLiteral("connect ") + host.roomId) == 1; })) {
        std::fprintf(stderr, "the receiver did not connect: %s\n", qPrintable(watcher->lines().join('\n')));
        return std::nullopt;
    }

    // The sender as the application makes it, with this pipeline's libx265 settings.
    const qv::FfmpegEncoderSetup setup = pipelineSetup(pipeline);
    const QByteArray display = displayName.toUtf8();
    auto sender = std::make_shared<H265ScreenShareService>(H265ScreenShareService::Platform {
        qv::SystemClock::shared(),
        qv::QtScheduler::shared(),
        [display] {
            auto platform = SCKScreenSource::Platform::live();
            platform.screen = qv::capture::X11ScreenCapturer::open(display).value();
            platform.sound = nullptr;
            return platform;
        },
        {qv::EncoderDescriptor {
            QStringLiteral("libx265"),
            qv::VideoCodec::H265,
            {},
            [setup] { return qv::FfmpegVideoEncoder::probe(setup); },
            [setup](const qv::VideoEncoderConfig &config) { return qv::FfmpegVideoEncoder::create(setup, config); }}}});
    sender->setStepStamps(steps);
    auto sharer = std::make_shared<qv::test::RecordingShareDelegate>();
    sender->setDelegate(sharer);
    Quorvane::ScreenShareConfig share(host.roomId, Quorvane::ScreenShareRole::sender,
                                      Quorvane::WsScreenShareTransport::create(relay));
    share.sessionId = QString::fromUtf8(pipeline.x265Params);
    share.roomToken = host.roomToken;
    share.width = kScreen.width();
    share.height = kScreen.height();
    // Equal bounds: every captured picture is encoded, 25 a second, as the stamps change.
    share.minFrameRate = kFrameRate;
    share.maxFrameRate = kFrameRate;
    share.shareAudio = false;
    sender->start(share);

    // The view is polled on the main thread, where the receiver hands it its pictures.
    std::vector<double> latencies;
    std::int64_t seen = 0;
    const std::int64_t startUs = bench::steadyUs();
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (view->picturesShown() == seen)
            return;
        const std::int64_t now = bench::steadyUs();
        seen = view->picturesShown();
        const auto stamp = FrameStamp::read(view->picture());
        if (!stamp)
            return;
        steps->shown(*stamp, now);
        if (now - startUs > std::int64_t(options.warmupSeconds) * 1'000'000 && view->picturesShown() > 1)
            latencies.push_back(double(now - std::int64_t(*stamp)) / 1000.0);
    });
    poll.start(1);
    qv::test::waitUntil([] { return false; }, std::chrono::seconds(options.seconds));
    poll.stop();
    sender->stop();
    receiver->stop();
    if (watcher->count(QStringLiteral("error")) || !sharer->lines().filter(QStringLiteral("error")).isEmpty())
        std::fprintf(stderr, "errors: %s %s\n", qPrintable(watcher->lines().join(' ')),
                     qPrintable(sharer->lines().join(' ')));
    std::printf("    ours: %lld pictures shown in %d s, %zu stamps read after the warm-up (%.1f a second), median %.1f "
                "ms\n",
                static_cast<long long>(seen), options.seconds, latencies.size(),
                double(latencies.size()) / (options.seconds - options.warmupSeconds), median(latencies));
    // The relay's last stamps are in its log once the receiver has its pictures.
    qv::test::waitUntil([] { return false; }, 200ms);
    steps->readRelay(session.server.output().mid(relayLogFrom));
    steps->print(startUs + std::int64_t(options.warmupSeconds) * 1'000'000);
    return latencies;
}

// The receiver's steps on the stamped desktop as the sender encodes it, milliseconds per picture:
// the decoder, and the picture made an image for the view.
struct ReceiverSteps {
    double decodeMs = 0;
    double imageMs = 0;
};

std::optional<ReceiverSteps> receiverSteps(const Pipeline &pipeline, const QString &displayName)
{
    auto screen = qv::capture::X11ScreenCapturer::open(displayName.toUtf8());
    if (!screen)
        return std::nullopt;
    auto encoder = qv::FfmpegVideoEncoder::create(pipelineSetup(pipeline), senderConfig());
    auto decoder = qv::VideoDecoder::create(qv::VideoCodec::H265);
    if (!encoder || !decoder)
        return std::nullopt;
    qv::capture::ContentFilter filter;
    filter.area = QRect(QPoint(0, 0), kScreen);
    ReceiverSteps total;
    int pictures = 0;
    for (int i = 0; i < 2 * kFrameRate; ++i) {
        auto grabbed = (*screen)->grab(filter, kScreen, true);
        if (!grabbed)
            return std::nullopt;
        qv::VideoFrame frame = std::move(grabbed).value();
        frame.setTimestampUs(std::int64_t(i) * 1'000'000 / kFrameRate);
        auto encoded = (*encoder)->encode(frame);
        if (!encoded)
            return std::nullopt;
        for (const qv::EncodedVideoFrame &unit : *encoded) {
            QElapsedTimer clock;
            clock.start();
            auto decoded = (*decoder)->decode(unit.data, unit.timestampUs);
            const double decodeMs = double(clock.nsecsElapsed()) / 1e6;
            if (!decoded || decoded->empty())
                continue;
            clock.restart();
            const QImage image = decoded->front().toImage();
            total.imageMs += double(clock.nsecsElapsed()) / 1e6;
            total.decodeMs += decodeMs;
            ++pictures;
        }
        std::this_thread::sleep_for(40ms);
    }
    if (!pictures)
        return std::nullopt;
    return ReceiverSteps {total.decodeMs / pictures, total.imageMs / pictures};
}

} // namespace

int main(int argc, char **argv)
{
    // The receiver's view stays off the shared display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Options options;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--only-in-use")) {
            options.onlyInUse = true;
            continue;
        }
        if (i + 1 == arguments.size())
            break;
        const QString &value = arguments[++i];
        if (arguments[i - 1] == QLatin1String("--seconds"))
            options.seconds = std::max(options.warmupSeconds + 3, value.toInt());
        else if (arguments[i - 1] == QLatin1String("--rounds"))
            options.rounds = std::max(1, value.toInt());
        else if (arguments[i - 1] == QLatin1String("--ffmpeg"))
            options.ffmpeg = value;
    }

    qv::test::XDisplay display(kScreen);
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    // Scattered: each round sees its pictures at every age up to a frame interval, not at one age
    // the two captures' phase to the window happened to give it.
    bench::StampWindow stamps(display.name(), kScreen, kFrameRate, bench::StampWindow::Phase::scattered);
    qv::test::DevServerSession session({QStringLiteral("--relay-stamp-video")});
    if (!session.listening() || session.relay.isEmpty()) {
        std::fprintf(stderr, "the dev server did not start: %s\n", qPrintable(session.server.output()));
        return 1;
    }

    const auto seats = joinClass(session);
    if (!seats) {
        std::fprintf(stderr, "the dev server gave no room tokens\n");
        return 1;
    }

    const Pipeline pipelines[] = {
        {"one picture in, one out (frame-threads=1)", "frame-threads=1", true},
        {"one picture held back (frame-threads=1:slices=4)", "frame-threads=1:slices=4", false},
    };
    std::printf("glass to glass at %dx%d, %d fps, %d rounds of %d s a side (the first %d s not counted), %u threads\n",
                kScreen.width(), kScreen.height(), kFrameRate, options.rounds, options.seconds, options.warmupSeconds,
                std::thread::hardware_concurrency());
    for (const Pipeline &pipeline : pipelines) {
        if (options.onlyInUse && !pipeline.inUse)
            continue;
        std::printf("\n%s\n", pipeline.label);
        // Each round starts both sides afresh; the rounds' stamps are pooled.
        std::vector<double> ours, theirs, roundMedians;
        for (int round = 0; round < options.rounds; ++round) {
            std::printf("  round %d\n", round + 1);
            const auto oursRound = runOurs(pipeline, options, display.name(), session, *seats);
            const auto theirsRound =
                bench::ffmpegGlassToGlass({options.ffmpeg, display.name(), kScreen, kFrameRate, options.seconds,
                                           options.warmupSeconds, pipeline.x265Params, round == 0});
            if (!oursRound || !theirsRound)
                return 1;
            ours.insert(ours.end(), oursRound->begin(), oursRound->end());
            theirs.insert(theirs.end(), theirsRound->begin(), theirsRound->end());
            roundMedians.push_back(median(*oursRound));
        }
        const auto steps = receiverSteps(pipeline, display.name());
        if (!steps || ours.empty() || theirs.empty()) {
            std::fprintf(stderr, "a side read no stamps\n");
            return 1;
        }
        const double oursMs = median(ours), theirsMs = median(theirs);
        const double ratioTarget = pipeline.inUse ? kInUseRatioTarget : 1.0;
        const auto [fastest, slowest] = std::minmax_element(roundMedians.begin(), roundMedians.end());
        // Both sides count the stamps they read after the warm-up, over the same span.
        const double measured = double(options.rounds) * (options.seconds - options.warmupSeconds);
        std::printf("  ours median %.1f ms over %zu stamps, latency / 80 ms %.2f (target <= 1); its slowest round's "
                    "median %.2f of its fastest's (target <= %g)\n",
                    oursMs, ours.size(), oursMs / kTargetMs, *slowest / *fastest, kRoundSpreadTarget);
        std::printf("  ffmpeg median %.1f ms over %zu stamps; ours/ffmpeg %.2f (target <= %g)\n", theirsMs,
                    theirs.size(), oursMs / theirsMs, ratioTarget);
        std::printf("  pictures shown a second after the warm-up: ours %.1f, ffmpeg %.1f\n",
                    double(ours.size()) / measured, double(theirs.size()) / measured);
        std::printf("  receiver per picture: decode %.1f ms, image for the view %.1f ms\n", steps->decodeMs,
                    steps->imageMs);
        const std::string name = pipeline.label;
        const auto inUse = [&](double target) { return pipeline.inUse ? std::optional(target) : std::nullopt; };
        bench::printFigure(name + ": glass to glass / 80 ms", oursMs, kTargetMs, inUse(1), bench::FigureKind::absolute);
        bench::printFigure(name + ": glass to glass ours/ffmpeg", oursMs, theirsMs, ratioTarget,
                           bench::FigureKind::ratio);
        bench::printFigure(name + ": slowest round / fastest round, ours", *slowest, *fastest,
                           inUse(kRoundSpreadTarget), bench::FigureKind::ratio);
        // As the time between pictures, the ratio rises when ours shows fewer than ffmpeg's.
        bench::printFigure(name + ": time between pictures shown ours/ffmpeg", measured * 1000.0 / double(ours.size()),
                           measured * 1000.0 / double(theirs.size()), inUse(1), bench::FigureKind::ratio);
    }
    return 0;
}
