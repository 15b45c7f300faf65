#include "platform/capture/ScreenCapturer.h"

#include "platform/capture/CaptureExclusion.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "platform/codec/BgraToI420.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <unistd.h>

#include <QColor>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace qv::capture {
namespace {

using test::ColorWindows;
using test::XDisplay;

const QColor kRed(0xE0, 0x20, 0x20);
const QColor kGreen(0x20, 0xC0, 0x40);
const QColor kBlue(0x30, 0x40, 0xE0);

// The colour of a BGRA frame at a point.
QColor pixel(const VideoFrame &frame, QPoint at)
{
    const auto plane = frame.plane(0);
    const std::uint8_t *p = plane.data() + at.y() * frame.stride(0) + at.x() * 4;
    return QColor(p[2], p[1], p[0]);
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

std::string name(const QColor &color)
{
    return color.name().toStdString();
}

// The screen's 32-bit true-colour visual, for windows with an alpha channel; none when it lacks one.
xcb_visualid_t argbVisual(xcb_screen_t *screen)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
        if (depths.data->depth == 32)
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
                    return visuals.data->visual_id;
    return XCB_NONE;
}

// An unmanaged window of `depth` and `visual` filled with `pixel`, mapped.
xcb_window_t openWindow(xcb_connection_t *connection, xcb_screen_t *screen, QRect rect, std::uint8_t depth,
                        xcb_visualid_t visual, std::uint32_t pixel)
{
    const xcb_window_t window = xcb_generate_id(connection);
    const xcb_colormap_t colormap = xcb_generate_id(connection);
    xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
    const std::uint32_t values[] = {pixel, 0, 1, colormap};
    xcb_create_window(connection, depth, window, screen->root, std::int16_t(rect.x()), std::int16_t(rect.y()),
                      std::uint16_t(rect.width()), std::uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      visual, XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP,
                      values);
    xcb_map_window(connection, window);
    return window;
}

const CaptureWindow *find(const ShareableContent &content, std::uint32_t id)
{
    const auto it = std::ranges::find(content.windows, id, &CaptureWindow::id);
    return it == content.windows.end() ? nullptr : &*it;
}

class ScreenCapturerTest : public ::testing::TestWithParam<XDisplay::Compositing> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display_.running());
        // Red lies under Green's left part; Blue stands alone.
        windows_ = std::make_unique<ColorWindows>(
            display_, std::vector<ColorWindows::Window> {{QStringLiteral("Red"), kRed, QRect(100, 100, 400, 300)},
                                                         {QStringLiteral("Green"), kGreen, QRect(300, 200, 400, 300)},
                                                         {QStringLiteral("Blue"), kBlue, QRect(1200, 600, 300, 200)}});
        ASSERT_TRUE(windows_->ready()) << windows_->output().toStdString();
        auto opened = X11ScreenCapturer::open(display_.name().toUtf8());
        ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
        capturer_ = opened.value();
        // Every window is listed and painted before a test looks. Once the first composited
        // picture has made the server keep each window's pixels apart, the windows repaint what
        // others covered (on their Expose events); until then those parts may show the cover.
        const ContentFilter withoutGreen = leavingOut("Green");
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto frame = grabScreen({});
                const auto composited = grabScreen(withoutGreen);
                return frame.ok() && near(pixel(*frame, {150, 150}), kRed) && near(pixel(*frame, {650, 450}), kGreen) &&
                       near(pixel(*frame, {1350, 700}), kBlue) && composited.ok() &&
                       near(pixel(*composited, {400, 300}), kRed);
            },
            std::chrono::seconds(15)));
    }

    void TearDown() override
    {
        for (const auto title : {"Red", "Green", "Blue"})
            setLeftOutOfCapture(windows_ ? windows_->id(QString::fromLatin1(title)) : 0, false);
    }

    Result<VideoFrame> grabScreen(ContentFilter filter)
    {
        filter.area = QRect(QPoint(0, 0), display_.screenSize());
        return capturer_->grab(filter, display_.screenSize(), false);
    }
    // A filter that leaves the window titled `title` out, so that the picture is composited.
    ContentFilter leavingOut(const char *title) const
    {
        ContentFilter filter;
        filter.excludedWindowIds = {windows_->id(QString::fromLatin1(title))};
        return filter;
    }
    // Whether the composited picture comes to show `color` at `at` within 10 s.
    bool showsWithoutGreen(QPoint at, const QColor &color)
    {
        return test::waitUntil(
            [&] {
                const auto frame = grabScreen(leavingOut("Green"));
                return frame.ok() && near(pixel(*frame, at), color);
            },
            std::chrono::seconds(10));
    }
    // A connection of the test's own to the display, for windows it makes itself; null on failure.
    xcb_connection_t *ownConnection()
    {
        if (!connection_)
            connection_.reset(xcb_connect(display_.name().toUtf8().constData(), nullptr));
        return xcb_connection_has_error(connection_.get()) ? nullptr : connection_.get();
    }

    XDisplay display_ {QSize(1920, 1080), GetParam()};
    std::unique_ptr<ColorWindows> windows_;
    std::shared_ptr<X11ScreenCapturer> capturer_;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_ {nullptr, xcb_disconnect};
};

