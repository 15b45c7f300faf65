/*
 * Shares a virtual X display as H.265 and inspects what a receiver gets through the dev server's
 * relay. The dev server issues class seats for a host and a student; the student's transport joins
 * the relay first, then the share service captures, encodes and sends as the host. The received
 * messages are copied once the share has stopped, checked unit by unit, and joined into one stream
 * that is decoded. The receiver has to be in place before the service starts, or the first message
 * checked would not be the stream's first.
 */
#include "sdk/ScreenShare/H265ScreenShareService.h"
#include "sdk/ScreenShare/WsScreenShareTransport.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/sdk/ScreenShare/LogTail.h"
#include "tests/sdk/ScreenShare/ShareSenderFixtures.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace std::chrono_literals;
using Quorvane::ScreenShareRole;
using Quorvane::WsScreenShareTransport;
using qv::test::awaitCompletion;
using qv::test::waitUntil;
template <class T> using R = MeetingNativeApi::Result<T>;

// The H.265 sender on a real X display, through the dev server's relay to a receiving transport.
TEST(H265ShareSenderRelayTest, TheStreamLeavesAsKeyPicturesLedByParameterSetsAndDecodes)
{
    qv::test::XDisplay display(QSize(1280, 720));
    ASSERT_TRUE(display.running());
    qv::test::DevServerSession session;
    ASSERT_TRUE(session.listening() && !session.relay.isEmpty()) << session.server.output().toStdString();
    // A failed join yields an empty ClassJoinData, which is why the host's room token is checked
    // before it is used.
    const auto seat = [&](const QString &token) {
        const auto join = awaitCompletion<R<MeetingNative::ClassJoinData>>(
            [&](auto d) { session.api->joinClass(QStringLiteral("987654321"), QString(), token, d); });
        return join && join->ok() ? join->value() : MeetingNative::ClassJoinData {};
    };
    const auto host = seat(session.login());
    const auto participant = seat(session.login(qv::test::DevServerSession::kStudentPhone));
    ASSERT_FALSE(host.roomToken.isEmpty());

    std::mutex lock;
    std::vector<QByteArray> received;
    std::vector<QString> sizes;
    auto receiver = WsScreenShareTransport::create(session.relay);
    // Set before connect, so that no frame can arrive without a handler.
    receiver->setOnFrame([&](const QByteArray &frame) {
        std::lock_guard guard(lock);
        received.push_back(frame);
    });
    bool receiverJoined = false;
    receiver->connect(
        host.roomId, ScreenShareRole::receiver, std::nullopt, participant.roomToken, [&] { receiverJoined = true; },
        [](const Quorvane::QuorvaneError &) {});
    ASSERT_TRUE(waitUntil([&] { return receiverJoined; }));

    auto service = qv::test::liveShareServiceOn(display.name());
    auto delegate = std::make_shared<qv::test::RecordingShareDelegate>();
    service->setDelegate(delegate);
    // Created before the service starts, because the line about the first frame is logged early in
    // the session.
    qv::test::LogTail log(QStringLiteral("sender: "));

    Quorvane::ScreenShareConfig config(host.roomId, ScreenShareRole::sender,
                                       WsScreenShareTransport::create(session.relay));
    config.sessionId = QStringLiteral("share-h265");
    config.roomToken = host.roomToken;
    // 1536/1280 and 864/720 are both 1.2, so the picture fills the box exactly and the decoded
    // size must equal it.
    config.width = 1536; // the display is fitted up into the box
    config.height = 864;
    config.minFrameRate = 10;
    config.maxFrameRate = 10; // every captured picture is encoded: key pictures every 20
    config.shareAudio = false;
    service->start(config);
    const auto count = [&] {
        std::lock_guard guard(lock);
        return received.size();
    };
    // With key pictures at most 20 messages apart, 45 messages contain those at 0, 20 and 40 at
    // the latest. At 10 frames a second this takes about 4.5 seconds, well within the limit.
    ASSERT_TRUE(waitUntil([&] { return count() >= 45; }, 20s)) << count();
    service->stop();
    ASSERT_TRUE(waitUntil([&] { return delegate->count("stop") == 1; }));
    receiver->close();

    std::vector<QByteArray> messages;
    {
        std::lock_guard guard(lock);
        // Copied under the lock, so the checks below work on a fixed list even if the callback
        // were to run again.
        messages = received;
    }
    EXPECT_EQ(delegate->lines().mid(0, 2), (QStringList {"connect " + host.roomId, QStringLiteral("start")}));
    // The first message: VPS, SPS, PPS and an IDR picture, each behind a 4-byte start code.
    const auto first = qv::test::unitsOf(messages.front());
    // Fatal, because the checks below step three units past the beginning and expect a picture
    // after them.
    ASSERT_GE(first.types.size(), 4u);
    EXPECT_EQ(std::vector<int>(first.types.begin(), first.types.begin() + 3), (std::vector<int> {32, 33, 34}));
    // Then the picture's own units (x265 puts an SEI before the slices): an IDR picture.
    EXPECT_TRUE(
        std::ranges::any_of(first.types.begin() + 3, first.types.end(), [](int t) { return t == 19 || t == 20; }));
    EXPECT_TRUE(first.allFourByteStartCodes);
    const auto firstLine = log.lines().filter(QStringLiteral("会话首帧"));
    // Exactly one such line is expected, however many key pictures follow in the session.
    ASSERT_EQ(firstLine.size(), 1);
    EXPECT_TRUE(firstLine.front().startsWith(QStringLiteral("sender: 会话首帧=关键帧,内联参数集(")));

    // Key pictures at most 20 apart, each led by its parameter sets; no other message has any.
    std::optional<std::size_t> lastKey;
    int keys = 0;
    QByteArray stream;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto units = qv::test::unitsOf(messages[i]);
        EXPECT_TRUE(units.allFourByteStartCodes) << i;
        const bool hasSets = std::ranges::count_if(units.types, [](int t) { return t >= 32 && t <= 34; }) > 0;
        if (qv::test::isKeyPicture(messages[i])) {
            ++keys;
            EXPECT_EQ(std::vector<int>(units.types.begin(), units.types.begin() + 3), (std::vector<int> {32, 33, 34}));
            // Exactly one SPS per key picture, so the sets are not sent twice in the same message.
            EXPECT_EQ(std::ranges::count(units.types, 33), 1) << i;
            if (lastKey) {
                // Key pictures at 0 and 20 pass; at 0 and 21 they would not.
                EXPECT_LE(i - *lastKey, 20u);
            }
            lastKey = i;
        } else {
            EXPECT_FALSE(hasSets) << i;
        }
        // Each unit brings its own start code, so the messages can simply be strung together into
        // a byte stream for the decoder.
        stream += messages[i];
    }
    EXPECT_GE(keys, 2);

    // The stream decodes: Main profile at the fitted size, one picture per message, no B-frames.
    EXPECT_EQ(qv::test::probe(stream, QStringLiteral("stream=codec_name,profile,width,height")),
              QStringList {QStringLiteral("hevc,Main,1536,864")});
    const QStringList pictures = qv::test::probe(stream, QStringLiteral("frame=pict_type"));
    // One decoded picture per message: a message holding two pictures, or one that fails to
    // decode, would make the counts differ.
    EXPECT_EQ(pictures.size(), qsizetype(messages.size()));
    EXPECT_FALSE(pictures.contains(QStringLiteral("B")));
}

} // namespace
