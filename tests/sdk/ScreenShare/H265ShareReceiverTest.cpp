/*
 * Drives one H265ShareReceiver through a scripted transport on virtual time, so no network or real
 * clock is involved. A unit given to the transport waits in the receiver until the test advances
 * time, which runs the pacing and decoding; the decoded picture reaches the view when the main
 * thread is drained. Tests that feed units one by one build no backlog, while those that call the
 * transport directly can hold time still to pile units up. Results are read from counters, log
 * lines, the delegate's lines and a reference decode of the same units.
 */
#include "sdk/ScreenShare/H265ShareReceiver.h"

#include "platform/codec/VideoDecoder.h"
#include "sdk/ScreenShare/ScreenShareConfig.h"
#include "sdk/ScreenShare/ShareReceiveView.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/ScreenShare/LogTail.h"
#include "tests/sdk/ScreenShare/ReceiverHarness.h"
#include "tests/sdk/ScreenShare/TestEncodes.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Quorvane::ShareCodec;
using qv::test::EncodedUnit;

// libx265 settings with key pictures (an IDR, then CRAs) at a fixed interval.
const char *const kKeyEvery5 = "log-level=error:keyint=5:min-keyint=5:scenecut=0";
// A min-keyint equal to keyint and scenecut off pin the key pictures down: with 10 they are units
// 0, 10, 20. Tests cut their unit ranges at these places.
const char *const kKeyEvery10 = "log-level=error:keyint=10:min-keyint=10:scenecut=0";
const char *const kKeyEvery20 = "log-level=error:keyint=20:min-keyint=20:scenecut=0";

QByteArray nalOfType(const QByteArray &unit, int hevcType)
{
    qsizetype at = 0;
    while ((at = unit.indexOf(QByteArray("\x00\x00\x01", 3), at)) >= 0) {
        at += 3;
        // The type is the six bits after the top bit of the first header byte: 0x42 shifted right
        // by one gives 33, an SPS. The size check covers a start code at the very end, which has
        // no header byte after it.
        if (at < unit.size() && ((static_cast<unsigned char>(unit[at]) >> 1) & 0x3F) == hevcType)
            return unit.mid(at, 2);
    }
    return {};
}

// The key frame with its VPS changed in vps_reserved_0xffff_16bits, which decoders only warn about.
QByteArray withChangedVps(QByteArray unit)
{
    const qsizetype vps = unit.indexOf(QByteArray("\x00\x00\x01\x40\x01", 5));
    EXPECT_GE(vps, 0);
    // Three bytes of start code, two of NAL header and two of other VPS fields come first, so this
    // is the second byte of the 16 reserved bits: 0xff becomes 0xfe. The unit is taken by value,
    // so the caller's stays as encoded.
    unit[vps + 3 + 5] = char(0xfe);
    return unit;
}

// The order of the members matters: time comes first and so is destroyed last, and view comes
// after share, so it goes before the receiver that made it.
struct H265ShareReceiverTest : ::testing::Test {
    qv::test::VirtualTime time;
    std::shared_ptr<qv::test::ScriptedTransport> transport = std::make_shared<qv::test::ScriptedTransport>();
    std::shared_ptr<qv::test::ReceivingShare> share;
    std::shared_ptr<qv::test::RecordingReceiverDelegate> delegate =
        std::make_shared<qv::test::RecordingReceiverDelegate>();
    std::unique_ptr<Quorvane::ShareReceiveView> view;
    qv::test::LogTail log {QStringLiteral("receiver: ")};

    H265ShareReceiverTest()
    {
        time.advance(10s); // the pacer reads a monotonic time of 0 as "unset"
        share = qv::test::ReceivingShare::make(time, time);
        share->setDelegate(delegate);
        // The view is made before the start, since units that come while there is no view are
        // dropped.
        view.reset(share->receiver->createReceiveView());
        view->resize(320, 192);
        share->start(
            Quorvane::ScreenShareConfig(QStringLiteral("room-1"), Quorvane::ScreenShareRole::receiver, transport));
    }
    ~H265ShareReceiverTest() override { share->stop(); }

    Quorvane::H265ShareReceiver &receiver() { return *share->receiver; }

