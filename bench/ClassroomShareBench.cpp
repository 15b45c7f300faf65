// A class's screen share through the local room server (tools/roomserver): a 1920x1080 Xvfb
// display shared at 25 fps by one meeting-backed classroom engine and shown by a second one in its
// ScreenFrameView; the median time from a stamp drawn on the screen to the same stamp read back
// from the picture in that view, against 80 ms and against the ffmpeg pipeline of share_glass_bench
// (x11grab, libx265, an ffmpeg decode) on the same display in the same run. Then the time from startScreenShare to the
// first frame a livekit-client peer decodes, against the time from another livekit-client peer publishing its canvas as
// "screen" (same size and rate) to its first frame at that same peer.

#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "bench/FfmpegGlass.h"
#include "bench/Figure.h"
#include "bench/FrameStamp.h"
#include "bench/StampWindow.h"
#include "livekit/VideoView.h"
#include "livekit/screen/DesktopScreenDevices.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "sdk/ScreenShare/LiveKitScreenShareService.h"
#include "sdk/ScreenShare/ScreenFrameView.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <xcb/xcb.h>

namespace {

using namespace std::chrono_literals;
using qv::test::RoomServerProcess;

// One rate for the stamp painter, the engine's share, the ffmpeg grab and the page's canvas, so
// the compared pipelines are all asked for the same number of pictures.
constexpr int kFps = 25;
constexpr double kTargetMs = 80;
const QString kRoom = QStringLiteral("class-share-bench");

// Counts from the command line. The first warmup new stamps are read but not timed, the next
// frames ones are, and repeats is the number of start-to-first-frame rounds.
struct Options {
    int warmup = 50;
    int frames = 250;
    int repeats = 3;
};

using qv::test::JsPeer;

// Sorts its own copy, so the caller's samples keep their order. An even count averages the two
// middle values: 1, 2, 4, 10 gives 3. No values give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Paints a FrameStamp of the current time over the root window at 25 Hz: its blocks as black and
// white rectangles, and a band below them whose colour moves, so every picture differs.
class StampedDesktop {
public:
    // The thread starts in the body, when running_ and the connection are already set, because
    // run() uses both at once.
    explicit StampedDesktop(const QString &display)
    {
        connection_ = xcb_connect(display.toUtf8().constData(), nullptr);
        thread_ = std::thread([this] { run(); });
    }
    // The thread uses the connection until it is joined, so the disconnect has to come last. The
    // join can wait for one pause between paints.
    ~StampedDesktop()
    {
        running_ = false;
        thread_.join();
        xcb_disconnect(connection_);
    }

private:
    // Each turn takes the time first and then paints it, so the measured latency includes the
    // painting. The pause follows the paint, which makes the period slightly longer than 40 ms.
    void run()
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const int width = screen->width_in_pixels;
        const int height = screen->height_in_pixels;
        const xcb_gcontext_t gc = xcb_generate_id(connection_);
        xcb_create_gc(connection_, gc, screen->root, 0, nullptr);
        const auto fill = [&](std::uint32_t colour, xcb_rectangle_t r) {
            xcb_change_gc(connection_, gc, XCB_GC_FOREGROUND, &colour);
            xcb_poly_fill_rectangle(connection_, screen->root, gc, 1, &r);
        };
        const int gridHeight = height * 5 / 8; // where FrameStamp keeps its blocks
        for (int i = 0; running_; ++i) {
            // The stamp's 8x8 blocks, read from the luma of a picture FrameStamp draws.
            const qv::VideoFrame stamp = FrameStamp::draw(64, 64, std::uint64_t(bench::steadyUs()), i);
            const auto luma = stamp.plane(0);
            for (int row = 0; row < 8; ++row)
                for (int col = 0; col < 8; ++col) {
                    const std::uint8_t y = luma[std::size_t(row * 40 / 8 + 2) * stamp.stride(0) + col * 8 + 4];
                    // Each edge is computed from the block's index, not by adding up a rounded
                    // size, so neighbours share an edge and leave no gap. At 1080 lines the grid
                    // is 675 high: row 0 covers 0 to 84 and row 1 covers 84 to 168.
                    const int left = col * width / 8, right = (col + 1) * width / 8;
                    const int top = row * gridHeight / 8, bottom = (row + 1) * gridHeight / 8;
                    fill(y > 128 ? 0xffffff : 0x000000, {std::int16_t(left), std::int16_t(top),
                                                         std::uint16_t(right - left), std::uint16_t(bottom - top)});
                }
            // The added step is at most 63 per channel, so the colour stays between 0x203040 and
            // 0x5f6f7f and no channel carries into the next.
            fill(0x203040 + std::uint32_t(i % 64) * 0x010101,
                 {0, std::int16_t(gridHeight), std::uint16_t(width), std::uint16_t(height - gridHeight)});
            // xcb keeps requests in a buffer; without the flush the stamp would grow old there
            // before it reached the screen.
            xcb_flush(connection_);
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kFps));
        }
    }

    xcb_connection_t *connection_ = nullptr;
    std::atomic<bool> running_ {true};
    std::thread thread_;
};

