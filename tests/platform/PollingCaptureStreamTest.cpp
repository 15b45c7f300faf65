#include "platform/base/Scheduler.h"
#include "platform/base/SerialQueue.h"
#include "platform/capture/ScreenCapturer.h"
#include "tests/fixtures/Wait.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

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
    std::atomic<int> pictures {0};
    auto stream = screen->openStream(configuration, qv::QtScheduler::shared(), queue, [&](const qv::VideoFrame &) {
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 15) {
        }
        ++pictures;
    });
    ASSERT_TRUE(stream);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE((*stream)->start());
    // 26 pictures: the first at once, then 25 intervals of 40 ms; 70 ms each when the work stretched them.
    ASSERT_TRUE(qv::test::waitUntil([&] { return pictures >= 26; }, 5s));
    (*stream)->stop();
    EXPECT_LT(clock.elapsed(), 1400) << "25 intervals of 40 ms took " << clock.elapsed() << " ms";
    EXPECT_GE(clock.elapsed(), 950);
}

} // namespace