TEST_P(ScreenCapturerTest, ListsTheMonitorAndTheWindowsWithTheirTitlesProcessAndFrames)
{
    const auto content = capturer_->content();
    ASSERT_TRUE(content.ok()) << content.error().message.toStdString();
    ASSERT_EQ(content->displays.size(), 1u);
    EXPECT_EQ(content->displays[0].frame, QRect(0, 0, 1920, 1080));
    EXPECT_NE(content->displays[0].id, 0u);
    EXPECT_EQ(content->mainDisplayId, content->displays[0].id);

    for (const auto &[title, geometry] :
         {std::pair {"Red", QRect(100, 100, 400, 300)}, std::pair {"Green", QRect(300, 200, 400, 300)},
          std::pair {"Blue", QRect(1200, 600, 300, 200)}}) {
        SCOPED_TRACE(title);
        const CaptureWindow *window = find(*content, windows_->id(QString::fromLatin1(title)));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->title, QString::fromLatin1(title));
        EXPECT_EQ(window->pid, windows_->pid());
        ASSERT_TRUE(window->appName.has_value());
        EXPECT_TRUE(window->appName->contains(QStringLiteral("capture_windows"), Qt::CaseInsensitive))
            << window->appName->toStdString();
        EXPECT_TRUE(window->onScreen);
        EXPECT_TRUE(window->layerZero);
        // The frame holds the content and the manager's decorations.
        EXPECT_TRUE(window->frame.contains(geometry)) << window->frame.x() << "," << window->frame.y() << " "
                                                      << window->frame.width() << "x" << window->frame.height();
    }
    // Front to back: the last opened window is listed first of the three.
    const auto position = [&](const char *title) {
        return std::ranges::find(content->windows, windows_->id(QString::fromLatin1(title)), &CaptureWindow::id) -
               content->windows.begin();
    };
    EXPECT_LT(position("Blue"), position("Red"));
}

TEST_P(ScreenCapturerTest, LeavesOutExcludedAndMarkedWindowsShowingWhatLiesBeneath)
{
    const QPoint overlap(400, 300); // Green over Red
    const auto plain = grabScreen({});
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(near(pixel(*plain, overlap), kGreen)) << name(pixel(*plain, overlap));

    const ContentFilter excluded = leavingOut("Green");
    const auto withoutGreen = grabScreen(excluded);
    ASSERT_TRUE(withoutGreen.ok());
    EXPECT_TRUE(near(pixel(*withoutGreen, overlap), kRed)) << name(pixel(*withoutGreen, overlap));
    EXPECT_TRUE(near(pixel(*withoutGreen, {1350, 700}), kBlue));

    setLeftOutOfCapture(windows_->id(QStringLiteral("Green")), true);
    const auto marked = grabScreen({});
    ASSERT_TRUE(marked.ok());
    EXPECT_TRUE(near(pixel(*marked, overlap), kRed)) << name(pixel(*marked, overlap));
    // A window share asked to keep the marked window leaves it out all the same.
    ContentFilter keeping;
    keeping.keptWindowIds = std::vector {windows_->id(QStringLiteral("Green"))};
    const auto kept = grabScreen(keeping);
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(near(pixel(*kept, {650, 450}), Qt::black)) << name(pixel(*kept, {650, 450}));

    setLeftOutOfCapture(windows_->id(QStringLiteral("Green")), false);
    const auto unmarked = grabScreen({});
    ASSERT_TRUE(unmarked.ok());
    EXPECT_TRUE(near(pixel(*unmarked, overlap), kGreen));
}

