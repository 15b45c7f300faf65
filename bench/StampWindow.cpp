/*
 * Draws the steady clock as a pattern of light and dark blocks, with moving bars below, so that a
 * capture of the display can tell when its picture was drawn. The constructor opens the connection
 * and then starts the thread, which creates the window and redraws it until the running flag
 * falls. The destructor joins that thread before it closes the connection they share.
 */
#include "bench/StampWindow.h"

#include "bench/FrameStamp.h"

#include <QRect>

#include <chrono>
#include <cstdlib>
#include <random>
#include <xcb/xcb.h>

namespace bench {
namespace {

// Sets the colour on the shared graphics context first; the rectangle takes whichever colour was
// set last.
void fill(xcb_connection_t *connection, xcb_window_t window, xcb_gcontext_t gc, std::uint32_t colour, const QRect &r)
{
    xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t rect {std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()),
                                std::uint16_t(r.height())};
    xcb_poly_fill_rectangle(connection, window, gc, 1, &rect);
}

} // namespace

std::int64_t steadyUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

StampWindow::StampWindow(const QString &display, QSize size, int frameRate, Phase phase)
    : size_(size)
    , frameRate_(frameRate)
    , phase_(phase)
{
    connection_ = xcb_connect(display.toUtf8().constData(), nullptr);
    thread_ = std::thread([this] { run(); });
}

StampWindow::~StampWindow()
{
    running_ = false;
    // The flag is tested once per picture, so the join waits out the current drawing and sleep.
    // Disconnecting earlier would take the connection from under the thread.
    thread_.join();
    xcb_disconnect(connection_);
}

void StampWindow::run()
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t window = xcb_generate_id(connection_);
    // The values must follow the order of the mask bits: background pixel, then override-redirect,
    // which keeps a window manager from placing or framing the window.
    const std::uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, size_.width(), size_.height(), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(connection_, window);
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, window, 0, nullptr);
    const int grid = FrameStamp::gridHeight(size_.height());
    const auto interval = std::chrono::microseconds(1'000'000 / frameRate_);
    std::minstd_rand moments(1);
    std::uniform_int_distribution<std::int64_t> within(0, interval.count() - 1);
    auto slot = std::chrono::steady_clock::now();
    for (int index = 0; running_; ++index) {
        // Offsets count from the slot, not from the last picture, so they do not add up. At 25
        // fps, offsets of 39 ms and then 1 ms put two pictures 2 ms apart.
        if (phase_ == Phase::scattered)
            std::this_thread::sleep_until(slot + std::chrono::microseconds(within(moments)));
        // The picture goes up whole: a grab between its requests would read no stamp.
        xcb_grab_server(connection_);
        // The stamp is the time the picture is put on the screen.
        const std::uint64_t stamp = std::uint64_t(steadyUs());
        for (int bit = 0; bit < FrameStamp::kBlocks; ++bit)
            fill(connection_, window, gc, FrameStamp::white(stamp, bit) ? 0xebebeb : 0x101010,
                 FrameStamp::block(size_.width(), size_.height(), bit));
        fill(connection_, window, gc, 0x282828, QRect(0, grid, size_.width(), size_.height() - grid));
        for (int bar = 0; bar < 24; ++bar) {
            // Adds the same amount to all three channels: bar 1 gives 0x373737. The remainder
            // stays below 160, so no channel overflows into the next.
            const std::uint32_t grey = 0x303030 + std::uint32_t(bar * 7 % 160) * 0x010101;
            fill(connection_, window, gc, grey,
                 QRect((bar * 97 + index * 6) % size_.width(), grid, 60, size_.height() - grid));
        }
        xcb_ungrab_server(connection_);
        // Waiting for a reply sends the queued requests and returns only after the server has
        // handled them, so the loop cannot run ahead of the display.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        slot += interval;
        if (phase_ == Phase::fixed)
            std::this_thread::sleep_until(slot);
    }
}

} // namespace bench
