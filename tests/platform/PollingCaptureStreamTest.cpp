#include "platform/base/Executor.h"
#include "platform/base/Scheduler.h"
#include "platform/base/SerialQueue.h"
#include "platform/capture/ScreenCapturer.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

namespace qv::capture {
namespace {

// A screen whose grabs answer as scripted, then succeed.
class ScriptedScreen final : public ScreenCapturer {
public:
    // One entry is used up per grab, front first: nullopt lets the grab succeed, an Error makes it
    // fail. Once the list is empty, every grab succeeds.
    explicit ScriptedScreen(std::deque<std::optional<Error>> failures)
        : failures_(std::move(failures))
    {}

    bool isSupported() const override { return true; }
    Error error() const override { return {}; }
    Result<ShareableContent> content() override { return ShareableContent {}; }
    Result<VideoFrame> grab(const ContentFilter &, QSize size, bool) override
    {
        // The counter and the script change under one lock, so grabs from different threads can't
        // take the same entry.
        std::lock_guard guard(lock_);
        ++grabs_;
        if (!failures_.empty()) {
            // Copied out before pop_front(), which destroys the element.
            const auto failure = failures_.front();
            failures_.pop_front();
            if (failure)
                return *failure;
        }
        return VideoFrame::create(PixelFormat::BGRA, size.width(), size.height());
    }
    int grabs() const
    {
        std::lock_guard guard(lock_);
        return grabs_;
    }

private:
    mutable std::mutex lock_;
    std::deque<std::optional<Error>> failures_;
    int grabs_ = 0;
};

TEST(PollingCaptureStreamTest, APermanentFailureEndsTheStreamAndIsReportedOnce)
{
    const Error gone = captureError(CaptureErrorCode::NoDisplay, QStringLiteral("the display went away"));
    const Error moment = captureError(CaptureErrorCode::Failed, QStringLiteral("a window closed"));
    struct Case {
        const char *name;
        std::deque<std::optional<Error>> grabs; // after the first, which start() takes
        bool stopFirst;
        std::vector<Error> ended;
        int pictures;
    };
    // With start() taking one grab and four ticks following, the first case grabs five times:
    // good, good, failed, good, good, so 4 pictures. In the second, the third grab ends the stream
    // after 2 pictures, and the good entry behind it adds none. The third stops right after
    // start() and expects neither a picture, not even the first, nor a report.
    const std::vector<Case> cases = {
        {"a passing failure is skipped", {std::nullopt, moment, std::nullopt}, false, {}, 4},
        {"a permanent failure ends it", {std::nullopt, gone, std::nullopt}, false, {gone}, 2},
        {"stopped before: never reported", {gone}, true, {}, 0},
    };
    for (const Case &c : cases) {
        std::deque<std::optional<Error>> script = c.grabs;
        // The grab that start() takes has to succeed, otherwise start() rather than the polling
        // would meet the scripted failure.
        script.push_front(std::nullopt);
        const auto screen = std::make_shared<ScriptedScreen>(script);
        test::VirtualTime time;
        SerialQueue queue(QStringLiteral("test.capture"));
        int pictures = 0;
        std::vector<Error> ended;
        StreamConfiguration configuration;
        configuration.size = QSize(64, 48);
        // Ten a second is one picture every 100 ms, the step by which the loop below advances
        // time.
        configuration.frameRate = 10;
        auto stream = screen->openStream(configuration, time, queue, [&](const VideoFrame &) { ++pictures; });
        ASSERT_TRUE(stream.ok()) << c.name;
        // Set before start(), so that an end can't come before there is a handler to hear it.
        stream.value()->setEndedHandler([&](const Error &why) { ended.push_back(why); });
        ASSERT_TRUE(stream.value()->start().ok()) << c.name;
        if (c.stopFirst)
            stream.value()->stop();
        for (int i = 0; i < 4; ++i) {
            time.advance(std::chrono::milliseconds(100));
            // The queue is serial, so this empty task returns only after the work queued before
            // it. Without it, time could move on before the tick's picture or failure was handled.
            runSync(queue, [] {});
        }
        stream.value()->stop();
        // Drains the queue once more, so that the handlers have finished with the plain variables
        // compared below.
        runSync(queue, [] {});
        EXPECT_EQ(ended, c.ended) << c.name;
        EXPECT_EQ(pictures, c.pictures) << c.name;
    }
}

} // namespace
} // namespace qv::capture

namespace {

using namespace std::chrono_literals;
using qv::capture::ContentFilter;
using qv::capture::StreamConfiguration;

// A screen whose every grab keeps the thread busy for `work`, as a large grab does.
class BusyScreen final : public qv::capture::ScreenCapturer {
public:
    explicit BusyScreen(std::chrono::milliseconds work)
        : work_(work)
    {}
    bool isSupported() const override { return true; }
    qv::Error error() const override { return {}; }
    qv::Result<qv::capture::ShareableContent> content() override { return qv::capture::ShareableContent {}; }
    qv::Result<qv::VideoFrame> grab(const ContentFilter &, QSize size, bool) override
    {
        QElapsedTimer busy;
        busy.start();
        // Spins instead of sleeping, so the time is spent on the calling thread and can't end
        // early.
        while (busy.elapsed() < work_.count()) {
        }
        return qv::VideoFrame::create(qv::PixelFormat::BGRA, size.width(), size.height(), 0);
    }

private:
    std::chrono::milliseconds work_;
};

// The grab's and the handler's own time come out of the frame interval instead of adding to it:
// with 15 ms of grab and 15 ms of handling a picture, the stream still runs at 25 a second.
TEST(PollingCaptureStreamTest, KeepsItsFrameRateWhenEachPictureTakesWork)
{
    qv::SerialQueue queue(QStringLiteral("test.capture"));
    const auto screen = std::make_shared<BusyScreen>(15ms);
    StreamConfiguration configuration;
    configuration.size = QSize(64, 48);
    configuration.frameRate = 25;
    configuration.filter.area = QRect(0, 0, 64, 48);
    // Atomic because the handler counts while the test thread polls the value in waitUntil().
    std::atomic<int> pictures {0};
    auto stream = screen->openStream(configuration, qv::QtScheduler::shared(), queue, [&](const qv::VideoFrame &) {
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 15) {
        }
        ++pictures;
    });
    ASSERT_TRUE(stream);
    // Started before the stream, so the first grab is part of the measured time.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE((*stream)->start());
    // 26 pictures: the first at once, then 25 intervals of 40 ms; 70 ms each when the work stretched them.
    ASSERT_TRUE(qv::test::waitUntil([&] { return pictures >= 26; }, 5s));
    (*stream)->stop();
    // On schedule the run takes about 25 x 40 = 1000 ms; with the work added to each interval it
    // would take 25 x 70 = 1750 ms. The limit lies between the two and leaves room for a slow
    // machine.
    EXPECT_LT(clock.elapsed(), 1400) << "25 intervals of 40 ms took " << clock.elapsed() << " ms";
    // The lower bound catches a stream that doesn't wait at all: 26 pictures of 30 ms work back to
    // back would be done in about 780 ms.
    EXPECT_GE(clock.elapsed(), 950);
}

} // namespace
