/*
 * Checks how DesktopScreenDevices lists displays and windows and turns a chosen source plus the
 * track's options into a capture configuration. A FakeScreenCapturer holds one display and three
 * windows and records each stream that is started, so the tests read the filter, size and frame
 * rate from the record instead of capturing anything. Windows carrying this process's id count as
 * our own and are left out unless asked for or chosen directly. fittedSize, which decides the
 * output size, is also checked alone.
 */
#include "livekit/screen/DesktopScreenDevices.h"

#include "livekit/ErrorCode.h"
#include "tests/fixtures/FakeScreenCapturer.h"
#include "tests/fixtures/VirtualTime.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace livekit {
namespace {

// The app name and the on-screen and layer flags are the same for each window, so the differences
// between the listed windows lie in the arguments.
qv::capture::CaptureWindow window(std::uint32_t id, QString title, std::uint32_t pid, QRect frame)
{
    qv::capture::CaptureWindow listed;
    listed.id = id;
    listed.title = title;
    listed.appName = QStringLiteral("App");
    listed.pid = pid;
    listed.frame = frame;
    listed.onScreen = true;
    listed.layerZero = true;
    return listed;
}

class DesktopScreenDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qv::capture::ShareableContent content;
        content.displays = {{5, QStringLiteral("screen"), QRect(0, 0, 1920, 1080)}};
        content.mainDisplayId = 5u;
        // The second window takes the test's own process id, which is what makes it ours. The
        // third has no title and appears in neither window list.
        content.windows = {window(1, QStringLiteral("Theirs"), 77, QRect(10, 10, 640, 480)),
                           window(2, QStringLiteral("Ours"), std::uint32_t(getpid()), QRect(700, 10, 300, 300)),
                           window(3, QString(), 77, QRect(0, 0, 200, 200))};
        screen_->setContent(content);
    }

    // devices_ is built from the two members above it, and members are initialised in the order of
    // declaration, so it must stay last.
    qv::test::VirtualTime time_;
    std::shared_ptr<qv::test::FakeScreenCapturer> screen_ = std::make_shared<qv::test::FakeScreenCapturer>();
    DesktopScreenDevices devices_ {screen_, time_};
};

TEST_F(DesktopScreenDevicesTest, ListsWindowsWithTheirProcessLeavingOutOursUnlessAsked)
{
    const auto theirs = devices_.screenSources(ScreenCaptureSource::Kind::Window, false);
    ASSERT_TRUE(theirs.ok());
    EXPECT_EQ(theirs.value(),
              (std::vector<ScreenCaptureSource> {
                  {ScreenCaptureSource::Kind::Window, 1, QStringLiteral("Theirs"), QRect(10, 10, 640, 480), 77}}));
    const auto all = devices_.screenSources(ScreenCaptureSource::Kind::Window, true);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all->size(), 2u);
    const auto displays = devices_.screenSources(ScreenCaptureSource::Kind::Display, false);
    ASSERT_TRUE(displays.ok());
    EXPECT_EQ(displays.value(),
              (std::vector<ScreenCaptureSource> {
                  {ScreenCaptureSource::Kind::Display, 5, QStringLiteral("screen"), QRect(0, 0, 1920, 1080)}}));
}

TEST_F(DesktopScreenDevicesTest, OpensTheScreenWithTheTracksOptions)
{
    struct Case {
        const char *name;
        ScreenCaptureSource source;
        bool includeCurrentApplication;
        // The last value is true where our own windows are to be left out. The case that picks
        // window 2 expects false although includeCurrentApplication is false, since leaving ours
        // out would remove the very window chosen.
        qv::capture::ContentFilter filter;
        QSize size;
    };
    const std::vector<Case> cases = {
        {"display, leaving out our windows and the excluded ones",
         {ScreenCaptureSource::Kind::Display, 5},
         false,
         {QRect(0, 0, 1920, 1080), {9}, std::nullopt, true},
         QSize(1280, 720)},
        {"display with our windows",
         {ScreenCaptureSource::Kind::Display, 5},
         true,
         {QRect(0, 0, 1920, 1080), {9}, std::nullopt, false},
         QSize(1280, 720)},
        {"a window, never scaled up",
         {ScreenCaptureSource::Kind::Window, 1},
         false,
         {QRect(10, 10, 640, 480), {9}, std::vector<std::uint32_t> {1}, true},
         QSize(640, 480)},
        {"one of our own windows, chosen",
         {ScreenCaptureSource::Kind::Window, 2},
         false,
         {QRect(700, 10, 300, 300), {9}, std::vector<std::uint32_t> {2}, false},
         QSize(300, 300)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScreenShareCaptureOptions options;
        options.dimensions = {1280, 720};
        options.fps = 12;
        options.showCursor = false;
        options.includeCurrentApplication = c.includeCurrentApplication;
        options.excludedWindowIds = {9};
        // The fake keeps the streams of earlier cases, so a case looks for one more than before
        // and reads the last.
        const auto before = screen_->streams().size();
        auto source = devices_.openScreen(c.source, options);
        ASSERT_TRUE(source.ok()) << source.error().message.toStdString();
        ASSERT_TRUE(source.value()->start([](const qv::VideoFrame &) {}).ok());
        const auto streams = screen_->streams();
        ASSERT_EQ(streams.size(), before + 1);
        EXPECT_EQ(streams.back().configuration.filter, c.filter);
        EXPECT_EQ(streams.back().configuration.size, c.size);
        EXPECT_EQ(streams.back().configuration.frameRate, 12);
        EXPECT_FALSE(streams.back().configuration.showsCursor);
        EXPECT_EQ(streams.back().configuration.pixelFormat, qv::PixelFormat::I420) << "as the encoders take it";
        source.value()->stop();
        // `streams` was copied before stop(), but `stopped` is a pointer, so the change made
        // afterwards can still be seen through it.
        EXPECT_TRUE(*streams.back().stopped);
    }
    // No window has id 42, and the refusal already comes from openScreen, before anything is
    // started.
    const auto gone = devices_.openScreen({ScreenCaptureSource::Kind::Window, 42}, {});
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(errorCode(gone.error()), ErrorCode::NotFound);
}

TEST(DesktopScreenDevicesFit, KeepsTheAspectWithEvenSidesAndNeverScalesUp)
{
    EXPECT_EQ(DesktopScreenDevices::fittedSize(QSize(1920, 1080), {1280, 720}), (VideoDimensions {1280, 720}));
    // 801x601 fits as it is, so only the odd sides are rounded down to even ones.
    EXPECT_EQ(DesktopScreenDevices::fittedSize(QSize(801, 601), {1920, 1080}), (VideoDimensions {800, 600}));
    // The width sets the scale, 1280/3000; the height becomes 426.67 and is cut to the even 426.
    EXPECT_EQ(DesktopScreenDevices::fittedSize(QSize(3000, 1000), {1280, 720}), (VideoDimensions {1280, 426}));
    // Rounding 1 down to an even number would give 0, so each side has a minimum of 2. A default
    // QSize is -1x-1 and ends at the same minimum.
    EXPECT_EQ(DesktopScreenDevices::fittedSize(QSize(1, 1), {1280, 720}), (VideoDimensions {2, 2}));
    EXPECT_EQ(DesktopScreenDevices::fittedSize(QSize(), {1280, 720}), (VideoDimensions {2, 2}));
}

} // namespace
} // namespace livekit