TEST_P(ScreenCapturerTest, AWindowShareShowsOnlyItsWindowCroppedAndScaled)
{
    const auto content = capturer_->content();
    ASSERT_TRUE(content.ok());
    const CaptureWindow *red = find(*content, windows_->id(QStringLiteral("Red")));
    ASSERT_NE(red, nullptr);
    ContentFilter filter;
    filter.area = red->frame;
    filter.keptWindowIds = std::vector {red->id};
    const QSize half = red->frame.size() / 2;
    const auto frame = capturer_->grab(filter, half, true);
    ASSERT_TRUE(frame.ok()) << frame.error().message.toStdString();
    EXPECT_EQ(frame->width(), half.width());
    EXPECT_EQ(frame->height(), half.height());
    // The part that Green covers on the screen shows Red.
    const QPoint overlap = (QPoint(400, 300) - red->frame.topLeft()) / 2;
    EXPECT_TRUE(near(pixel(*frame, overlap), kRed)) << name(pixel(*frame, overlap));
    EXPECT_TRUE(near(pixel(*frame, {half.width() / 4, half.height() / 2}), kRed));
}

// Read straight into 4:2:0, the screen shows what the BGRA picture converted afterwards shows,
// plain or composited, at its size or scaled up and down, odd sides included.
TEST_P(ScreenCapturerTest, AnI420PictureShowsWhatTheConvertedBgraPictureShows)
{
    struct Case {
        bool composited;
        QSize size;
    };
    for (const Case &c :
         {Case {false, QSize(1920, 1080)}, Case {false, QSize(2560, 1440)}, Case {false, QSize(1536, 864)},
          Case {true, QSize(1920, 1080)}, Case {true, QSize(2560, 1440)}, Case {false, QSize(1281, 721)}}) {
        ContentFilter filter = c.composited ? leavingOut("Green") : ContentFilter {};
        filter.area = QRect(QPoint(0, 0), display_.screenSize());
        const auto direct = capturer_->grabI420(filter, c.size, false);
        const auto converted = capturer_->ScreenCapturer::grabI420(filter, c.size, false);
        ASSERT_TRUE(direct.ok()) << direct.error().message.toStdString();
        ASSERT_TRUE(converted.ok()) << converted.error().message.toStdString();
        ASSERT_EQ(direct->format(), PixelFormat::I420);
        ASSERT_EQ(QSize(direct->width(), direct->height()), c.size);
        const QImage ours = direct->toImage(), theirs = converted->toImage();
        // Inside each window and on the background, away from the edges, which scaling blurs.
        const double sx = double(c.size.width()) / 1920, sy = double(c.size.height()) / 1080;
        for (const QPoint at : {QPoint(150, 150), QPoint(650, 450), QPoint(1350, 700), QPoint(1700, 100)}) {
            const QPoint scaled(int(at.x() * sx), int(at.y() * sy));
            EXPECT_TRUE(near(ours.pixelColor(scaled), theirs.pixelColor(scaled)))
                << c.size.width() << "x" << c.size.height() << (c.composited ? " composited" : "") << " at " << at.x()
                << "," << at.y() << ": " << name(ours.pixelColor(scaled)) << " against "
                << name(theirs.pixelColor(scaled));
        }
    }
}