    // Delivers the units as the transport would and lets their decodes run.
    void feed(const std::vector<EncodedUnit> &units)
    {
        // Advancing by 0 ms after each unit runs its decode before the next one arrives, so no
        // backlog forms. The main thread turns once, at the end: after several units the view
        // shows the last picture.
        for (const EncodedUnit &unit : units) {
            transport->frame(unit.annexB);
            time.advance(0ms);
        }
        qv::test::drainMainThread();
    }
    void feed(const QByteArray &unit) { feed(std::vector<EncodedUnit> {{unit, 0}}); }

    int logged(const QString &text) const { return int(log.lines().filter(text).size()); }
};

TEST_F(H265ShareReceiverTest, AnInterFrameBeforeTheFirstKeyFrameIsDroppedAndTheKeyFrameIsShown)
{
    const auto units = qv::test::encodeWith({.card = qv::test::testCard({160, 96})});
    feed(units[1].annexB);
    EXPECT_EQ(logged(QStringLiteral("receiver: 首帧制式未定(无参数集),跳过 size=")), 1);
    EXPECT_FALSE(view->hasPicture());
    feed(units);
    EXPECT_EQ(receiver().decodedFrames(), std::int64_t(units.size()));
    EXPECT_EQ(receiver().currentCodec(), ShareCodec::hevc);
    ASSERT_TRUE(view->hasPicture());
    const QImage shown = view->grab().toImage();
    EXPECT_TRUE(qv::test::showsTestCard(shown, view->pictureRect().toRect()));
    EXPECT_EQ(view->pictureRect(), QRectF(0, 0, 320, 192)) << "160x96 fills a 320x192 view";
}

TEST_F(H265ShareReceiverTest, ANewPpsRebuildsTheDecoderAndTheUnitItselfIsDecoded)
{
    const auto first = qv::test::encodeHevc(5, 0);
    const auto second = qv::test::encodeWith({.options = "log-level=error:cbqpoffs=3"});
    ASSERT_EQ(nalOfType(first[0].annexB, 33), nalOfType(second[0].annexB, 33)) << "only the PPS differs";
    feed(first);
    feed(second);
    EXPECT_EQ(logged(QStringLiteral("receiver: 发送端会话切换(SPS/PPS 变化),重建解码器")), 1);
    EXPECT_EQ(logged(QStringLiteral("receiver: 需要重画 —— 发送端会话切换")), 1);
    EXPECT_EQ(receiver().decodedFrames(), std::int64_t(first.size() + second.size()))
        << "the new key frame and all after it decode";
}

TEST_F(H265ShareReceiverTest, AChangedVpsAloneKeepsTheDecoder)
{
    const auto units = qv::test::encodeHevc(6, 0);
    feed(units);
    feed(withChangedVps(units[0].annexB));
    EXPECT_EQ(logged(QStringLiteral("发送端会话切换")), 0);
    EXPECT_EQ(receiver().currentCodec(), ShareCodec::hevc);
    // Six units and the altered key frame make 7 decodes: the decoder already there takes it as
    // well.
    EXPECT_EQ(receiver().decodedFrames(), std::int64_t(units.size() + 1));
}

TEST_F(H265ShareReceiverTest, AnH264KeyFrameSwitchesCodecAndItsInterFramesGoToTheNewDecoder)
{
    feed(qv::test::encodeHevc(4, 0));
    const auto h264 = qv::test::encodeH264(6);
    // With no parameter sets to go by, an inter frame has to follow the codec of the last key
    // frame; otherwise the units after the H.264 key frame would go to the HEVC decoder.
    ASSERT_FALSE(Quorvane::ShareCodecs::sniff(h264[3].annexB).has_value()) << "an inter frame names no codec";
    feed(h264);
    EXPECT_EQ(logged(QStringLiteral("receiver: 码流制式切换(HEVC⇄H.264),复位解码器按新制式重建")), 1);
    EXPECT_EQ(receiver().currentCodec(), ShareCodec::h264);
    EXPECT_EQ(receiver().decodedFrames(), std::int64_t(4 + h264.size()));
}

