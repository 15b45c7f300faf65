// Times one 1920x1080 screen picture through the capture layer, plain and composited with two
// windows left out, in BGRA and in I420 (as the share streams ask for it), against a bare MIT-SHM
// grab of the root window and against ffmpeg's x11grab on the same display into the same pixel
// format, all in one run on a private Xvfb with openbox.

#include "bench/BenchmarkTimes.h"
#include "bench/Figure.h"
#include "bench/SizeOption.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/XDisplay.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// The time between pictures at 25 a second. It is a fixed budget, so a figure divided by it moves
// with the speed of the machine, unlike the ratios to the other grabs of the same run.
constexpr double kFrameIntervalMs = 40.0;

// `output` is the size our grabs and ffmpeg deliver, and may differ from the captured 1920x1080,
// so that scaling is timed too. `frames` and `rounds` must be at least 1: the averages divide by
// `frames`, and without a round `best` would keep its starting value.
struct Options {
    int frames = 200;
    int rounds = 3;
    QSize output {kWidth, kHeight};
    QString ffmpeg = QStringLiteral("ffmpeg");
};

// The fastest of `rounds` runs of `frames` calls, in milliseconds per call.
double perCall(const Options &options, const std::function<bool()> &call)
{
    // Larger than any real time per call, so the first round replaces it.
    double best = 1e9;
    for (int round = 0; round < options.rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        // One failed call ends the whole measurement with -1, which main tells from a time by its
        // sign.
        for (int i = 0; i < options.frames; ++i)
            if (!call())
                return -1;
        // Other load on the machine can only add time, so the lowest round is the nearest to the
        // cost of the call. For example, 200 calls in 500,000,000 ns are 500 ms, or 2.5 ms per
        // call.
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6 / options.frames);
    }
    return best;
}

// The floor: one xcb_shm_get_image of the root into a segment, nothing else.
class BareShmGrab {
public:
    // When the connection fails, the members keep their null values and grab() reports false, so
    // the failure shows up in the measurement.
    explicit BareShmGrab(const QByteArray &display)
    {
        connection_ = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Four bytes per pixel, as the server delivers a 24-bit root window: 1920 * 1080 * 4 =
        // 8,294,400 bytes. The cast comes first so that the product is computed as std::size_t.
        const int id = shmget(IPC_PRIVATE, std::size_t(kWidth) * kHeight * 4, IPC_CREAT | 0600);
        memory_ = shmat(id, nullptr, 0);
        segment_ = xcb_generate_id(connection_);
        // The last argument, 0, means not read-only: the server writes the pixels into the
        // segment.
        xcb_shm_attach(connection_, segment_, id, 0);
        xcb_flush(connection_);
        // The attach request has no reply of its own, so this waits for a later one that has.
        // After it the server has handled the attach, and the segment may be marked for removal.
        xcb_aux_sync();
        // The mark takes effect once the last process has detached, so both sides keep their
        // mapping, and the segment does not outlive them even if the bench is killed.
        shmctl(id, IPC_RMID, nullptr);
    }
    ~BareShmGrab()
    {
        if (memory_)
            shmdt(memory_);
        // Also needed after a failed xcb_connect, which still returns an object to be freed.
        // Closing the connection makes the server drop its side of the segment.
        xcb_disconnect(connection_);
    }
    bool grab()
    {
        // The reply holds only the picture's description; the pixels are in the segment by the
        // time it arrives. Waiting for it therefore times the server's whole copy.
        auto *reply = xcb_shm_get_image_reply(
            connection_,
            xcb_shm_get_image(connection_, root_, 0, 0, kWidth, kHeight, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
            nullptr);
        const bool ok = reply != nullptr;
        std::free(reply);
        return ok;
    }

private:
    // Requests are handled in order, so the answer to this cheap one proves that those sent before
    // it are done.
    void xcb_aux_sync()
    {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_shm_seg_t segment_ = 0;
    void *memory_ = nullptr;
};

// ffmpeg -f x11grab of the same area to raw video in `pixelFormat` thrown away; its loop time per
// frame.
std::optional<double> ffmpegPerFrame(const Options &options, const qv::test::XDisplay &display,
                                     const QString &pixelFormat)
{
    double best = 1e9;
    for (int round = 0; round < options.rounds; ++round) {
        QProcess ffmpeg;
        // Points ffmpeg at the private display rather than the one the bench was started from.
        ffmpeg.setProcessEnvironment(display.environment(QProcessEnvironment::systemEnvironment()));
        // The rate of 1000 keeps x11grab from pacing itself: at 25 fps, 200 frames would take 8 s,
        // mostly spent waiting.
        ffmpeg.start(options.ffmpeg,
                     {QStringLiteral("-hide_banner"), QStringLiteral("-benchmark"), QStringLiteral("-f"),
                      QStringLiteral("x11grab"), QStringLiteral("-framerate"), QStringLiteral("1000"),
                      QStringLiteral("-draw_mouse"), QStringLiteral("1"), QStringLiteral("-video_size"),
                      QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-i"), display.name(),
                      QStringLiteral("-frames:v"), QString::number(options.frames), QStringLiteral("-s"),
                      QStringLiteral("%1x%2").arg(options.output.width()).arg(options.output.height()),
                      QStringLiteral("-pix_fmt"), pixelFormat,
                      // Each grab once: by default the output's frame rate
                      // repeats the first picture for every frame after it.
                      QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-f"),
                      QStringLiteral("rawvideo"), QStringLiteral("-y"), QStringLiteral("/dev/null")});
        // Also false when ffmpeg could not be started, so a wrong --ffmpeg path ends here.
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
            return std::nullopt;
        }
        const auto times = bench::ffmpegTimes(QString::fromUtf8(ffmpeg.readAllStandardError()));
        if (!times)
            return std::nullopt;
        // A loop time of 0.8 s over 200 frames gives 4 ms per frame.
        best = std::min(best, times->realSeconds * 1000.0 / options.frames);
    }
    return best;
}

} // namespace