// A composited I420 picture is drawn and converted band by band; it must be, byte for byte, the
// composited BGRA picture converted whole: with the pointer, a half-clear ARGB window over
// several windows and the bare root, an area that starts away from the screen's corner, and
// one enlarged as it is converted (as the class share's box enlarges a 1080p screen).
TEST_P(ScreenCapturerTest, ACompositedI420PictureIsTheCompositedBgraPictureConverted)
{
    xcb_connection_t *connection = ownConnection();
    ASSERT_TRUE(connection);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_visualid_t argb = argbVisual(screen);
    ASSERT_NE(argb, XCB_NONE) << "the display has no 32-bit visual";
    openWindow(connection, screen, QRect(200, 120, 1300, 700), 32, argb, 0x80808080u);
    xcb_flush(connection);
    const ContentFilter withoutGreen = leavingOut("Green");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto frame = grabScreen(withoutGreen);
            return frame.ok() && !near(pixel(*frame, {1000, 700}), Qt::black);
        },
        std::chrono::seconds(10)));
    const struct {
        QRect area;
        bool showsCursor;
        QSize size;
    } cases[] = {
        {QRect(0, 0, 1920, 1080), true, QSize(1920, 1080)},
        {QRect(0, 0, 1920, 1080), false, QSize(1920, 1080)},
        {QRect(100, 50, 1000, 600), true, QSize(1000, 600)},
        {QRect(100, 50, 1000, 600), true, QSize(1334, 800)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.area.x() + c.size.width());
        ContentFilter filter = withoutGreen;
        filter.area = c.area;
        const auto bgra = capturer_->grab(filter, c.area.size(), c.showsCursor);
        const auto i420 = capturer_->grabI420(filter, c.size, c.showsCursor);
        ASSERT_TRUE(bgra.ok() && i420.ok());
        ASSERT_EQ(i420->format(), PixelFormat::I420);
        const int width = c.size.width(), height = c.size.height();
        std::vector<std::uint8_t> y(std::size_t(width) * height), u(y.size() / 4), v(y.size() / 4);
        const ffmpeg::BgraPlanes whole {bgra->plane(0).data(), bgra->stride(0)};
        const ffmpeg::I420Planes planes {y.data(), u.data(), v.data(), width, width / 2, width / 2};
        if (c.size == c.area.size())
            ffmpeg::convertBgraToI420(whole, planes, width, height);
        else
            ffmpeg::scaleBgraToI420(whole, c.area.width(), c.area.height(), planes, width, height);
        const std::vector<std::uint8_t> *expected[] = {&y, &u, &v};
        for (int plane = 0; plane < 3; ++plane) {
            const auto &want = *expected[plane];
            const int planeWidth = plane == 0 ? width : width / 2;
            std::size_t differing = 0;
            for (int row = 0; row < i420->rows(plane); ++row)
                for (int x = 0; x < planeWidth; ++x)
                    differing += i420->plane(plane)[std::size_t(row) * i420->stride(plane) + x] !=
                                 want[std::size_t(row) * planeWidth + x];
            EXPECT_EQ(differing, 0u) << "plane " << plane;
        }
    }
}

TEST_P(ScreenCapturerTest, AClosedWindowIsMissingFromThePictureNotAnError)
{
    ContentFilter filter;
    filter.keptWindowIds = std::vector {windows_->id(QStringLiteral("Blue"))};
    ASSERT_TRUE(display_.run(QStringLiteral("xdotool"),
                             {QStringLiteral("windowunmap"), QString::number(windows_->id(QStringLiteral("Blue")))}));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto frame = grabScreen(filter);
        return frame.ok() && near(pixel(*frame, {1350, 700}), Qt::black);
    }));
    ContentFilter missing;
    missing.keptWindowIds = std::vector<std::uint32_t> {0x7FFFFFF0u};
    const auto frame = grabScreen(missing);
    ASSERT_TRUE(frame.ok()) << frame.error().message.toStdString();
    EXPECT_TRUE(near(pixel(*frame, {150, 150}), Qt::black));
}

TEST_P(ScreenCapturerTest, AWindowShareKeepsItsDialogsAndItsProcesssPopups)
{
    const QColor yellow(0xE0, 0xE0, 0x20);
    const QColor magenta(0xD0, 0x30, 0xD0);
    // Over Red: its dialog and a tooltip of the same process; Green still covers Red's lower right.
    ColorWindows extra(
        display_, {{QStringLiteral("Base"), kRed, QRect(100, 600, 400, 300)},
                   {QStringLiteral("Dialog"), yellow, QRect(150, 650, 200, 100), ColorWindows::Window::Kind::dialog},
                   {QStringLiteral("Tip"), magenta, QRect(400, 620, 60, 30), ColorWindows::Window::Kind::tooltip},
                   {QStringLiteral("Cover"), kGreen, QRect(300, 700, 400, 300)}});
    ASSERT_TRUE(extra.ready()) << extra.output().toStdString();
    ContentFilter filter;
    filter.keptWindowIds = std::vector {extra.id(QStringLiteral("Base"))};
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto frame = grabScreen(filter);
            return frame.ok() && near(pixel(*frame, {250, 700}), yellow) && near(pixel(*frame, {430, 635}), magenta);
        },
        std::chrono::seconds(10)));
    const auto frame = grabScreen(filter);
    ASSERT_TRUE(frame.ok());
    EXPECT_TRUE(near(pixel(*frame, {450, 850}), kRed)) << name(pixel(*frame, {450, 850}));      // under Cover
    EXPECT_TRUE(near(pixel(*frame, {650, 950}), Qt::black)) << name(pixel(*frame, {650, 950})); // Cover alone
    EXPECT_TRUE(near(pixel(*frame, {150, 150}), Qt::black)); // the other windows are left out
}

