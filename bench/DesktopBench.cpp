/*
 * Paints a steadily moving picture on an X display from a thread of its own, and measures what
 * ffmpeg spends on grabbing such a display. The painter connects and chooses its surface in the
 * constructor, then repaints until the destructor stops it; its pace and loop length are read anew
 * at each repaint. The ffmpeg half runs the program to its end and turns the timings it prints
 * into milliseconds per picture. The halves share no state and meet only through the display's
 * name.
 */
#include "bench/DesktopBench.h"

#include "bench/BenchmarkTimes.h"

#include <pthread.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

namespace bench {

MovingDesktop::MovingDesktop(const QString &display, std::chrono::milliseconds repaint, Surface surface)
    : repaint_(repaint)
{
    connection_ = xcb_connect(display.toUtf8().constData(), nullptr);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    surface_ = screen->root;
    if (surface == Surface::bottomWindow) {
        surface_ = xcb_generate_id(connection_);
        // The values must follow the order of the mask's bits: background pixel first, then
        // override-redirect, where 1 keeps a window manager from handling the window.
        const std::uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, surface_, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, surface_);
        // Puts the window under its siblings, so that other windows on the display stay visible
        // above the moving picture.
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(connection_, surface_, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        xcb_flush(connection_);
    }
    // Started last, because run() reads surface_ without a lock and it must not change afterwards.
    thread_ = std::thread([this] { run(); });
}

// The painter thread's own CPU time, which lets a caller tell it apart from the rest of the
// process. The thread must still be unjoined. Gives 0 when its clock cannot be had; the cast is
// there because native_handle is not const.
double MovingDesktop::cpuSeconds() const
{
    clockid_t clock {};
    if (pthread_getcpuclockid(const_cast<std::thread &>(thread_).native_handle(), &clock) != 0)
        return 0;
    return clockSeconds(clock);
}

// The thread finishes its current paint and pause before the join returns; only then is nobody
// using the connection.
MovingDesktop::~MovingDesktop()
{
    running_ = false;
    thread_.join();
    xcb_disconnect(connection_);
}

void MovingDesktop::run()
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, surface_, 0, nullptr);
    QElapsedTimer clock;
    clock.start();
    // The desktop's own clock, which runs at the pace set.
    double desktopMs = 0;
    qint64 lastNs = 0;
    while (running_) {
        const qint64 nowNs = clock.nsecsElapsed();
        // Adds only the time since the last turn, so a new pace applies from now on and the
        // picture does not jump. At pace 0.5, 40 ms of real time move the desktop by 20 ms.
        desktopMs += double(nowNs - lastNs) / 1e6 * pace_;
        lastNs = nowNs;
        // The length is read once, so the test and the division see the same value even if it is
        // changed meanwhile. With a loop of 2000, 2050 becomes 50 and the same pictures come round
        // again; 0 means no loop.
        if (const double loop = loopMs_; loop > 0)
            desktopMs = std::fmod(desktopMs, loop);
        // One colour step and 13 and 7 pixels per 40 ms of the desktop's clock, whatever the repaint rate.
        const auto ms = std::int64_t(desktopMs);
        const auto step = std::uint32_t(ms / 40);
        // Repeats after 64 steps, which is 2560 ms of the desktop's clock.
        const std::uint32_t background = 0x203040 + (step % 64) * 0x010101;
        xcb_change_gc(connection_, gc, XCB_GC_FOREGROUND, &background);
        // Covers the whole surface, which also wipes out the boxes of the previous turn.
        const xcb_rectangle_t all {0, 0, screen->width_in_pixels, screen->height_in_pixels};
        xcb_poly_fill_rectangle(connection_, surface_, gc, 1, &all);
        for (std::uint32_t box = 0; box < 12; ++box) {
            const std::uint32_t colour = (box * 0x3a5f17 + step * 0x0b0705) & 0xffffff;
            xcb_change_gc(connection_, gc, XCB_GC_FOREGROUND, &colour);
            // At 400 ms box 0 is at 130, 70. The remainders keep the corner below 1700 and 900, so
            // a box of 220 by 160 ends within 1920 by 1080.
            const xcb_rectangle_t r {std::int16_t((box * 151 + ms * 13 / 40) % 1700),
                                     std::int16_t((box * 89 + ms * 7 / 40) % 900), 220, 160};
            xcb_poly_fill_rectangle(connection_, surface_, gc, 1, &r);
        }
        // A round trip: the paint is done before the pause starts.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        // The period is the pause plus the painting, but the motion keeps its speed because it
        // follows measured time, not the number of turns.
        std::this_thread::sleep_for(repaint_);
    }
}