// The identity goes into the token and the uid into the join options; callers pass the same number
// in both. Waits up to 30 s for the connected phase and returns null, dropping the engine, if it
// is not reached.
std::unique_ptr<MeetingBackedQuorvaneEngine> joined(const RoomServerProcess &server, const QString &identity,
                                                    std::uint64_t uid)
{
    auto engine = std::make_unique<MeetingBackedQuorvaneEngine>(
        Quorvane::QuorvaneLiveKitInfo {server.url(), kRoom, server.joinToken(kRoom, identity)});
    engine->joinRoom(Quorvane::JoinOptions(kRoom, uid));
    if (!qv::test::waitUntil([&] { return engine->meeting().phase() == MeetingNativeLiveKitEngine::Phase::connected; },
                             30s))
        return nullptr;
    return engine;
}

// Wall-clock time, because it is compared with and subtracted from times that a page reports; the
// steady clock used for the stamps has another zero.
double epochMs()
{
    return double(QDateTime::currentMSecsSinceEpoch());
}

// When `viewer` first presented a 1920x1080 screen of `from` that began after `sinceMs`.
std::optional<double> firstFrameAt(JsPeer &viewer, const std::string &from, double sinceMs)
{
    // The time condition matters because one viewer serves all the repeats and the engine shares
    // under the same identity each time: a report about an earlier share must not count as the
    // first frame of this one.
    const auto video = viewer.waitFor([&](const JsPeer::Event &e) {
        return JsPeer::isVideo(from, "screen_share", 1, 1920, 1080)(e) && e.value("firstFrameAt", 0.0) > sinceMs;
    });
    if (!video)
        return std::nullopt;
    return video->value("firstFrameAt", 0.0);
}

