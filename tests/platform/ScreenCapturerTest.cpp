#include "platform/capture/ScreenCapturer.h"

#include "platform/capture/CaptureExclusion.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QColor>
#include <gtest/gtest.h>

#include <algorithm>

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
        ContentFilter withoutGreen;
        withoutGreen.excludedWindowIds = {windows_->id(QStringLiteral("Green"))};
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

    XDisplay display_ {QSize(1920, 1080), GetParam()};
    std::unique_ptr<ColorWindows> windows_;
    std::shared_ptr<X11ScreenCapturer> capturer_;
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

    ContentFilter excluded;
    excluded.excludedWindowIds = {windows_->id(QStringLiteral("Green"))};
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

TEST(ScreenCapturerWithoutDisplay, ReportsThatThereIsNoDisplay)
{
    const auto opened = X11ScreenCapturer::open(QByteArrayLiteral(":9999"));
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, static_cast<std::int64_t>(CaptureErrorCode::NoDisplay));
    EXPECT_TRUE(isPermanentCaptureError(opened.error()));
}

} // namespace
} // namespace qv::capture
