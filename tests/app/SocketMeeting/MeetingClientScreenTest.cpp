/*
 * Shares a fake display through the meeting client and checks the stall report, the end of a
 * capture and the requested pixel format. SetUp brings the share up before each test, so the
 * bodies begin with a running share and an empty error list. Stalls are driven by virtual time,
 * which moves only when a test advances it.
 */
#include "app/SocketMeeting/MeetingClient.h"
#include "tests/fixtures/FakeScreenCapturer.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kStall = QStringLiteral("投屏已 5 秒没有新画面(共享窗口可能被最小化或系统暂停了采集)");

// A share of a scripted display on virtual time.
class MeetingClientScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qv::capture::ShareableContent content;
        content.displays = {{1, QStringLiteral("Screen"), QRect(0, 0, 1280, 720)}};
        content.mainDisplayId = 1;
        capturer->setContent(content);
        client.setScreenCapturer(capturer);
        client.onError = [this](const QString &e) { errors.push_back(e); };
        client.onLocalState = [this] { ++localStates; };
        client.startScreenShare({MeetingScreenSource::Kind::display, 1, QStringLiteral("整个屏幕(主显示器)")});
        ASSERT_TRUE(errors.empty()) << errors.front().toStdString();
        ASSERT_TRUE(client.isScreenOn());
    }

    // Moves virtual time on and lets the main thread run what fell due.
    void advance(std::chrono::milliseconds span)
    {
        time.advance(span);
        // The condition is never true, so this simply runs the event loop for 20 real
        // milliseconds; moving the virtual clock alone would not deliver work queued on the main
        // thread.
        qv::test::waitUntil([] { return false; }, 20ms);
    }

    // Declared before the client, which is built on it, so that it is destroyed after it.
    qv::test::VirtualTime time;
    std::shared_ptr<qv::test::FakeScreenCapturer> capturer = std::make_shared<qv::test::FakeScreenCapturer>();
    MeetingClient client {time, time};
    std::vector<QString> errors;
    int localStates = 0;
};

} // namespace

TEST_F(MeetingClientScreenTest, AStalledShareIsReportedAfterFiveSecondsAndAgainWhileItLasts)
{
    // The fake delivers no picture, so the share stalls from the start. The checks fall at 4, 6
    // and 12 virtual seconds: below the limit, past it once, and past it a second time.
    advance(4s);
    EXPECT_TRUE(errors.empty());
    advance(2s);
    EXPECT_EQ(errors, std::vector<QString> {kStall});
    advance(6s);
    EXPECT_EQ(errors, (std::vector<QString> {kStall, kStall}));
    EXPECT_TRUE(client.isScreenOn());

    client.stopScreenShare();
    EXPECT_FALSE(client.isScreenOn());
    // More than two further limits pass, so a timer left running after the stop would add to the
    // two errors.
    advance(12s);
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(MeetingClientScreenTest, ACaptureThatEndsByItselfStopsTheShareWithItsReason)
{
    ASSERT_EQ(capturer->streams().size(), 1u);
    // Starting the share may already have reported local state, so the test compares with the
    // count before the end.
    const int before = localStates;
    capturer->end(0, qv::Error {QStringLiteral("X11"), 1, QStringLiteral("display gone")});
    ASSERT_TRUE(qv::test::waitUntil([&] { return !errors.empty(); }));
    EXPECT_FALSE(client.isScreenOn());
    EXPECT_GT(localStates, before);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(*capturer->streams().front().stopped);
}

TEST_F(MeetingClientScreenTest, TheShareIsGrabbedInI420AsItsEncoderTakesIt)
{
    ASSERT_EQ(capturer->streams().size(), 1u);
    EXPECT_EQ(capturer->streams().front().configuration.pixelFormat, qv::PixelFormat::I420);
}