// Reads name and value pairs after the program name. A bad pair is printed here; main prints the
// usage for every empty result.
std::optional<Options> parse(const QStringList &arguments)
{
    Options options;
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        bool ok = false;
        const int value = arguments.at(i + 1).toInt(&ok);
        // A text that is no number converts to 0, which would pass the range check of --warmup, so
        // the check is joined with the conversion's own result.
        if (arguments.at(i) == QLatin1String("--warmup"))
            options.warmup = value, ok = ok && value >= 0;
        else if (arguments.at(i) == QLatin1String("--frames"))
            options.frames = value, ok = ok && value >= 1;
        else if (arguments.at(i) == QLatin1String("--repeats"))
            options.repeats = value, ok = ok && value >= 1;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "bad option %s %s\n", qPrintable(arguments.at(i)), qPrintable(arguments.at(i + 1)));
            return std::nullopt;
        }
    }
    // With the program name, complete pairs make an odd count. An even count means a last option
    // without a value, which the loop above does not reach.
    if (arguments.size() % 2 == 0)
        return std::nullopt;
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, since that is when Qt picks its platform. The bench's own
    // widgets therefore stay off the Xvfb display that is being shared.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto options = parse(app.arguments());
    if (!options) {
        std::fprintf(stderr, "usage: classroom_share_bench [--warmup 50] [--frames 250] [--repeats 3]\n");
        return 2;
    }
    qv::test::XDisplay display;
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    auto screen = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
    if (!screen) {
        std::fprintf(stderr, "%s\n", qPrintable(screen.error().message));
        return 1;
    }
    // Done before the engines join, so that the share started below captures the Xvfb display
    // through this capturer.
    livekit::setCaptureDevices(
        std::make_shared<livekit::DesktopScreenDevices>(screen.value(), qv::QtScheduler::shared()));
    RoomServerProcess server;
    if (!server.running()) {
        std::fprintf(stderr, "the room server did not start:\n%s\n", qPrintable(server.output()));
        return 1;
    }
    // Paints until main returns, so the engine's share, the ffmpeg run and the repeated starts all
    // see the same moving screen. Declared after the display, it is destroyed before it and closes
    // its connection first.
    StampedDesktop desktop(display.name());
    const auto teacher = joined(server, QStringLiteral("77"), 77);
    const auto student = joined(server, QStringLiteral("88"), 88);
    if (!teacher || !student) {
        std::fprintf(stderr, "an engine did not join:\n%s\n", qPrintable(server.output()));
        return 1;
    }
    // The receiver is started and has its view before the sender starts, so the loop below can
    // count pictures from the beginning of the share.
    const auto receiving = std::make_shared<LiveKitScreenShareService>(student.get());
    receiving->start(Quorvane::ScreenShareConfig(kRoom, Quorvane::ScreenShareRole::receiver, nullptr));
    const auto *view = static_cast<ScreenFrameView *>(receiving->createReceiveView());
    const auto sending = std::make_shared<LiveKitScreenShareService>(teacher.get());
    Quorvane::ScreenShareConfig config(kRoom, Quorvane::ScreenShareRole::sender, nullptr);
    // The size of the display itself; firstFrameAt later accepts only pictures of exactly this
    // size.
    config.width = 1920;
    config.height = 1080;
    config.maxFrameRate = kFps;
    config.shareAudio = false;
    sending->start(config);

    // Each new picture in the view is read as soon as the main thread has put it there.
    std::vector<double> latenciesMs;
    std::uint64_t lastStamp = 0;
    std::int64_t shown = view->picturesShown();
    int seen = 0;
    QElapsedTimer limit;
    limit.start();
    // Polls the view while running the main thread's events, which is where pictures arrive. Ends
    // with enough samples or after 120 s, so the count has to be checked again after the loop.
    while (int(latenciesMs.size()) < options->frames && limit.elapsed() < 120'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (view->picturesShown() == shown)
            continue;
        shown = view->picturesShown();
        // Taken before the stamp is read, so the cost of converting and reading the picture is not
        // part of the latency.
        const std::int64_t now = bench::steadyUs();
        const auto stamp = FrameStamp::read(qv::VideoFrame::fromImage(view->picture()));
        // The painter and the capture are not in step, so one stamp can arrive in two pictures.
        // The second would add the wait between them to the latency, so it counts neither as a
        // sample nor towards the warmup.
        if (!stamp || *stamp == lastStamp)
            continue;
        lastStamp = *stamp;
        // With a warmup of 50 the 51st new stamp is the first one timed.
        if (++seen > options->warmup)
            latenciesMs.push_back(double(now - std::int64_t(*stamp)) / 1000.0);
    }
    // Ends the share before the ffmpeg pipeline runs, so the two do not compete for the processor.
    sending->stop();
    if (int(latenciesMs.size()) < options->frames) {
        std::fprintf(stderr, "only %zu stamped pictures arrived (picture %dx%d)\n", latenciesMs.size(),
                     view->picture().width(), view->picture().height());
        return 1;
    }

    // The same stamps through the command line, for as long as ours took to gather its pictures.
    const int seconds = std::max(6, int((options->warmup + options->frames) / kFps) + 2);
    // With the defaults seconds is 300 / 25 + 2 = 14; small counts are raised to 6.
    const auto theirs = bench::ffmpegGlassToGlass(
        {QStringLiteral("ffmpeg"), display.name(), QSize(1920, 1080), kFps, seconds, 2, "frame-threads=1", true});
    if (!theirs || theirs->empty()) {
        std::fprintf(stderr, "the ffmpeg pipeline read no stamps\n");
        return 1;
    }

    // Start to first decoded frame at a livekit-client peer: this engine's share, then a page's.
    JsPeer viewer;
    // Joins once, before any start is timed, so its own start and join are in neither result.
    if (!viewer.start() || !viewer.joinAndWait(server.url(), server.joinToken(kRoom, QStringLiteral("js-viewer")))) {
        std::fprintf(stderr, "the viewing page did not join:\n%s\n", qPrintable(viewer.diagnostics()));
        return 1;
    }
    std::vector<double> oursMs;
    std::vector<double> pageMs;
    for (int repeat = 0; repeat < options->repeats; ++repeat) {
        // Read before start, so everything the engine does to get the share going is counted.
        const double startedAt = epochMs();
        sending->start(config);
        const auto first = firstFrameAt(viewer, "77", startedAt);
        // Stops before the result is checked, so the engine's share is over on either path and
        // does not run beside the page's.
        sending->stop();
        if (!first) {
            std::fprintf(stderr, "the page saw no share:\n%s\n", qPrintable(viewer.diagnostics()));
            return 1;
        }
        oursMs.push_back(*first - startedAt);

        // A new identity each round, so the canvas share of an earlier round cannot be taken for
        // this one. The peer itself lives only until the end of the round.
        const std::string identity = "js-share-" + std::to_string(repeat);
        JsPeer sharer;
        if (!sharer.start() ||
            !sharer.joinAndWait(server.url(), server.joinToken(kRoom, QString::fromStdString(identity)))) {
            std::fprintf(stderr, "the sharing page did not join:\n%s\n", qPrintable(sharer.diagnostics()));
            return 1;
        }
        // The page is already in the room here, as the engine is at its own start, so both times
        // leave out joining.
        const double publishedAt = epochMs();
        // The result is not looked at here; a share that fails to appear shows up as an empty
        // firstFrameAt below.
        sharer.publishCamera({1920, 1080, kFps, "h264", false, "screen_share"});
        const auto seen = firstFrameAt(viewer, identity, publishedAt);
        if (!seen) {
            std::fprintf(stderr, "the page saw no canvas share:\n%s\n%s\n", qPrintable(viewer.diagnostics()),
                         qPrintable(sharer.diagnostics()));
            return 1;
        }
        pageMs.push_back(*seen - publishedAt);
    }
    // None of the medians falls back to 0 for lack of samples: each list has been checked or, with
    // repeats at least 1, filled by now.
    const double latency = median(latenciesMs);
    std::printf("classroom screen share, 1920x1080 display at %d fps, screen to ScreenFrameView, median of %d "
                "pictures after %d:\n",
                kFps, options->frames, options->warmup);
    std::printf("  glass to glass                       %8.1f ms\n", latency);
    std::printf("  glass to glass / %.0f ms               %8.2f  (target <= 1)\n", kTargetMs, latency / kTargetMs);
    const double ffmpegLatency = median(*theirs);
    std::printf("  ffmpeg pipeline                      %8.1f ms\n", ffmpegLatency);
    std::printf("  ours/ffmpeg                          %8.2f  (target <= 1)\n", latency / ffmpegLatency);
    const double ours = median(oursMs), page = median(pageMs);
    std::printf("start to the first frame a livekit-client page decodes, 1920x1080 at %d fps, median of %d:\n", kFps,
                options->repeats);
    std::printf("                                       engine      page  engine/page\n");
    std::printf("  start -> first frame               %8.1f  %8.1f  %7.2f  (target <= 1)\n", ours, page, ours / page);
    // The first figure is measured against a fixed time, so it depends on the machine; the other
    // two divide by something measured in the same run.
    bench::printFigure("glass to glass / 80 ms", latency, kTargetMs, 1, bench::FigureKind::absolute);
    bench::printFigure("glass to glass ours/ffmpeg", latency, ffmpegLatency, 1, bench::FigureKind::ratio);
    bench::printFigure("start -> first frame engine/page", ours, page, 1, bench::FigureKind::ratio);
    return 0;
}
