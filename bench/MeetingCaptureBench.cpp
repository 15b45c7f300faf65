// The socket meeting's screen road at 1920x1080 and 30 fps on a moving Xvfb desktop: the meeting
// capture of a display share (grab with our windows left out, the pointer drawn in) feeding the
// meeting's H.264 encoder (libx264, Main, no B-frames, 2.5 Mbit/s with a one-second buffer of
// twice it), per picture as a share of the frame interval and against `ffmpeg -f x11grab` with
// libx264 on the same settings, grabbing back to back. The desktop moves with the clock, so the
// grab rate sets how much changes from one picture to the next and with it the encoder's work:
// against ffmpeg ours grabs at the rate ffmpeg reached.

#include "app/Meeting/Media/MeetingScreenCapture.h"
#include "app/Meeting/Media/MeetingVideoEncoder.h"
#include "bench/DesktopBench.h"
#include "bench/Figure.h"
#include "bench/MeetingX264Options.h"
#include "platform/base/Scheduler.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "tests/fixtures/XDisplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int kFrameRate = bench::kMeetingScreenFrameRate;
constexpr double kIntervalMs = 1000.0 / kFrameRate;
constexpr int kBitrate = bench::kMeetingScreenBitrate;

struct Options {
    int frames = 150;
    int rounds = 3;
    QString ffmpeg = QStringLiteral("ffmpeg");
};

// The real screen, timing every grab the capture makes.
class TimedScreen final : public qv::capture::ScreenCapturer {
public:
    explicit TimedScreen(std::shared_ptr<qv::capture::ScreenCapturer> screen)
        : screen_(std::move(screen))
    {}

    bool isSupported() const override { return screen_->isSupported(); }
    qv::Error error() const override { return screen_->error(); }
    qv::Result<qv::capture::ShareableContent> content() override { return screen_->content(); }
    qv::Result<qv::VideoFrame> grab(const qv::capture::ContentFilter &filter, QSize size, bool cursor) override
    {
        return timed([&] { return screen_->grab(filter, size, cursor); });
    }
    qv::Result<qv::VideoFrame> grabI420(const qv::capture::ContentFilter &filter, QSize size, bool cursor) override
    {
        return timed([&] { return screen_->grabI420(filter, size, cursor); });
    }

    double msPerGrab() const { return double(grabNs_) / 1e6 / std::max(1, grabs_.load()); }
    void reset()
    {
        grabNs_ = 0;
        grabs_ = 0;
    }

private:
    template <typename Grab> qv::Result<qv::VideoFrame> timed(Grab grab)
    {
        QElapsedTimer timer;
        timer.start();
        auto grabbed = grab();
        grabNs_ += timer.nsecsElapsed();
        ++grabs_;
        return grabbed;
    }

    std::shared_ptr<qv::capture::ScreenCapturer> screen_;
    std::atomic<qint64> grabNs_ {0};
    std::atomic<int> grabs_ {0};
};

struct Measured {
    double captureMs = 0;
    double encodeMs = 0;
    qint64 bytes = 0;
    double totalMs() const { return captureMs + encodeMs; }
};

