#include "platform/base/Clock.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "sdk/ScreenShare/SCKScreenSource.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/FakeScreenCapturer.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QThreadPool>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace {

using namespace std::chrono_literals;

const QColor kRed(0xE0, 0x20, 0x20);
const QColor kGreen(0x20, 0xC0, 0x40);

// The colour of a picture of the stream, which comes in 4:2:0, at a point.
QColor pixel(const qv::VideoFrame &frame, QPoint at)
{
    return frame.toImage().pixelColor(at);
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

// A window share on a real desktop, in real time: the picture is the window alone, and the
// source follows the window as xdotool moves it and closes it.
TEST(SCKScreenSourceDesktop, AWindowShareShowsTheWindowAndFollowsItsMovesAndItsEnd)
{
    qv::test::XDisplay display;
    ASSERT_TRUE(display.running());
    qv::test::ColorWindows windows(display, {{QStringLiteral("Red"), kRed, QRect(100, 100, 400, 300)},
                                             {QStringLiteral("Green"), kGreen, QRect(300, 200, 400, 300)}});
    ASSERT_TRUE(windows.ready()) << windows.output().toStdString();
    auto opened = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
    ASSERT_TRUE(opened.ok());
    const std::uint32_t red = windows.id(QStringLiteral("Red"));
    // The window manager lists a window a moment after it is mapped.
    std::optional<qv::capture::CaptureWindow> redListed;
    ASSERT_TRUE(qv::test::waitUntil(
        [&] {
            const auto listed = opened.value()->content();
            if (!listed.ok())
                return false;
            const auto it = std::ranges::find(listed->windows, red, &qv::capture::CaptureWindow::id);
            if (it != listed->windows.end())
                redListed = *it;
            return redListed.has_value();
        },
        10s));
    const QRect initial = redListed->frame; // the client sits at (100, 100) inside it

    SCKScreenSource::Platform platform {opened.value(), std::make_shared<qv::test::FakeSharedSound>(),
                                        [] { return true; },
                                        [](std::function<void()> task) { QThreadPool::globalInstance()->start(task); }};
    auto source = SCKScreenSource::create(qv::SystemClock::shared(), qv::QtScheduler::shared(), platform);
    std::mutex lock;
    qv::VideoFrame last;
    std::vector<std::optional<QRectF>> reports;
    std::vector<std::int64_t> reportedAtMs;
    QStringList errors;
    source->setOnPixelBuffer([&](const qv::VideoFrame &frame) {
        std::lock_guard guard(lock);
        last = frame;
    });
    source->setOnWindowGeometryChanged([&](std::optional<QRectF> frame) {
        std::lock_guard guard(lock);
        reports.push_back(frame);
        reportedAtMs.push_back(qv::SystemClock::shared().monotonicMs());
    });
    source->setOnError([&](const QString &text) {
        std::lock_guard guard(lock);
        errors << text;
    });
    source->size = QSizeF(400, 300);
    source->frameRate = 10;
    source->shareWindowId = red;
    source->startGeometryMonitor(red);
    source->startCapture();

    // The picture is Red alone, also where Green covers it on the screen.
    ASSERT_TRUE(qv::test::waitUntil(
        [&] {
            std::lock_guard guard(lock);
            return !last.isNull() && near(pixel(last, {50, 150}), kRed) && near(pixel(last, {390, 290}), kRed);
        },
        10s))
        << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors.isEmpty());

    // Three moves in quick succession settle into one report, 0.7 s after the poll that saw the last.
    for (const int x : {600, 700, 800})
        ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(red),
                                                            QString::number(x), QStringLiteral("400")}));
    const std::int64_t movedAt = qv::SystemClock::shared().monotonicMs();
    ASSERT_TRUE(qv::test::waitUntil(
        [&] {
            std::lock_guard guard(lock);
            return !reports.empty();
        },
        10s));
    qv::test::waitUntil([] { return false; }, 2500ms); // room for a second report, which must not come
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(reports.size(), 1u);
        ASSERT_TRUE(reports[0].has_value());
        // The frame with the manager's decorations, moved as far as the client was.
        EXPECT_EQ(*reports[0], QRectF(initial.translated(700, 300)));
        EXPECT_GE(reportedAtMs[0] - movedAt, 700);
    }

    // Gone from the list: reported absent, once.
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"), {QStringLiteral("windowunmap"), QString::number(red)}));
    ASSERT_TRUE(qv::test::waitUntil(
        [&] {
            std::lock_guard guard(lock);
            return reports.size() == 2;
        },
        10s));
    qv::test::waitUntil([] { return false; }, 2500ms);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(reports.size(), 2u);
        EXPECT_FALSE(reports.back().has_value());
    }
    source->stop();
}

} // namespace
