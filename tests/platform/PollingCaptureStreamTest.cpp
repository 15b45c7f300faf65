#include "platform/base/Executor.h"
#include "platform/base/SerialQueue.h"
#include "platform/capture/ScreenCapturer.h"
#include "tests/fixtures/VirtualTime.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace qv::capture {
namespace {

// A screen whose grabs answer as scripted, then succeed.
class ScriptedScreen final : public ScreenCapturer {
public:
    explicit ScriptedScreen(std::deque<std::optional<Error>> failures)
        : failures_(std::move(failures))
    {}

    bool isSupported() const override { return true; }
    Error error() const override { return {}; }
    Result<ShareableContent> content() override { return ShareableContent {}; }
    Result<VideoFrame> grab(const ContentFilter &, QSize size, bool) override
    {
        std::lock_guard guard(lock_);
        ++grabs_;
        if (!failures_.empty()) {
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
    const std::vector<Case> cases = {
        {"a passing failure is skipped", {std::nullopt, moment, std::nullopt}, false, {}, 4},
        {"a permanent failure ends it", {std::nullopt, gone, std::nullopt}, false, {gone}, 2},
        {"stopped before: never reported", {gone}, true, {}, 0},
    };
    for (const Case &c : cases) {
        std::deque<std::optional<Error>> script = c.grabs;
        script.push_front(std::nullopt);
        const auto screen = std::make_shared<ScriptedScreen>(script);
        test::VirtualTime time;
        SerialQueue queue(QStringLiteral("test.capture"));
        int pictures = 0;
        std::vector<Error> ended;
        StreamConfiguration configuration;
        configuration.size = QSize(64, 48);
        configuration.frameRate = 10;
        auto stream = screen->openStream(configuration, time, queue, [&](const VideoFrame &) { ++pictures; });
        ASSERT_TRUE(stream.ok()) << c.name;
        stream.value()->setEndedHandler([&](const Error &why) { ended.push_back(why); });
        ASSERT_TRUE(stream.value()->start().ok()) << c.name;
        if (c.stopFirst)
            stream.value()->stop();
        for (int i = 0; i < 4; ++i) {
            time.advance(std::chrono::milliseconds(100));
            runSync(queue, [] {});
        }
        stream.value()->stop();
        runSync(queue, [] {});
        EXPECT_EQ(ended, c.ended) << c.name;
        EXPECT_EQ(pictures, c.pictures) << c.name;
    }
}

} // namespace
} // namespace qv::capture
