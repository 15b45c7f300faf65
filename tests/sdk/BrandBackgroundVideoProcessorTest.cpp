/*
 * Drives BrandBackgroundVideoProcessor with scripted masks and a virtual clock, and checks which
 * frames come back unchanged and what the composited ones show. A frame goes in through process();
 * the segmenter gets a scaled upright picture on another thread, and its mask, stored under a key
 * of size and rotation, serves later frames with that key. Because answers arrive in the
 * background, the tests poll with waitUntil and move the clock themselves between frames. A test
 * that wants a new segmenter has to put it in the fixture before make() hands it to a processor.
 */
#include "sdk/BrandBackgroundVideoProcessor.h"

#include "platform/base/DebugLog.h"
#include "sdk/VirtualBackgroundProcessors.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using qv::VideoFrame;

// A segmenter that answers what the test scripts: by default the left half of the picture is the
// person. It records the pictures it was given, can hold an answer until released, and can make
// each answer cost virtual time.
class ScriptedSegmenter final : public qv::vision::PersonSegmenter {
public:
    // Records the picture, waits while held, spends the virtual cost, then fails or paints the
    // mask, in that order. Recording comes before the wait, so calls() already counts a request
    // that is still held; tests use this to know that the work has begun.
    qv::Result<QImage> segment(const QImage &picture) override
    {
        std::unique_lock guard(lock_);
        inputs_.push_back(picture);
        // The wait gives the lock back while it sleeps, so inputs(), allow() and release() can run
        // during a held answer.
        released_.wait(guard, [&] { return !holding_ || permits_ > 0; });
        // A permit is spent only while holding: after allow(1) one call passes and the next one
        // waits again. Permits left over at release() stay and count for a later hold().
        if (holding_)
            --permits_;
        // The clock moves before the answer is returned, so the cost shows up as time spent inside
        // segment().
        if (time_ && costMs_)
            time_->advance(std::chrono::milliseconds(costMs_));
        if (failure_)
            return qv::Error {QStringLiteral("test"), 1, *failure_};
        QImage mask(picture.size(), QImage::Format_Grayscale8);
        mask.fill(0);
        if (!allBackground_) {
            // The painter sits in its own block so that it has finished with the mask before the
            // mask is returned. For a picture 512 wide it fills columns 0 to 255.
            QPainter painter(&mask);
            painter.fillRect(QRect(0, 0, picture.width() / 2, picture.height()), Qt::white);
        }
        return mask;
    }