TEST_F(H265ShareReceiverTest, ADiscardFromTheBacklogSkipsToTheNextKeyPictureAndAsksForTheGroupAtOnce)
{
    const auto units = qv::test::encodeWith({.frames = 30, .options = kKeyEvery20});
    feed(units[0].annexB); // decoded: the decoder is idle again
    for (std::size_t i = 1; i <= 13; ++i)
        transport->frame(units[i].annexB); // virtual time stands still: none has run yet
    // Thirteen units wait and one is discarded, so the backlog holds 12. Unit 1 goes, being the
    // oldest.
    EXPECT_EQ(receiver().droppedDecodeFrames(), 1);
    EXPECT_EQ(log.lines().filter(QStringLiteral("receiver: 解码积压,丢最旧一帧保最新(累计 ")),
              QStringList({"receiver: 解码积压,丢最旧一帧保最新(累计 1)"}));
    time.advance(0ms);
    qv::test::drainMainThread();
    EXPECT_EQ(transport->resyncs, 1) << "asked at once";
    EXPECT_EQ(receiver().decodedFrames(), 1) << "nothing after the discarded unit is decoded";
    // Units 2 to 13: they come after the discarded unit 1, and the next key picture is unit 20.
    EXPECT_EQ(receiver().skippedUnits(), 12);

    // The relay answers with its group from the key picture at once; then the stream goes on.
    for (std::size_t i = 0; i <= 13; ++i)
        transport->frame(units[i].annexB);
    // These 14 units are more than the 12 a backlog holds, but they start with the key picture
    // that was asked for, and discarding one would break the group again.
    EXPECT_EQ(receiver().droppedDecodeFrames(), 1) << "the answer is worked through whole";
    time.advance(0ms);
    feed(std::vector<EncodedUnit>(units.begin() + 14, units.end()));
    // One decode at the start, units 0 to 13 from the answer and units 14 to 29 from the stream
    // make 31; unit 0 is decoded twice.
    EXPECT_EQ(receiver().decodedFrames(), 1 + 14 + 16);
    EXPECT_EQ(transport->resyncs, 1);
    EXPECT_EQ(receiver().decoderErrors(), 0);
    EXPECT_EQ(view->picture(), qv::test::decodeAll(qv::VideoCodec::H265, units).back());
}

TEST_F(H265ShareReceiverTest, AGroupArrivingAtOnceAtTheStartIsDecodedWhole)
{
    const auto units = qv::test::encodeHevc(40, 0);
    for (const EncodedUnit &unit : units)
        transport->frame(unit.annexB); // as a relay's answer to a join: the group so far, at once
    time.advance(0ms);
    // Forty waiting units are well over the 12 of the backlog test, yet none goes: a loss here
    // would break the group before its first picture was shown.
    EXPECT_EQ(receiver().droppedDecodeFrames(), 0);
    EXPECT_EQ(receiver().decodedFrames(), 40);
    EXPECT_EQ(transport->resyncs, 0);
}

TEST_F(H265ShareReceiverTest, RepeatsOfPicturesAlreadyDecodedAreLeftOut)
{
    const auto units = qv::test::encodeWith({.frames = 20, .options = kKeyEvery10});
    feed(std::vector<EncodedUnit>(units.begin(), units.begin() + 15));
    // A watchdog's resync answered while the picture was fine after all: the group again.
    feed(std::vector<EncodedUnit>(units.begin() + 10, units.begin() + 15));
    feed(std::vector<EncodedUnit>(units.begin() + 15, units.end()));
    // Units 10 to 14 come twice. The second time they are left out, although 10 is a key picture,
    // so 15 + 5 = 20 pictures decode and unit 15 still finds its references.
    EXPECT_EQ(receiver().repeatedUnits(), 5);
    EXPECT_EQ(receiver().decodedFrames(), 20);
    EXPECT_EQ(receiver().decoderErrors(), 0);
    EXPECT_EQ(receiver().recoveries(), 0);
    EXPECT_EQ(view->picture(), qv::test::decodeAll(qv::VideoCodec::H265, units).back());
}