// A black window over Blue, then shaped to its top-left corner, unmanaged and managed (framed by
// openbox): a composited picture shows the black corner and Blue around it, not the black that the
// window's pixmap still holds outside its shape from before.
TEST_P(ScreenCapturerTest, AShapedWindowIsDrawnOnlyInsideItsShape)
{
    xcb_connection_t *connection = ownConnection();
    ASSERT_TRUE(connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const QRect placed(1250, 650, 200, 100); // inside Blue
    const QPoint inside = placed.topLeft() + QPoint(25, 25);
    const ContentFilter composited = leavingOut("Green");
    const auto shows = [&](QPoint at, const QColor &color) { return showsWithoutGreen(at, color); };
    for (const bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "managed" : "unmanaged");
        const xcb_window_t window = xcb_generate_id(connection);
        const std::uint32_t values[] = {screen->black_pixel, managed ? 0u : 1u};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(placed.x()),
                          std::int16_t(placed.y()), std::uint16_t(placed.width()), std::uint16_t(placed.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        // The program's own place and size (USPosition, USSize), which openbox keeps.
        std::uint32_t hints[18] = {1 | 2, std::uint32_t(placed.x()), std::uint32_t(placed.y()),
                                   std::uint32_t(placed.width()), std::uint32_t(placed.height())};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS,
                            32, 18, hints);
        xcb_map_window(connection, window);
        xcb_flush(connection);
        const QPoint outside = placed.topLeft() + QPoint(150, 70);
        ASSERT_TRUE(shows(outside, Qt::black)) << "the whole window is in the picture";
        const xcb_rectangle_t corner {0, 0, 50, 50};
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0,
                             0, 1, &corner);
        xcb_flush(connection);
        EXPECT_TRUE(shows(outside, kBlue)) << "outside the shape";
        const auto frame = grabScreen(composited);
        ASSERT_TRUE(frame.ok());
        EXPECT_TRUE(near(pixel(*frame, inside), Qt::black)) << name(pixel(*frame, inside));
        EXPECT_TRUE(near(pixel(*frame, placed.topLeft() + QPoint(75, 25)), kBlue)) << "right of the corner";
        xcb_destroy_window(connection, window);
        xcb_flush(connection);
        ASSERT_TRUE(shows(inside, kBlue));
    }
}

// An opaque window over part of Red and a half-clear ARGB window (premultiplied white at alpha
// 128) over Red, Green, that window and the bare root, and a clear and an opaque ARGB window over
// Green: the composited picture shows, at each place, the blend over whatever shows beneath it
// there, and the opaque windows where nothing blends over them, with or without Green.
TEST_P(ScreenCapturerTest, ABlendedWindowBlendsOverWhatShowsBeneathItAndOpaqueWindowsCoverWhatLiesUnder)
{
    xcb_connection_t *connection = ownConnection();
    ASSERT_TRUE(connection);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_visualid_t argb = argbVisual(screen);
    ASSERT_NE(argb, XCB_NONE) << "the display has no 32-bit visual";
    const auto open = [&](QRect rect, std::uint8_t depth, xcb_visualid_t visual, std::uint32_t pixel) {
        return openWindow(connection, screen, rect, depth, visual, pixel);
    };
    const QColor yellow(0xE0, 0xE0, 0x20);
    open(QRect(100, 100, 120, 60), screen->root_depth, screen->root_visual, yellow.rgb() & 0xFFFFFF);
    open(QRect(200, 120, 600, 260), 32, argb, 0x80808080u);
    const QColor cyan(0x20, 0xE0, 0xE0);
    open(QRect(500, 420, 150, 40), 32, argb, 0);                        // clear, over Green
    open(QRect(660, 420, 100, 40), 32, argb, 0xFF000000u | cyan.rgb()); // opaque, over Green and the root
    xcb_flush(connection);
    // White at alpha 128 over a colour: 128 + c * 127 / 255 in each channel.
    const auto blended = [](const QColor &beneath) {
        const auto channel = [](int c) { return 128 + c * 127 / 255; };
        return QColor(channel(beneath.red()), channel(beneath.green()), channel(beneath.blue()));
    };
    const ContentFilter withoutBlue = leavingOut("Blue");
    const ContentFilter withoutGreen = leavingOut("Green");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto frame = grabScreen(withoutBlue);
            return frame.ok() && near(pixel(*frame, {210, 140}), blended(yellow));
        },
        std::chrono::seconds(10)));
    const struct {
        const char *what;
        const ContentFilter &filter;
        QPoint at;
        QColor expected;
    } cases[] = {
        {"the opaque window alone", withoutBlue, {150, 130}, yellow},
        {"blended over the opaque window", withoutBlue, {210, 140}, blended(yellow)},
        {"blended over Red alone", withoutBlue, {260, 140}, blended(kRed)},
        {"blended over Green that covers Red", withoutBlue, {400, 300}, blended(kGreen)},
        {"blended over the bare root", withoutBlue, {780, 140}, blended(Qt::black)},
        {"Green under nothing", withoutBlue, {450, 450}, kGreen},
        {"Green under a clear window", withoutBlue, {560, 440}, kGreen},
        {"an opaque ARGB window", withoutBlue, {680, 440}, cyan},
        {"blended over Red where Green is left out", withoutGreen, {400, 300}, blended(kRed)},
        {"Red where Green is left out", withoutGreen, {400, 390}, kRed},
    };
    for (const auto &check : cases) {
        SCOPED_TRACE(check.what);
        const auto frame = grabScreen(check.filter);
        ASSERT_TRUE(frame.ok()) << frame.error().message.toStdString();
        EXPECT_TRUE(near(pixel(*frame, check.at), check.expected))
            << name(pixel(*frame, check.at)) << " instead of " << name(check.expected);
    }
}