    // Hands out a copy made under the lock, so a test can index it while the worker adds more
    // pictures.
    std::vector<QImage> inputs() const
    {
        const std::lock_guard guard(lock_);
        return inputs_;
    }
    std::size_t calls() const { return inputs().size(); }
    // Stops the answers that have not yet passed the wait in segment(). One already past it still
    // comes out, which the fading test has to allow for.
    void hold()
    {
        const std::lock_guard guard(lock_);
        holding_ = true;
    }
    // While holding, lets `count` more answers through.
    void allow(int count)
    {
        {
            const std::lock_guard guard(lock_);
            permits_ += count;
        }
        released_.notify_all();
    }
    void release()
    {
        {
            const std::lock_guard guard(lock_);
            holding_ = false;
        }
        released_.notify_all();
    }
    // Set this before the processor is made, so the message does not change while an answer is
    // being worked out.
    void failWith(QString message) { failure_ = std::move(message); }
    // Can be called in mid-test: a call blocked by hold() reads the flag after it wakes, so it too
    // answers with an empty mask.
    void answerAllBackground()
    {
        const std::lock_guard guard(lock_);
        allBackground_ = true;
    }
    // Keeps a pointer to the clock, so the clock has to outlive the segment() calls. The cost is
    // spent on each call, not just on the next one.
    void costs(qv::test::VirtualTime &time, int ms)
    {
        time_ = &time;
        costMs_ = ms;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable released_;
    std::vector<QImage> inputs_;
    bool holding_ = false;
    int permits_ = 0;
    std::optional<QString> failure_;
    bool allBackground_ = false;
    qv::test::VirtualTime *time_ = nullptr;
    int costMs_ = 0;
};

// The two colours differ by 180, 170 and 140 in red, green and blue, far more than the tolerances
// used below, so a probe cannot match both.
const QColor kCamera(20, 200, 40), kBrand(200, 30, 180);

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

VideoFrame cameraFrame(QSize size, int rotation = 0, std::int64_t timestampUs = 42)
{
    VideoFrame frame = VideoFrame::fromImage(filled(size, kCamera), timestampUs);
    frame.setRotation(rotation);
    return frame;
}

// Each channel is compared on its own. With the default tolerance, (26,194,46) is near
// (20,200,40), but (27,200,40) is not, because red is off by 7.
bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(QColor c)
{
    return QStringLiteral("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

// Compares the address of the first plane, not its contents: equal means the processor handed back
// the very same buffer. A composited frame has its own buffer, so it counts as changed whatever it
// looks like.
bool samePixels(const VideoFrame &a, const VideoFrame &b)
{
    return a.plane(0).data() == b.plane(0).data();
}

// Reads the whole log again on each call. A file that cannot be opened counts as having no lines,
// and empty parts are skipped so the final newline adds none.
QStringList logLines()
{
    QFile file(*qv::debugLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

class BrandBackgroundVideoProcessorTest : public ::testing::Test {
protected:
    // Uses the segmenter the fixture holds at this moment. Without an interval the processor works
    // one out from the cost of segmentation; a given one, even 0, replaces that.
    std::shared_ptr<BrandBackgroundVideoProcessor>
    make(std::optional<QImage> image = filled(QSize(640, 360), kBrand),
         std::optional<std::chrono::milliseconds> interval = std::nullopt)
    {
        return BrandBackgroundVideoProcessor::create(segmenter, image, interval, time);
    }
    // Feeds frames of that shape until a mask for it is stored; the last frame's output.
    VideoFrame composited(BrandBackgroundVideoProcessor &processor, const VideoFrame &frame)
    {
        VideoFrame out;
        const bool stored = qv::test::waitUntil([&] {
            // A segmenter that costs nothing gives an interval of 33 ms, so a step of 40 ms makes
            // each pass late enough to ask for a new mask.
            time.advance(std::chrono::milliseconds(40));
            out = processor.process(frame);
            return !samePixels(out, frame);
        });
        // An ASSERT macro needs a function that returns void, so this one only records the failure
        // and the last output is still returned.
        EXPECT_TRUE(stored) << "a mask for the frame's key is stored";
        return out;
    }

    std::shared_ptr<ScriptedSegmenter> segmenter = std::make_shared<ScriptedSegmenter>();
    qv::test::VirtualTime time;
};

TEST_F(BrandBackgroundVideoProcessorTest, SegmentsAt512OnTheLongSideAndKeysFramesByUprightSizeAndRotation)
{
    struct Case {
        QSize buffer;
        int rotation;
        QSize input;
        const char *key;
    };
    // The long side becomes 512 whether that shrinks or enlarges: 1920x1080 gives 1080 * 512 /
    // 1920 = 288, and 320x240 grows to 512x384. At 90 degrees the upright size is 1080x1920, so
    // both the input and the key are portrait.
    for (const Case &c :
         {Case {{1920, 1080}, 0, {512, 288}, "1920x1080:0"}, Case {{480, 640}, 0, {384, 512}, "480x640:0"},
          Case {{320, 240}, 0, {512, 384}, "320x240:0"}, Case {{1920, 1080}, 90, {288, 512}, "1080x1920:90"},
          Case {{1280, 720}, 180, {512, 288}, "1280x720:180"}}) {
        // A new segmenter for each case, so inputs().front() is this case's picture and not one
        // from the case before.
        segmenter = std::make_shared<ScriptedSegmenter>();
        const auto processor = make();
        ASSERT_TRUE(processor);
        const VideoFrame frame = cameraFrame(c.buffer, c.rotation);
        EXPECT_TRUE(samePixels(processor->process(frame), frame)) << c.key << ": the first frame passes unchanged";
        ASSERT_TRUE(qv::test::waitUntil([&] { return processor->storedMask().second == QString::fromLatin1(c.key); }))
            << c.key;
        EXPECT_EQ(segmenter->inputs().front().size(), c.input) << c.key;
        EXPECT_EQ(processor->storedMask().first.size(), c.input) << c.key;
        // Only quarter turns swap the sides: 90 % 180 is 90, while 180 % 180 is 0 and keeps the
        // buffer's shape.
        const QSize upright = c.rotation % 180 ? c.buffer.transposed() : c.buffer;
        EXPECT_EQ(BrandBackgroundVideoProcessor::segmentationSize(upright), c.input) << c.key;
        EXPECT_EQ(BrandBackgroundVideoProcessor::frameKey(upright, c.rotation), QString::fromLatin1(c.key));
    }
}

TEST_F(BrandBackgroundVideoProcessorTest, TheCameraShowsWhereTheMaskIsWhiteAndTheBrandWhereItIsBlack)
{
    const auto processor = make();
    const VideoFrame frame = cameraFrame(QSize(1280, 720), 0, 777);
    const VideoFrame out = composited(*processor, frame);
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.width(), 1280);
    EXPECT_EQ(out.height(), 720);
    EXPECT_EQ(out.timestampUs(), 777);
    EXPECT_EQ(out.rotation(), 0);
    const QImage image = out.toImage();
    // The scripted person ends at x = 640 of 1280, so x = 320 and x = 960 lie in the middle of
    // each half, well away from the soft edge.
    EXPECT_TRUE(near(image.pixelColor(320, 360), kCamera)) << describe(image.pixelColor(320, 360));
    EXPECT_TRUE(near(image.pixelColor(960, 360), kBrand)) << describe(image.pixelColor(960, 360));
    // The edge is feathered: grey in the mask mixes the two.
    const QColor edge = image.pixelColor(640, 360);
    EXPECT_FALSE(near(edge, kCamera, 20) || near(edge, kBrand, 20)) << describe(edge);
    EXPECT_TRUE(near(frame.toImage().pixelColor(960, 360), kCamera)) << "the camera's own frame is untouched";
}

TEST_F(BrandBackgroundVideoProcessorTest, AQuarterTurnedFrameIsCompositedUprightAndComesBackAsItCame)
{
    const auto processor = make();
    // The buffer is 1920 x 1080; upright it is 1080 x 1920, whose left half (the person) is the
    // buffer's bottom half once turned back.
    const VideoFrame out = composited(*processor, cameraFrame(QSize(1920, 1080), 90));
    EXPECT_EQ(processor->storedMask().second, QStringLiteral("1080x1920:90"));
    ASSERT_EQ(out.width(), 1920);
    ASSERT_EQ(out.height(), 1080);
    EXPECT_EQ(out.rotation(), 90);
    const QImage image = out.toImage();
    // In the 1080 high buffer the person fills the rows from 540 down, so row 900 shows the camera
    // and row 180 the brand.
    EXPECT_TRUE(near(image.pixelColor(960, 900), kCamera)) << describe(image.pixelColor(960, 900));
    EXPECT_TRUE(near(image.pixelColor(960, 180), kBrand)) << describe(image.pixelColor(960, 180));
}

TEST_F(BrandBackgroundVideoProcessorTest, AFrameOfANewKeyPassesUnchangedUntilItsOwnMaskIsStored)
{
    const auto processor = make();
    // A mask for 640x360:0 is stored first. The frames below then pass unchanged because their key
    // differs, not because there is no mask at all.
    composited(*processor, cameraFrame(QSize(640, 360)));
    segmenter->hold();
    // One frame changes the size, the other only the rotation: 640x360 at 180 degrees has the same
    // upright size but needs its own mask. The hold keeps either mask from arriving during the
    // check.
    for (const VideoFrame &frame : {cameraFrame(QSize(640, 480)), cameraFrame(QSize(640, 360), 180)}) {
        time.advance(std::chrono::milliseconds(40));
        EXPECT_TRUE(samePixels(processor->process(frame), frame)) << frame.width() << "x" << frame.height();
    }
    segmenter->release();
    composited(*processor, cameraFrame(QSize(640, 360), 180));
}

TEST_F(BrandBackgroundVideoProcessorTest, AMaskThatFinishesAfterTheKeyChangedIsDroppedAndANewOneRequested)
{
    const auto processor = make();
    segmenter->hold();
    processor->process(cameraFrame(QSize(640, 360)));
    // Waits until the worker is inside segment() with the landscape picture; otherwise the key
    // could change before the first request had begun.
    ASSERT_TRUE(qv::test::waitUntil([&] { return segmenter->calls() == 1; }));
    time.advance(std::chrono::milliseconds(40));
    const VideoFrame portrait = cameraFrame(QSize(360, 640));
    processor->process(portrait); // the key changes while the first mask is computed
    segmenter->release();
    ASSERT_TRUE(qv::test::waitUntil([&] {
        time.advance(std::chrono::milliseconds(40));
        processor->process(portrait);
        return segmenter->calls() >= 2;
    }));
    EXPECT_EQ(segmenter->inputs()[1].size(), QSize(288, 512)) << "the next due frame asked for its own mask";
    // The stored key stays empty until a first mask is kept, so the first key to appear here tells
    // whether the landscape mask got in.
    ASSERT_TRUE(qv::test::waitUntil([&] { return !processor->storedMask().second.isEmpty(); }));
    EXPECT_EQ(processor->storedMask().second, QStringLiteral("360x640:0")) << "the landscape mask was never stored";
}

TEST_F(BrandBackgroundVideoProcessorTest, APersonTheSegmenterMissesFadesOverTheNextMasks)
{
    const auto processor = make();
    const VideoFrame frame = cameraFrame(QSize(640, 360));
    composited(*processor, frame);
    // The mask is 512x288, so (128, 144) is the middle of the person's half and (384, 144) the
    // middle of the background half.
    const auto storedAt = [&](int x) { return int(processor->storedMask().first.pixelColor(x, 144).red()); };
    EXPECT_EQ(storedAt(128), 255);
    // One answer at a time, so no second mask is merged before the test reads the first.
    segmenter->hold();
    segmenter->answerAllBackground();
    // Each new mask keeps 0.347 of the one before where the segmenter now sees no one (the first
    // to change may follow one more mask asked for before).
    for (const int expected : {88, 31, 11}) {
        // The expected values come from 255 * 0.347 = 88, then 88 * 0.347 = 31, then 31 * 0.347 =
        // 11. The image's cacheKey changes with a new mask even if its pixels are the same, so it
        // shows when one was stored.
        qint64 before = processor->storedMask().first.cacheKey();
        // One permit for each expected value: two answers in one round would fade the mask twice
        // before it is read.
        segmenter->allow(1);
        ASSERT_TRUE(qv::test::waitUntil([&] {
            time.advance(std::chrono::milliseconds(40));
            processor->process(frame);
            const qint64 now = processor->storedMask().first.cacheKey();
            if (now != before && storedAt(128) == 255)
                before = now; // answered before the hold, so it took no turn: the next is ours
            return now != before;
        }));
        EXPECT_NEAR(storedAt(128), expected, 2);
        EXPECT_EQ(storedAt(384), 0);
    }
    segmenter->release();
    // A mask of another size is not merged: a new key starts from the segmenter's own answer.
    const VideoFrame other = cameraFrame(QSize(360, 640));
    ASSERT_TRUE(qv::test::waitUntil([&] {
        time.advance(std::chrono::milliseconds(40));
        processor->process(other);
        return processor->storedMask().second == QStringLiteral("360x640:0");
    }));
    // x = 50 is in the left half of the 288 wide mask, where the old key's masks had the person. A
    // plain 0 shows that nothing was carried over.
    EXPECT_EQ(processor->storedMask().first.pixelColor(50, 256).red(), 0);
}

TEST_F(BrandBackgroundVideoProcessorTest, TheMaskIntervalFollowsWhatTheLastSegmentationCost)
{
    struct Case {
        int costMs;
        std::optional<std::chrono::milliseconds> override;
        int intervalMs;
    };
    // Costs of 0 and 20 ms both give 33 ms, while 30 ms gives 66 and 60 ms gives 110. In the last
    // case the override of 0 wins over the same 60 ms cost.
    for (const Case &c : {Case {0, std::nullopt, 33}, Case {20, std::nullopt, 33}, Case {30, std::nullopt, 66},
                          Case {60, std::nullopt, 110}, Case {60, std::chrono::milliseconds(0), 0}}) {
        segmenter = std::make_shared<ScriptedSegmenter>();
        segmenter->costs(time, c.costMs);
        const auto processor = make(filled(QSize(64, 36), kBrand), c.override);
        const VideoFrame frame = cameraFrame(QSize(320, 180));
        processor->process(frame);
        ASSERT_TRUE(qv::test::waitUntil([&] { return !processor->storedMask().second.isEmpty(); }));
        // Between the request and the stored mask only the segmenter moves the clock, so taking
        // its cost off the current time gives the moment of the request.
        const std::int64_t askedAt = time.monotonicMs() - c.costMs;
        const qint64 firstMask = processor->storedMask().first.cacheKey();
        // Just before the interval is over no mask is asked for; at its end one is.
        if (c.intervalMs > 0) {
            // With a cost of 60 and an interval of 110 the clock already stands at askedAt + 60.
            // It moves by 49 to askedAt + 109, where no mask is due, and the step below adds the
            // last 1 ms.
            time.advance(std::chrono::milliseconds(askedAt + c.intervalMs - 1 - time.monotonicMs()));
            processor->process(frame);
            EXPECT_EQ(segmenter->calls(), 1u) << c.costMs;
        }
        // With the override of 0 the difference is -60, so it is cut to 0 and the clock does not
        // run backwards.
        time.advance(std::chrono::milliseconds(std::max<std::int64_t>(0, askedAt + c.intervalMs - time.monotonicMs())));
        processor->process(frame);
        // The segmenter is called on the processor's own queue, a moment after the request.
        EXPECT_TRUE(qv::test::waitUntil([&] { return segmenter->calls() == 2u; })) << c.costMs;
        // The second segmentation also moves the shared clock. Waiting for its mask keeps that
        // step from landing in the next case.
        EXPECT_TRUE(qv::test::waitUntil([&] { return processor->storedMask().first.cacheKey() != firstMask; }));
    }
}

TEST_F(BrandBackgroundVideoProcessorTest, OnlyTheClassroomBackgroundIsCardedAndOnlyForFramesNarrowerThanItsCard)
{
    // A classroom background 1920 x 1080: its 4:3 card (1440 x 1080) has a green top band over
    // blue; outside the card it is red.
    QImage brand = filled(QSize(1920, 1080), Qt::red);
    {
        QPainter painter(&brand);
        painter.fillRect(QRect(240, 0, 1440, 1080), Qt::blue);
        painter.fillRect(QRect(240, 0, 1440, 100), Qt::green);
    }
    struct Case {
        const char *name;
        bool classroom; // the picture as the classroom background, else as a preset
        QSize frame;
        QPoint probe;
        QColor expected;
    };
    // Each probe can be traced back to the picture. In the 480x480 classroom case the card is
    // drawn 360 high from y = 60, at a third of its size, so y = 70 is row 30, inside the 100 row
    // green band. The same frame as a preset is covered at 480 / 1080, so y = 70 is about row 157,
    // which is blue. In the 640x360 case x = 10 is column 30, left of the card, hence red.
    const Case cases[] = {
        {"16:9 cover shows the whole picture", true, {640, 360}, {10, 180}, Qt::red},
        {"4:3 cover", true, {480, 360}, {240, 70}, Qt::blue},
        {"1:1 card fitted to the width", true, {480, 480}, {240, 70}, Qt::green},
        {"portrait card fitted to the width", true, {360, 640}, {180, 195}, Qt::green},
        {"a 1:1 preset is covered", false, {480, 480}, {240, 70}, Qt::blue},
        {"a portrait preset is covered", false, {360, 640}, {180, 195}, Qt::blue},
    };
    for (const Case &c : cases) {
        segmenter = std::make_shared<ScriptedSegmenter>();
        segmenter->answerAllBackground();
        // The constructor is called directly to mark the given picture as the classroom
        // background; create() with a picture treats it as a preset.
        auto processor =
            c.classroom ? std::make_shared<BrandBackgroundVideoProcessor>(segmenter, brand, true, std::nullopt, time)
                        : make(brand);
        EXPECT_EQ(processor->usesCardSafetyArea(), c.classroom) << c.name;
        const QImage out = composited(*processor, cameraFrame(c.frame)).toImage();
        EXPECT_TRUE(near(out.pixelColor(c.probe), c.expected, 12))
            << c.name << ": " << describe(out.pixelColor(c.probe));
    }
    // A picture with nothing in it gives black.
    segmenter = std::make_shared<ScriptedSegmenter>();
    segmenter->answerAllBackground();
    const auto empty = make(QImage());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(near(composited(*empty, cameraFrame(QSize(320, 180))).toImage().pixelColor(160, 90), Qt::black));
}

TEST_F(BrandBackgroundVideoProcessorTest, TheCardGeometry)
{
    using namespace BrandBackgroundPlate;
    // The card is the largest centred 4:3 area: 1080 * 4 / 3 = 1440 wide, with (1920 - 1440) / 2 =
    // 240 left on each side. An empty picture gives a 1x1 card instead of an empty one.
    EXPECT_EQ(contentRect(QSizeF(1920, 1080)), QRectF(240, 0, 1440, 1080));
    EXPECT_EQ(contentRect(QSizeF(1440, 1080)), QRectF(0, 0, 1440, 1080));
    EXPECT_EQ(contentRect(QSizeF(0, 0)), QRectF(0, 0, 1, 1));
    struct Case {
        QSizeF frame;
        bool fill;
        QRectF fitted;
    };
    // The card is fitted to the width: 360 wide gives 270 high, placed at (640 - 270) / 2 = 185. A
    // frame of exactly 4:3 needs no fill, and neither does one that is only 1 wide, although it is
    // narrower than the card.
    for (const Case &c : {Case {{1280, 720}, false, {0, 0, 1280, 720}}, Case {{640, 480}, false, {0, 0, 640, 480}},
                          Case {{480, 480}, true, {0, 60, 480, 360}}, Case {{360, 640}, true, {0, 185, 360, 270}},
                          Case {{1, 640}, false, {0, 319.625, 1, 0.75}}, Case {{0, 0}, false, {0, 0, 0, 0}}}) {
        EXPECT_EQ(needsFill(QSizeF(1920, 1080), c.frame), c.fill) << c.frame.width() << "x" << c.frame.height();
        EXPECT_EQ(fittedContentRect(QSizeF(1920, 1080), c.frame), c.fitted)
            << c.frame.width() << "x" << c.frame.height();
    }
}

TEST_F(BrandBackgroundVideoProcessorTest, ASegmentationFailureIsLoggedOnceAndFramesPassUnchanged)
{
    segmenter->failWith(QStringLiteral("模型坏了"));
    // An interval of 0 lets the processor ask again without the clock moving, so repeated failures
    // come quickly.
    const auto processor = make(filled(QSize(64, 36), kBrand), std::chrono::milliseconds(0));
    // The log may already hold lines from elsewhere, so only those added after this count are
    // checked.
    const int before = int(logLines().size());
    const VideoFrame frame = cameraFrame(QSize(320, 180));
    for (std::size_t round = 1; round <= 3; ++round) {
        ASSERT_TRUE(qv::test::waitUntil([&] {
            EXPECT_TRUE(samePixels(processor->process(frame), frame));
            return segmenter->calls() >= round;
        }));
    }
    // The third answer may still be on its way to the processor; a fourth request proves it came.
    ASSERT_TRUE(qv::test::waitUntil([&] {
        processor->process(frame);
        return segmenter->calls() >= 4;
    }));
    const QStringList lines = logLines().mid(before);
    const QString expected = QStringLiteral("virtualBg: 人像分割失败:模型坏了 —— 品牌背景暂不生效(相机轨回退原帧)");
    // The line is matched by its end, which leaves room for whatever the logger puts in front.
    // Exactly one match after at least three failed answers shows that repeats are not logged.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.endsWith(expected); }), 1)
        << lines.join(u'\n').toStdString();
    // No other virtualBg line may appear either: each one has to carry the segmenter's own
    // message.
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const QString &l) {
        return l.contains(QStringLiteral("virtualBg")) && !l.contains(QStringLiteral("模型坏了"));
    }));
}

TEST_F(BrandBackgroundVideoProcessorTest, NoPictureAndNoClassroomBackgroundMakesNoProcessor)
{
    EXPECT_FALSE(BrandBackgroundVideoProcessor::create(nullptr, filled(QSize(8, 8), kBrand)));
    // This binary has no built-in picture and the cache is empty: no classroom background.
    VirtualBackgroundProcessors::installAssetLoader([](const QString &) { return QImage(); });
    EXPECT_FALSE(BrandBackgroundVideoProcessor::create(segmenter, std::nullopt));
    // The loader is not part of the fixture, so it is taken out again here and does not stay in
    // place for later tests.
    VirtualBackgroundProcessors::installAssetLoader(nullptr);
    // Tiny and null frames pass as they are.
    const auto processor = make();
    // A side of 1 pixel is too small to composite. Null is checked before samePixels(), so the
    // planes of a null frame are not compared.
    for (const VideoFrame &frame : {VideoFrame(), cameraFrame(QSize(1, 100)), cameraFrame(QSize(100, 1))})
        EXPECT_TRUE(processor->process(frame).isNull() == frame.isNull() &&
                    (frame.isNull() || samePixels(processor->process(frame), frame)));
}

} // namespace