// Returns 2 for a bad option and 1 when the display, the windows, the capturer or one of our grabs
// fails. A missing ffmpeg time does not end the run; its columns show -1.
int main(int argc, char **argv)
{
    // Must come before QApplication, which chooses its platform plugin when constructed. The bench
    // itself then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        const QString &name = arguments[i];
        const QString &value = arguments[i + 1];
        // Text that is not a number reads as 0 and is raised to 1.
        if (name == QLatin1String("--frames"))
            options.frames = std::max(1, value.toInt());
        else if (name == QLatin1String("--rounds"))
            options.rounds = std::max(1, value.toInt());
        else if (name == QLatin1String("--ffmpeg"))
            options.ffmpeg = value;
        else if (name == QLatin1String("--output")) {
            const auto output = bench::parseSizeOption(value);
            if (!output) {
                std::fprintf(stderr, "--output takes WIDTHxHEIGHT, e.g. 2560x1440\n");
                return 2;
            }
            options.output = *output;
        } else {
            std::fprintf(stderr, "usage: screen_capture_bench [--frames 200] [--rounds 3] [--output 1920x1080] "
                                 "[--ffmpeg ffmpeg]\n");
            return 2;
        }
    }

    qv::test::XDisplay display(QSize(kWidth, kHeight));
    if (!display.running()) {
        std::fprintf(stderr, "Xvfb with openbox did not start\n");
        return 1;
    }
    // Two and Four overlap each other and both other windows, so leaving them out means showing
    // what they cover.
    qv::test::ColorWindows windows(display,
                                   {{QStringLiteral("One"), QColor(0xE0, 0x20, 0x20), QRect(100, 100, 800, 600)},
                                    {QStringLiteral("Two"), QColor(0x20, 0xC0, 0x40), QRect(500, 300, 800, 600)},
                                    {QStringLiteral("Three"), QColor(0x30, 0x40, 0xE0), QRect(1000, 200, 800, 700)},
                                    {QStringLiteral("Four"), QColor(0xE0, 0xE0, 0x20), QRect(200, 500, 900, 500)}});
    if (!windows.ready()) {
        std::fprintf(stderr, "the windows did not open: %s\n", qPrintable(windows.output()));
        return 1;
    }
    auto opened = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().message));
        return 1;
    }
    const auto capturer = opened.value();
    qv::capture::ContentFilter plain;
    plain.area = QRect(0, 0, kWidth, kHeight);
    // A copy of the plain filter, so that the two measurements differ only in the excluded
    // windows.
    qv::capture::ContentFilter composited = plain;
    composited.excludedWindowIds = {windows.id(QStringLiteral("Two")), windows.id(QStringLiteral("Four"))};
    BareShmGrab bare(display.name().toUtf8());

    // Measured once for both formats. It stays at 1920x1080 in the server's own format, whatever
    // --output asks for.
    const double bareMs = perCall(options, [&] { return bare.grab(); });
    std::printf("picture %dx%d -> %dx%d, %d frames, best of %d rounds\n", kWidth, kHeight, options.output.width(),
                options.output.height(), options.frames, options.rounds);
    std::printf("bare xcb shm grab of the root   %7.3f ms\n", bareMs);
    using bench::FigureKind;
    for (const bool i420 : {false, true}) {
        const auto grab = [&](const qv::capture::ContentFilter &filter) {
            return perCall(options, [&] {
                return (i420 ? capturer->grabI420(filter, options.output, true)
                             : capturer->grab(filter, options.output, true))
                    .ok();
            });
        };
        const double plainMs = grab(plain), compositedMs = grab(composited);
        // ffmpeg converts to the format our grab delivers in this pass, so both sides pay for the
        // conversion.
        const auto ffmpegMs =
            ffmpegPerFrame(options, display, i420 ? QStringLiteral("yuv420p") : QStringLiteral("bgr0"));
        // Checked before the ratios, which a -1 would turn into plausible-looking numbers.
        if (bareMs < 0 || plainMs < 0 || compositedMs < 0) {
            std::fprintf(stderr, "a grab failed\n");
            return 1;
        }
        const std::string into = i420 ? ", into I420" : "";
        std::printf("ffmpeg -f x11grab to %-10s %7.3f ms\n", i420 ? "yuv420p" : "bgr0", ffmpegMs.value_or(-1));
        for (const auto &[name, ms] : {std::pair {"display grab (plain)", plainMs},
                                       std::pair {"composited, 2 windows left out", compositedMs}}) {
            // For example, 4 ms against a bare grab of 2 ms and an ffmpeg time of 8 ms prints
            // 2.00, 0.50 and 0.100.
            std::printf("%-42s  %7.3f ms   / bare shm %5.2f   / ffmpeg %5.2f   / 40 ms %5.3f\n", (name + into).c_str(),
                        ms, ms / bareMs, ffmpegMs ? ms / *ffmpegMs : -1.0, ms / kFrameIntervalMs);
            // Without an ffmpeg time the reference is NaN, so no number can be mistaken for a
            // measured ratio.
            bench::printFigure(name + into + " / ffmpeg", ms, ffmpegMs.value_or(NAN), std::nullopt, FigureKind::ratio);
            bench::printFigure(name + into + " / 40 ms", ms, kFrameIntervalMs, std::nullopt, FigureKind::absolute);
        }
    }
    return 0;
}