// A clear ARGB window over Red and Green, drawn on between pictures as an annotation overlay is:
// each picture shows what the window held when it was taken, where it was drawn and where it was
// cleared again, at its place and after it moved. Each drawing is done before the picture is asked
// for, so the very next picture must show it.
TEST_P(ScreenCapturerTest, ABlendedWindowDrawnOnBetweenPicturesShowsEachDrawingInTheNextPicture)
{
    xcb_connection_t *connection = ownConnection();
    ASSERT_TRUE(connection);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_visualid_t argb = argbVisual(screen);
    ASSERT_NE(argb, XCB_NONE) << "the display has no 32-bit visual";
    const xcb_window_t window = openWindow(connection, screen, QRect(200, 120, 600, 260), 32, argb, 0);
    const xcb_gcontext_t pen = xcb_generate_id(connection);
    xcb_create_gc(connection, pen, window, 0, nullptr);
    // Drawn and processed by the server before the next picture is asked for.
    const auto draw = [&](QRect rect, std::uint32_t premultiplied) {
        xcb_change_gc(connection, pen, XCB_GC_FOREGROUND, &premultiplied);
        const xcb_rectangle_t filled {std::int16_t(rect.x()), std::int16_t(rect.y()), std::uint16_t(rect.width()),
                                      std::uint16_t(rect.height())};
        xcb_poly_fill_rectangle(connection, window, pen, 1, &filled);
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    };
    const ContentFilter withoutBlue = leavingOut("Blue");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto frame = grabScreen(withoutBlue);
            return frame.ok() && near(pixel(*frame, {260, 140}), kRed) && near(pixel(*frame, {650, 450}), kGreen);
        },
        std::chrono::seconds(10)));
    const QColor cyan(0x20, 0xE0, 0xE0);
    const std::uint32_t opaqueCyan = 0xFF000000u | cyan.rgb();
    // White at alpha 128 over a colour: 128 + c * 127 / 255 in each channel.
    const auto halfWhiteOver = [](const QColor &beneath) {
        const auto channel = [](int c) { return 128 + c * 127 / 255; };
        return QColor(channel(beneath.red()), channel(beneath.green()), channel(beneath.blue()));
    };
    const std::uint32_t moved[] = {260, 160};
    const struct {
        const char *what;
        std::function<void()> change;
        std::vector<std::pair<QPoint, QColor>> shows;
    } steps[] = {
        {"a stroke over Red",
         [&] { draw(QRect(40, 10, 30, 20), opaqueCyan); },
         {{{250, 140}, cyan}, {{280, 140}, kRed}, {{400, 300}, kGreen}}},
        {"a second stroke, half clear, over Green",
         [&] { draw(QRect(150, 150, 40, 40), 0x80808080u); },
         {{{250, 140}, cyan}, {{360, 280}, halfWhiteOver(kGreen)}, {{400, 300}, kGreen}}},
        {"the first stroke cleared",
         [&] { draw(QRect(40, 10, 30, 20), 0); },
         {{{250, 140}, kRed}, {{360, 280}, halfWhiteOver(kGreen)}}},
        {"the window moved",
         [&] {
             xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, moved);
             std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
         },
         {{{360, 280}, kGreen}, {{420, 320}, halfWhiteOver(kGreen)}}},
        {"a stroke on the moved window",
         [&] { draw(QRect(0, 0, 20, 20), opaqueCyan); },
         {{{270, 170}, cyan}, {{420, 320}, halfWhiteOver(kGreen)}}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const auto frame = grabScreen(withoutBlue);
        ASSERT_TRUE(frame.ok()) << frame.error().message.toStdString();
        for (const auto &[at, expected] : step.shows)
            EXPECT_TRUE(near(pixel(*frame, at), expected))
                << "at " << at.x() << "," << at.y() << ": " << name(pixel(*frame, at)) << " instead of "
                << name(expected);
    }
}