TEST_F(H265ShareReceiverTest, UnitsOfABurstWaitForThePacersReleaseTimes)
{
    const auto units = qv::test::encodeHevc(30, 0);
    // 27 units at 40 ms span 1080 ms, from which the pacer learns the interval.
    for (std::size_t i = 0; i < 27; ++i) { // one measuring window at 40 ms apart
        transport->frame(units[i].annexB);
        time.advance(40ms);
    }
    ASSERT_EQ(receiver().framesReceived(), 27);
    for (std::size_t i = 27; i < 30; ++i)
        transport->frame(units[i].annexB);
    time.advance(0ms);
    // framesReceived counts a unit on its release, not on arrival: the first of the three goes at
    // once, while the other two wait and are out within 100 ms.
    EXPECT_EQ(receiver().framesReceived(), 28) << "the rest of the burst is spread over the interval";
    time.advance(100ms);
    EXPECT_EQ(receiver().framesReceived(), 30);
    EXPECT_EQ(receiver().decodedFrames(), 30);
}

TEST_F(H265ShareReceiverTest, TwoPicturesBetweenMainThreadTurnsShowOnlyTheSecond)
{
    const auto units = qv::test::encodeHevc(2, 0);
    for (const EncodedUnit &unit : units)
        transport->frame(unit.annexB);
    time.advance(0ms); // both decode before the main thread turns
    ASSERT_EQ(receiver().decodedFrames(), 2);
    qv::test::drainMainThread();
    EXPECT_EQ(view->picturesShown(), 1);
    EXPECT_EQ(view->picture(), qv::test::decodeAll(qv::VideoCodec::H265, units).back());
}

TEST_F(H265ShareReceiverTest, EachNewPictureSizeIsReportedOnce)
{
    feed(qv::test::encodeHevc(3, 0));
    feed(qv::test::encodeHevc(3, 0));
    feed(qv::test::encodeWith({.width = 96, .height = 64, .frames = 3}));
    EXPECT_EQ(delegate->lines().filter(QStringLiteral("resize")), QStringList({"resize 160x96", "resize 96x64"}));
    EXPECT_EQ(receiver().lastDecodedSize(), QSize(96, 64));
}

TEST_F(H265ShareReceiverTest, UnitsStillWaitingAtStopAreNotShownAfterIt)
{
    for (const EncodedUnit &unit : qv::test::encodeHevc(3, 0))
        transport->frame(unit.annexB);
    // The fixture's destructor stops the share again, so a second stop must do no harm. The second
    // of virtual time after this gives work left in the scheduler its chance to run.
    share->stop();
    time.advance(1s);
    qv::test::drainMainThread();
    EXPECT_EQ(receiver().framesReceived(), 0);
    EXPECT_FALSE(view->hasPicture());
    EXPECT_FALSE(receiver().currentCodec().has_value()) << "no decoder was built after the stop";
}

TEST_F(H265ShareReceiverTest, ACorruptUnitStopsDecodingUntilTheNextKeyPicture)
{
    const auto units = qv::test::encodeWith({.frames = 10, .options = kKeyEvery5});
    feed(units[0].annexB);
    QByteArray garbage = units[1].annexB;
    // The first six bytes stay, a four-byte start code and the two-byte NAL header, so the unit
    // still passes for an inter frame and the damage is in its content.
    for (qsizetype i = 6; i < garbage.size(); ++i)
        garbage[i] = char(0xA5 ^ i);
    feed(garbage);
    feed(std::vector<EncodedUnit>(units.begin() + 2, units.begin() + 5));
    EXPECT_EQ(receiver().decodedFrames(), 1) << "no picture is built on the corrupt one";
    EXPECT_EQ(transport->resyncs, 1);
    feed(std::vector<EncodedUnit>(units.begin() + 5, units.end()));
    EXPECT_EQ(receiver().decodedFrames(), 6) << "pictures come again from the key picture";
    EXPECT_EQ(view->picture(), qv::test::decodeAll(qv::VideoCodec::H265, units).back());
}

TEST_F(H265ShareReceiverTest, AUnitWithoutAViewIsDroppedWithItsLogLine)
{
    view.reset();
    qv::test::drainMainThread();
    feed(qv::test::encodeHevc(1, 0));
    EXPECT_EQ(logged(QStringLiteral("receiver: 收到帧但 receiveView 为空,丢弃")), 1);
    EXPECT_EQ(receiver().framesReceived(), 0);
}

