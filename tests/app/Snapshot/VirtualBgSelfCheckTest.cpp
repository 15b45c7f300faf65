// The virtual-background check in process: the real brand-background processor on the square
// segmentation model keeps a materialised mask through 800 rounds; subjects standing in for a
// processor show each failure: a mask that is a view into a reused buffer, a mask that comes
// only after the warm-up, and rounds past a shortened time limit.
#include "app/Snapshot/VirtualBgSelfCheck.h"

#include "platform/vision/PersonSegmenter.h"
#include "sdk/BrandBackgroundVideoProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace VirtualBgSelfCheck;
using namespace std::chrono_literals;

TEST(VirtualBgSelfCheck, TheRealProcessorKeepsAMaterialisedMaskThroughEveryRound)
{
    const auto segmenter = qv::vision::PersonSegmenter::create(qv::vision::PersonSegmenter::Model::square,
                                                               QStringLiteral(QUORVANE_SEGMENTATION_MODEL_DIR));
    ASSERT_TRUE(segmenter) << segmenter.error().message.toStdString();
    QImage brand(64, 48, QImage::Format_RGBA8888_Premultiplied);
    brand.fill(QColor::fromRgbF(0.16f, 0.42f, 0.80f));
    const auto processor = BrandBackgroundVideoProcessor::create(*segmenter, brand, 0ms);
    ASSERT_NE(processor, nullptr);
    const qv::VideoFrame frame = makeFrame();
    ASSERT_EQ(frame.width(), 640);
    ASSERT_EQ(frame.height(), 480);
    ASSERT_TRUE(std::all_of(frame.plane(0).begin(), frame.plane(0).end(), [](std::uint8_t b) { return b == 128; }));
    const Result result = check(subjectOf(processor), frame);
    EXPECT_TRUE(result.passed) << result.detail.toStdString();
    EXPECT_EQ(result.checks, 800);
    EXPECT_EQ(result.detail, QStringLiteral("800 轮通过,保留 mask 已落地(9 次抽查)"));
}

// A processor's stand-in: a working buffer it reuses for every frame, and the mask it keeps.
struct StandIn {
    QImage working {64, 48, QImage::Format_Grayscale8};
    QImage kept;
    std::atomic<int> frames {0};
};

TEST(VirtualBgSelfCheck, AMaskInAReusedBufferALateMaskAndSlowRoundsFail)
{
    const QString nineFalse = QStringLiteral("[false, false, false, false, false, false, false, false, false]");
    struct Case {
        const char *name;
        // Keeps a mask (or not) after frame number `n` (from 1).
        std::function<void(StandIn &, int n)> onFrame;
        Limits limits;
        Result expected;
    };
    const Case cases[] {
        {"a mask that is a view into the working buffer",
         [](StandIn &s, int) { s.kept = QImage(s.working.bits(), 64, 48, 64, QImage::Format_Grayscale8); },
         {50ms, 60s},
         {false, 800, QStringLiteral("跨轮保留的 mask 未落地(CIImage.pixelBuffer == nil):") + nineFalse}},
        {"a mask only from the third frame on",
         [](StandIn &s, int n) {
             if (n >= 3)
                 s.kept = s.working.copy();
         },
         {50ms, 60s},
         {false, 800,
          QStringLiteral("跨轮保留的 mask 未落地(CIImage.pixelBuffer == nil):[false, true, true, true, true, "
                         "true, true, true, true]")}},
        {"rounds slower than the limit",
         [](StandIn &s, int) {
             s.kept = s.working.copy();
             std::this_thread::sleep_for(2ms);
         },
         {50ms, 200ms},
         {false, 0, QStringLiteral("800 轮处理超时(>180s),疑似图深或性能异常")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The worker may outlive a timed-out check: it holds the stand-in itself.
        const auto standIn = std::make_shared<StandIn>();
        const auto onFrame = c.onFrame;
        Subject subject {[standIn, onFrame](const qv::VideoFrame &) { onFrame(*standIn, ++standIn->frames); },
                         [standIn] {
                             return ownsPixels(standIn->kept, {{standIn->working.constBits(),
                                                                std::size_t(standIn->working.sizeInBytes())}});
                         }};
        const Result result = check(subject, makeFrame(), c.limits);
        EXPECT_EQ(result.passed, c.expected.passed);
        EXPECT_EQ(result.checks, c.expected.checks);
        EXPECT_EQ(result.detail, c.expected.detail);
    }
}

} // namespace