// Pictures taken one after another, as a share takes them: a window repainted in place shows its
// new colour, and a window moved shows at its new place with what lay beneath at its old one.
TEST_P(ScreenCapturerTest, LaterPicturesFollowAWindowRepaintedAndMoved)
{
    xcb_connection_t *connection = ownConnection();
    ASSERT_TRUE(connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const QColor yellow(0xE0, 0xE0, 0x20);
    const QColor cyan(0x20, 0xE0, 0xE0);
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {yellow.rgb() & 0xFFFFFFu, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 1250, 650, 100, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    const ContentFilter composited = leavingOut("Green");
    const auto shows = [&](QPoint at, const QColor &color) { return showsWithoutGreen(at, color); };
    ASSERT_TRUE(shows({1300, 690}, yellow));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(grabScreen(composited).ok());

    const std::uint32_t repainted = cyan.rgb() & 0xFFFFFFu;
    xcb_change_window_attributes(connection, window, XCB_CW_BACK_PIXEL, &repainted);
    xcb_clear_area(connection, 0, window, 0, 0, 0, 0);
    xcb_flush(connection);
    EXPECT_TRUE(shows({1300, 690}, cyan)) << "repainted in place";

    const std::uint32_t moved[] = {1380, 700};
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, moved);
    xcb_flush(connection);
    EXPECT_TRUE(shows({1470, 770}, cyan)) << "at its new place";
    const auto frame = grabScreen(composited);
    ASSERT_TRUE(frame.ok());
    EXPECT_TRUE(near(pixel(*frame, {1300, 690}), kBlue)) << name(pixel(*frame, {1300, 690}));
}

// A window that this process owns (by its _NET_WM_PID) over Blue and Red: a filter that leaves
// out the current process shows what lies beneath it, and the other process's windows stay.
TEST_P(ScreenCapturerTest, LeavesOutThisProcesssWindowsWhenAsked)
{
    xcb_connection_t *connection = ownConnection();
    ASSERT_TRUE(connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const char pidName[] = "_NET_WM_PID";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> pidAtom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof pidName - 1, pidName), nullptr),
        std::free);
    ASSERT_TRUE(pidAtom);
    const QColor yellow(0xE0, 0xE0, 0x20);
    for (const QRect &placed : {QRect(1250, 650, 100, 80), QRect(120, 120, 60, 40)}) {
        const xcb_window_t window = xcb_generate_id(connection);
        const std::uint32_t values[] = {yellow.rgb() & 0xFFFFFFu, 1};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(placed.x()),
                          std::int16_t(placed.y()), std::uint16_t(placed.width()), std::uint16_t(placed.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const std::uint32_t pid = std::uint32_t(getpid());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, pidAtom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(connection, window);
    }
    xcb_flush(connection);
    const ContentFilter withoutBlue = leavingOut("Blue"); // composited, this process's windows kept
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto frame = grabScreen(withoutBlue);
            return frame.ok() && near(pixel(*frame, {150, 140}), yellow);
        },
        std::chrono::seconds(10)));
    ContentFilter withoutThisProcess;
    withoutThisProcess.excludeCurrentProcess = true;
    const auto frame = grabScreen(withoutThisProcess);
    ASSERT_TRUE(frame.ok()) << frame.error().message.toStdString();
    EXPECT_TRUE(near(pixel(*frame, {1300, 690}), kBlue)) << name(pixel(*frame, {1300, 690}));
    EXPECT_TRUE(near(pixel(*frame, {150, 140}), kRed)) << name(pixel(*frame, {150, 140}));
    EXPECT_TRUE(near(pixel(*frame, {650, 450}), kGreen)) << name(pixel(*frame, {650, 450}));
}