TEST_F(H265ShareReceiverTest, AStalePictureDuringAShareAsksForResyncAfterOneAndAHalfSecondsThenEveryThree)
{
    transport->shareStarted(QStringLiteral("s1"));
    // The requests fall 1500 and 4500 ms after the share's start. Each is checked one millisecond
    // before it is due and again when it is due, which pins down both intervals.
    time.advance(1499ms);
    EXPECT_EQ(transport->resyncs, 0);
    time.advance(1ms);
    EXPECT_EQ(transport->resyncs, 1) << "the tick at 1.5 s";
    time.advance(2999ms);
    EXPECT_EQ(transport->resyncs, 1) << "not again within 3 s";
    time.advance(1ms);
    EXPECT_EQ(transport->resyncs, 2);
    EXPECT_EQ(logged(QStringLiteral("receiver: 画面迟迟没恢复,向服务器要当前 GOP(resync)")), 2);

    feed(qv::test::encodeHevc(1, 0)); // a shown picture ends the stale time
    time.advance(6s);
    EXPECT_EQ(transport->resyncs, 2);
}

TEST_F(H265ShareReceiverTest, NoResyncWhileNoShareRuns)
{
    time.advance(10s);
    EXPECT_EQ(transport->resyncs, 0) << "stale since the start, but nobody shares";
    transport->shareStarted(QStringLiteral("s1"));
    transport->shareEnded(QStringLiteral("s1"));
    time.advance(10s);
    EXPECT_EQ(transport->resyncs, 0);
}

TEST_F(H265ShareReceiverTest, TheShareEndClearsTheViewAndTheNextShareNeedsAKeyFrame)
{
    const auto units = qv::test::encodeHevc(4, 0);
    transport->shareStarted(QStringLiteral("s1"));
    feed(units);
    ASSERT_TRUE(view->hasPicture());
    transport->shareEnded(QStringLiteral("s1"));
    qv::test::drainMainThread();
    EXPECT_FALSE(view->hasPicture());
    EXPECT_EQ(view->grab().toImage().pixelColor(160, 96), QColor(Qt::black));
    EXPECT_EQ(logged(QStringLiteral("receiver: 需要重画 —— 接收画面已清,等新会话关键帧")), 1);
    // Unit 2 decoded a moment ago; after the clear the receiver has no codec again, so it is
    // skipped like an inter frame at the very start.
    feed(units[2].annexB);
    EXPECT_EQ(logged(QStringLiteral("receiver: 首帧制式未定(无参数集),跳过 size=")), 1);
    EXPECT_FALSE(view->hasPicture());
    EXPECT_EQ(delegate->lines().filter(QRegularExpression("^(started|ended)")),
              QStringList({"started s1", "ended s1"}));
}

TEST_F(H265ShareReceiverTest, BFramePicturesAreShownInDisplayOrderEachWithItsOwnUnitsPoc)
{
    const auto units = qv::test::encodeHevc(16, 3);
    std::vector<QImage> shown;
    for (const EncodedUnit &unit : units) {
        feed(unit.annexB);
        // feed turns the main thread after each unit, so the counter tells whether this unit
        // brought a new picture; one that the reorder window holds back brings none.
        if (view->picturesShown() > std::int64_t(shown.size()))
            shown.push_back(view->picture());
    }
    EXPECT_EQ(logged(QStringLiteral("receiver: 该流开了帧重排序(B 帧),已启用按显示序还原(否则画面会来回抖)")), 1);
    EXPECT_EQ(receiver().reorderPocMissing(), 0);
    const std::vector<QImage> displayOrder = qv::test::decodeAll(qv::VideoCodec::H265, units);
    // Nothing flushes the stream at its end, so the last pictures may still be held. The
    // comparison therefore covers just the first shown.size() pictures in display order.
    ASSERT_GE(shown.size(), 8u) << "the reorder window holds back only a few";
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), displayOrder.begin()))
        << "pictures paired with another unit's POC come out of order";
}

} // namespace