// One share of `frames` pictures through the meeting capture and encoder, on the capture queue
// as the session runs them, grabbed at most `grabRate` a second; the encoder stamps them at 30 fps.
std::optional<Measured> runOurs(const std::shared_ptr<TimedScreen> &screen, int frames, int grabRate)
{
    MeetingScreenCapture capture(screen, qv::QtScheduler::shared());
    // In I420, as the session's share asks for it.
    const auto size =
        capture.start({MeetingScreenSource::Kind::display, 0, {}}, 1920, 1080, grabRate, qv::PixelFormat::I420);
    if (!size) {
        std::fprintf(stderr, "%s\n", qPrintable(size.error().message));
        return std::nullopt;
    }
    auto encoder = MeetingVideoEncoder::create(size->width(), size->height(), kBitrate, kFrameRate);
    if (!encoder) {
        std::fprintf(stderr, "the meeting encoder did not open at %dx%d\n", size->width(), size->height());
        return std::nullopt;
    }
    std::atomic<qint64> bytes {0};
    encoder->onFrame = [&](const QByteArray &data, bool, std::int64_t, const std::optional<QByteArray> &) {
        bytes += data.size();
    };
    std::atomic<int> encoded {0};
    std::atomic<qint64> encodeNs {0};
    screen->reset();
    // The main thread sleeps in its event loop until the last picture is in: a thread that woke
    // every millisecond to look would take CPUs from the encoder's slices, which ffmpeg's has not.
    QEventLoop loop;
    QTimer::singleShot(std::chrono::minutes(5), &loop, &QEventLoop::quit);
    capture.setOnPixelBuffer([&](const qv::VideoFrame &picture) {
        if (encoded >= frames)
            return;
        QElapsedTimer timer;
        timer.start();
        encoder->encode(picture);
        encodeNs += timer.nsecsElapsed();
        if (++encoded == frames)
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    const bool done = encoded >= frames;
    const double captureMs = screen->msPerGrab();
    capture.stop();
    if (!done) {
        std::fprintf(stderr, "only %d pictures arrived\n", encoded.load());
        return std::nullopt;
    }
    return Measured {captureMs, double(encodeNs) / 1e6 / frames, bytes};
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
        else if (arguments[i] == QLatin1String("--rounds"))
            options.rounds = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--ffmpeg"))
            options.ffmpeg = arguments[i + 1];
    }

    qv::test::XDisplay display(QSize(1920, 1080));
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    // Repainted far faster than either side grabs, so that ffmpeg, which grabs unpaced, never gets
    // the same picture twice (a repeated picture costs the encoder next to nothing).
    bench::MovingDesktop moving(display.name(), std::chrono::milliseconds(2));
    auto opened = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().message));
        return 1;
    }
    const auto screen = std::make_shared<TimedScreen>(std::move(opened).value());

    const QSize size(1920, 1080);
    std::printf("%d pictures of a moving %dx%d desktop at %d fps, %u threads, fastest of %d rounds\n"
                "  ffmpeg options: %s\n",
                options.frames, size.width(), size.height(), kFrameRate, std::thread::hardware_concurrency(),
                options.rounds, qPrintable(bench::meetingX264Options().join(QLatin1Char(' '))));
    // ffmpeg converts the grabbed BGRA to 4:2:0 in its filter graph, on as many threads as the
    // machine has (ours converts as it reads the screen, on the shared kernel threads); the second
    // figure holds ffmpeg's conversion to one thread.
    const QStringList oneFilterThread = QStringList {QStringLiteral("-filter_threads"), QStringLiteral("1")}
                                        << bench::meetingX264Options();
    std::optional<Measured> ours, unpaced;
    std::optional<double> oursEncode;
    std::optional<double> theirs;
    std::optional<double> theirsOneFilterThread;
    std::optional<double> theirsPaced;
    for (int round = 0; round < options.rounds; ++round) {
        // The two runs at 30 fps side by side, taking turns at going first: neither always follows
        // the same run, and a burst of other load hits both or counts only when it outlasts the rounds.
        const auto ours30 = [&] { return runOurs(screen, options.frames, kFrameRate); };
        // Grabbing at 30 fps as ours does, so that each picture holds as much of the desktop's
        // motion as ours: its encoder calls alone.
        const auto ffmpeg30 = [&] {
            return bench::ffmpegX11GrabMs(options.ffmpeg, display.name(), size, size, kFrameRate, options.frames,
                                          bench::meetingX264Options(), true);
        };
        std::optional<Measured> measured;
        std::optional<double> ffmpegPaced;
        if (round % 2 == 0) {
            measured = ours30();
            ffmpegPaced = ffmpeg30();
        } else {
            ffmpegPaced = ffmpeg30();
            measured = ours30();
        }
        const auto ffmpeg = bench::ffmpegX11GrabMs(options.ffmpeg, display.name(), size, size, kFrameRate,
                                                   options.frames, bench::meetingX264Options());
        const auto backToBack =
            ffmpeg ? runOurs(screen, options.frames, std::max(1, int(std::lround(1000 / *ffmpeg)))) : std::nullopt;
        const auto ffmpegOne = bench::ffmpegX11GrabMs(options.ffmpeg, display.name(), size, size, kFrameRate,
                                                      options.frames, oneFilterThread);
        if (!measured || !backToBack || !ffmpeg || !ffmpegOne || !ffmpegPaced)
            return 1;
        // Each figure takes each side's fastest round of what it compares.
        theirsPaced = std::min(theirsPaced.value_or(*ffmpegPaced), *ffmpegPaced);
        oursEncode = std::min(oursEncode.value_or(measured->encodeMs), measured->encodeMs);
        if (!ours || measured->totalMs() < ours->totalMs())
            ours = measured;
        if (!unpaced || backToBack->totalMs() < unpaced->totalMs())
            unpaced = backToBack;
        theirs = std::min(theirs.value_or(*ffmpeg), *ffmpeg);
        theirsOneFilterThread = std::min(theirsOneFilterThread.value_or(*ffmpegOne), *ffmpegOne);
    }
    std::printf("  ours: capture %.1f ms + encode %.1f ms = %.1f ms per picture, %.1f kbit/s\n", ours->captureMs,
                ours->encodeMs, ours->totalMs(),
                double(ours->bytes) * 8 / 1000 / (options.frames / double(kFrameRate)));
    std::printf("  capture + encode per picture / %.1f ms frame interval: %.2f (target <= 0.4 on 8 cores)\n",
                kIntervalMs, ours->totalMs() / kIntervalMs);
    std::printf("  ours at ffmpeg's grab rate: capture %.1f ms + encode %.1f ms = %.1f ms per picture\n",
                unpaced->captureMs, unpaced->encodeMs, unpaced->totalMs());
    std::printf("  ffmpeg -f x11grab with libx264 (back to back): %.1f ms per picture; ours/ffmpeg %.3f "
                "(target <= 1.1), ours at 30 fps/ffmpeg %.3f\n",
                *theirs, unpaced->totalMs() / *theirs, ours->totalMs() / *theirs);
    std::printf("  the same with -filter_threads 1: %.1f ms per picture; ours/ffmpeg %.3f\n", *theirsOneFilterThread,
                unpaced->totalMs() / *theirsOneFilterThread);
    std::printf("  both at 30 fps: ffmpeg's encoder calls %.1f ms per picture, ours %.1f ms; ours / that %.3f\n",
                *theirsPaced, *oursEncode, *oursEncode / *theirsPaced);
    using bench::FigureKind;
    bench::printFigure("capture + encode / 33.3 ms", ours->totalMs(), kIntervalMs, 0.4, FigureKind::absolute);
    bench::printFigure("ours/ffmpeg", unpaced->totalMs(), *theirs, 1.1, FigureKind::ratio);
    bench::printFigure("ours at 30 fps/ffmpeg", ours->totalMs(), *theirs, std::nullopt, FigureKind::ratio);
    bench::printFigure("ours/ffmpeg -filter_threads 1", unpaced->totalMs(), *theirsOneFilterThread, std::nullopt,
                       FigureKind::ratio);
    bench::printFigure("both at 30 fps, encode ours/ffmpeg", *oursEncode, *theirsPaced, std::nullopt,
                       FigureKind::ratio);
    return 0;
}