// A composited picture is handed out without a copy; one that is still held keeps its pixels
// while later pictures are taken.
TEST_P(ScreenCapturerTest, AHeldPictureKeepsItsPixelsWhileLaterOnesAreTaken)
{
    const QPoint overlap(400, 300);
    const ContentFilter withoutGreen = leavingOut("Green");
    const ContentFilter withoutBlue = leavingOut("Blue");
    const auto held = grabScreen(withoutGreen);
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(near(pixel(*held, overlap), kRed)) << name(pixel(*held, overlap));
    for (int i = 0; i < 4; ++i) {
        const auto later = grabScreen(withoutBlue);
        ASSERT_TRUE(later.ok());
        EXPECT_TRUE(near(pixel(*later, overlap), kGreen)) << name(pixel(*later, overlap));
        EXPECT_TRUE(near(pixel(*later, {1350, 700}), Qt::black)) << name(pixel(*later, {1350, 700}));
    }
    EXPECT_TRUE(near(pixel(*held, overlap), kRed)) << name(pixel(*held, overlap));
    EXPECT_TRUE(near(pixel(*held, {1350, 700}), kBlue)) << name(pixel(*held, {1350, 700}));
}

INSTANTIATE_TEST_SUITE_P(Desktops, ScreenCapturerTest,
                         ::testing::Values(XDisplay::Compositing::off, XDisplay::Compositing::xcompmgr),
                         [](const auto &info) {
                             return info.param == XDisplay::Compositing::off ? "Openbox" : "OpenboxWithXcompmgr";
                         });

TEST(ScreenCapturerMonitors, ListsTheRandRMonitorsWithThePrimaryOneAsMain)
{
    XDisplay display(QSize(2880, 1080));
    ASSERT_TRUE(display.running());
    ASSERT_TRUE(display.addMonitor(QStringLiteral("LEFT"), QRect(0, 0, 1920, 1080), false));
    ASSERT_TRUE(display.addMonitor(QStringLiteral("RIGHT"), QRect(1920, 0, 960, 1080), true));
    auto capturer = X11ScreenCapturer::open(display.name().toUtf8());
    ASSERT_TRUE(capturer.ok());
    const auto content = capturer.value()->content();
    ASSERT_TRUE(content.ok());
    QStringList names;
    for (const auto &listed : content->displays)
        names << listed.name;
    ASSERT_TRUE(names.contains(QStringLiteral("LEFT")) && names.contains(QStringLiteral("RIGHT")))
        << names.join(u',').toStdString();
    const auto right = std::ranges::find(content->displays, QStringLiteral("RIGHT"), &CaptureDisplay::name);
    EXPECT_EQ(right->frame, QRect(1920, 0, 960, 1080));
    EXPECT_EQ(content->mainDisplayId, right->id);
    // The id is the monitor's name atom, the same on every listing.
    EXPECT_EQ(capturer.value()->content()->mainDisplayId, right->id);
}

// A window whose type list is there but empty (format 32, no entry) is listed as an ordinary one:
// the empty list reads as no entries.
TEST(ScreenCapturerEmptyProperty, AWindowWithAnEmptyTypeListIsListedAsAnOrdinaryOne)
{
    XDisplay display;
    ASSERT_TRUE(display.running());
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owned(
        xcb_connect(display.name().toUtf8().constData(), nullptr), xcb_disconnect);
    xcb_connection_t *connection = owned.get();
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const char typeName[] = "_NET_WM_WINDOW_TYPE";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> typeAtom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof typeName - 1, typeName), nullptr),
        std::free);
    ASSERT_TRUE(typeAtom);
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t background = kBlue.rgb() & 0xFFFFFFu;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 100, 100, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    const char title[] = "Untyped";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof title - 1, title);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, typeAtom->atom, XCB_ATOM_ATOM, 32, 0, nullptr);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    const auto opened = X11ScreenCapturer::open(display.name().toUtf8());
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    std::optional<CaptureWindow> listed;
    ASSERT_TRUE(test::waitUntil([&] {
        const auto content = opened.value()->content();
        if (const CaptureWindow *found = content.ok() ? find(*content, window) : nullptr; found && found->onScreen)
            listed = *found;
        return listed.has_value();
    }));
    EXPECT_EQ(listed->title, QStringLiteral("Untyped"));
    EXPECT_TRUE(listed->layerZero);
}

TEST(ScreenCapturerWithoutDisplay, ReportsThatThereIsNoDisplay)
{
    const auto opened = X11ScreenCapturer::open(QByteArrayLiteral(":9999"));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, static_cast<std::int64_t>(CaptureErrorCode::NoDisplay));
    EXPECT_TRUE(isPermanentCaptureError(opened.error()));
}

} // namespace
} // namespace qv::capture