std::optional<FfmpegGrab> ffmpegX11Grab(const QString &ffmpeg, const QString &display, QSize displaySize,
                                        QSize outputSize, int frameRate, int frames, const QStringList &encoderOptions,
                                        bool paced)
{
    // Renumbers the pictures at even intervals, so the fps filter neither drops nor repeats any,
    // however unevenly they were grabbed.
    QString filters = QStringLiteral("setpts=N/%1/TB,fps=%1").arg(frameRate);
    if (outputSize != displaySize)
        // Bilinear, as our grab scales; the filter's own default is bicubic.
        filters += QStringLiteral(",scale=%1x%2:flags=bilinear").arg(outputSize.width()).arg(outputSize.height());
    // Unpaced, a rate of 1000 is asked for so that the grab does not wait between pictures and the
    // elapsed time shows the cost of the work.
    QStringList arguments {QStringLiteral("-hide_banner"),
                           QStringLiteral("-nostdin"),
                           QStringLiteral("-benchmark"),
                           QStringLiteral("-f"),
                           QStringLiteral("x11grab"),
                           QStringLiteral("-framerate"),
                           paced ? QString::number(frameRate) : QStringLiteral("1000"),
                           QStringLiteral("-video_size"),
                           QStringLiteral("%1x%2").arg(displaySize.width()).arg(displaySize.height()),
                           QStringLiteral("-i"),
                           display + QStringLiteral("+0,0"),
                           QStringLiteral("-frames:v"),
                           QString::number(frames),
                           QStringLiteral("-vf"),
                           filters,
                           QStringLiteral("-pix_fmt"),
                           QStringLiteral("yuv420p")};
    if (paced)
        arguments << QStringLiteral("-benchmark_all");
    arguments << encoderOptions << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    QProcess process;
    // ffmpeg writes its timings to standard error; merging the channels puts them into the output
    // parsed below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ffmpeg, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", process.readAll().constData());
        return std::nullopt;
    }
    const QString output = QString::fromLocal8Bit(process.readAll());
    const auto times = ffmpegTimes(output);
    if (!times) {
        std::fprintf(stderr, "ffmpeg printed no benchmark line:\n%s\n", qPrintable(output));
        return std::nullopt;
    }
    // A run of 2 s over 100 pictures gives 20 ms each.
    FfmpegGrab grab {times->realSeconds * 1000.0 / frames, times->cpuSeconds * 1000.0 / frames};
    // A paced run spends much of its elapsed time waiting for the next picture, so ms is replaced
    // by the time inside the encoder calls; the CPU figure stays.
    if (paced) {
        // Lines of microseconds for its encoder calls (one to send each picture in and take its
        // packet, one that finds nothing more), summed over the pictures.
        auto calls = QRegularExpression(QStringLiteral("(\\d+) real encode_video")).globalMatch(output);
        double us = 0;
        int lines = 0;
        for (; calls.hasNext(); ++lines)
            us += calls.next().captured(1).toDouble();
        // Each picture needs at least one timed call, so fewer lines than pictures means the sum
        // would be too low.
        if (lines < frames) {
            std::fprintf(stderr, "ffmpeg printed no encoder timings:\n%s\n", qPrintable(output));
            return std::nullopt;
        }
        // For example, 1,500,000 microseconds over 300 pictures are 5 ms each.
        grab.ms = us / 1000.0 / frames;
    }
    return grab;
}

std::optional<double> ffmpegX11GrabMs(const QString &ffmpeg, const QString &display, QSize displaySize,
                                      QSize outputSize, int frameRate, int frames, const QStringList &encoderOptions,
                                      bool paced)
{
    const auto grab = ffmpegX11Grab(ffmpeg, display, displaySize, outputSize, frameRate, frames, encoderOptions, paced);
    return grab ? std::optional(grab->ms) : std::nullopt;
}

} // namespace bench
