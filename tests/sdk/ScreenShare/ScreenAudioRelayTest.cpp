/*
 * Runs the relay between rooms that meet on a hub made anew for each test. The host room owns the
 * relay, further rooms join under identities such as "recorder-1" or "asr-1", and their stream
 * logs show what reached them. Captured sound is fed by hand, so no sound device takes part. The
 * fixture hands no participant events to the relay, so a test calls refresh() after a join or a
 * leave. Opening and closing finish later, which is why most results are awaited rather than read
 * at once.
 */
#include "sdk/ScreenShare/ScreenAudioRelay.h"

#include "livekit/Room.h"
#include "livekit/hub/Hub.h"
#include "tests/fixtures/LineLog.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/ScreenShare/HandFedSound.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace std::chrono_literals;
using qv::test::awaitCompletion;
using qv::test::HandFedSound;
using qv::test::stereoFloat;
using qv::test::waitUntil;

// Upper limit for a single wait, not a delay.
constexpr auto kWait = 10s;
const livekit::ScreenCaptureSource kDisplay {livekit::ScreenCaptureSource::Kind::Display, 1, QStringLiteral("screen"),
                                             QRect(0, 0, 1920, 1080), 0};

// What one receiver's "qv-screen-audio" streams brought: "open <sender>", "close", and the bytes.
class StreamLog final : public livekit::ByteStreamHandler {
public:
    void onByteStreamOpened(const livekit::ByteStreamInfo &info, const QString &sender) override
    {
        // The line goes in before the lock is taken, so a reader that sees "open" may not find the
        // stream's entry in bytes_ yet.
        lines_.add(QStringLiteral("open ") + sender);
        std::lock_guard guard(lock_);
        // Creates an empty entry, so a stream counts as present before its first chunk.
        bytes_[info.id];
    }
    void onByteStreamChunk(const QString &streamId, const QByteArray &chunk) override
    {
        std::lock_guard guard(lock_);
        bytes_[streamId] += chunk;
    }
    void onByteStreamClosed(const QString &, const std::optional<QString> &) override
    {
        lines_.add(QStringLiteral("close"));
    }
    std::vector<QString> lines() const { return lines_.lines(); }
    // An empty result has three readings: no stream yet, a stream without bytes, or more than one
    // stream. Callers therefore poll for a size and use a log of its own for each stream whose
    // bytes they check.
    QByteArray onlyStream() const
    {
        std::lock_guard guard(lock_);
        return bytes_.size() == 1 ? bytes_.begin()->second : QByteArray();
    }

private:
    qv::test::LineLog lines_;
    mutable std::mutex lock_;
    // Entries stay after a close, so the bytes can still be read once the stream has ended.
    std::map<QString, QByteArray> bytes_;
};

class ScreenAudioRelayRoomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counts over all tests of the process, so that two hubs never share a name: relay-1,
        // relay-2 and so on.
        static int next = 0;
        hub_ = livekit::Hub::create(QStringLiteral("relay-%1").arg(++next)).value();
        // host_ is still null during this call, so join() skips its wait for the host to see the
        // newcomer.
        host_ = join(QStringLiteral("1001"));
        ASSERT_TRUE(host_);
        // The two lambdas read host_ and sharing_ each time the relay asks, so a test can flip
        // sharing_ while a stream is opening.
        relay_ = std::make_unique<ScreenAudioRelay>(ScreenAudioRelay::Owner {QStringLiteral("MeetingNative: "),
                                                                             [this] { return host_; },
                                                                             [this] { return sharing_; }},
                                                    sound_, [this](const QString &line) { log_.add(line); });
    }

    // Returns a connected room, or null if registering, connecting or being seen by the host
    // fails; callers must check for null.
    std::shared_ptr<livekit::Room> join(const QString &identity, std::shared_ptr<StreamLog> streams = nullptr)
    {
        auto room = livekit::Room::create();
        // Registered before connecting, so that a stream opened right after the join already finds
        // its handler.
        if (streams && !room->registerByteStreamHandler(ScreenAudioRelay::kTopic, streams))
            return nullptr;
        const auto token = hub_->issueToken({identity, {}, {}, {}, {}}).value();
        const auto joined = awaitCompletion<qv::Result<void>>(
            [&](auto done) { room->connect(hub_->url(), token, std::nullopt, done); }, kWait);
        if (!joined || !joined->ok())
            return nullptr;
        // The host knows of the newcomer before the test goes on.
        if (host_ && !waitUntil([&] { return host_->remoteParticipant(identity) != nullptr; }, kWait))
            return nullptr;
        return room;
    }
    // Returns once the host no longer sees the identity, so a refresh() that follows works on the
    // new state. The caller's pointer is null afterwards. A failed assertion here ends only this
    // helper, not the calling test.
    void leave(std::shared_ptr<livekit::Room> &room)
    {
        // Read first, because the room is gone by the time the host is asked about it.
        const QString identity = room->localParticipant()->identity();
        awaitCompletion<qv::Result<void>>([&](auto done) { room->disconnect(done); }, kWait);
        room.reset();
        ASSERT_TRUE(waitUntil([&] { return host_->remoteParticipant(identity) == nullptr; }, kWait));
    }
    // True means only that start() called its completion, which it also does when no stream could
    // be opened. Whether a stream runs is a separate question for running().
    bool startRelay()
    {
        return awaitCompletion<bool>(
                   [&](auto done) { relay_->start(ScreenAudioRelay::Source::of(kDisplay), [done] { done(true); }); },
                   kWait)
            .has_value();
    }
    // The relay once it has settled on `identity` (or on none).
    bool settlesOn(const std::optional<QString> &identity)
    {
        return waitUntil([&] { return relay_->identity() == identity; }, kWait);
    }

    std::shared_ptr<livekit::Hub> hub_;
    std::shared_ptr<livekit::Room> host_;
    std::shared_ptr<HandFedSound> sound_ = std::make_shared<HandFedSound>();
    bool sharing_ = true;
    qv::test::LineLog log_;
    // Declared last and so destroyed first: its callbacks reach host_, sharing_ and log_, which
    // must still exist then.
    std::unique_ptr<ScreenAudioRelay> relay_;
};

TEST_F(ScreenAudioRelayRoomTest, TheReceiverIsTheFirstTranscriptionIdentityElseTheFirstRecordingOne)
{
    struct Case {
        QStringList present;
        std::optional<QString> chosen;
    };
    // The order of joining decides, not the order of names: "recorder-2" joined before
    // "recorder-1" and wins. In the last case "asr-2" wins although "recorder-1" came first,
    // because a transcription identity goes before a recording one, and it beats "asr-1" by having
    // joined earlier.
    const std::vector<Case> cases {
        {{}, std::nullopt},
        {{"1002", "inspect-1", "screen-1"}, std::nullopt},
        {{"recorder-2", "recorder-1"}, QStringLiteral("recorder-2")},
        {{"recorder-1", "1002", "asr-2", "asr-1"}, QStringLiteral("asr-2")},
    };
    EXPECT_EQ(ScreenAudioRelay::preferredParticipant(nullptr), nullptr);
    for (const auto &c : cases) {
        std::vector<std::shared_ptr<livekit::Room>> rooms;
        for (const QString &identity : c.present) {
            rooms.push_back(join(identity));
            ASSERT_TRUE(rooms.back()) << identity.toStdString();
        }
        const auto chosen = ScreenAudioRelay::preferredParticipant(host_.get());
        EXPECT_EQ(chosen ? std::optional(chosen->identity()) : std::nullopt, c.chosen)
            << c.present.join(' ').toStdString();
        // Empties the room for the next case; a participant left over would count among its
        // candidates.
        for (auto &room : rooms)
            leave(room);
    }
}

TEST_F(ScreenAudioRelayRoomTest, TheStreamFollowsTheServiceParticipantsAsTheyComeAndGo)
{
    // Starting without a receiver completes and leaves a log line. The relay keeps its source,
    // which lets the later refresh() calls open a stream without another start().
    EXPECT_TRUE(startRelay());
    EXPECT_FALSE(relay_->running());
    EXPECT_EQ(log_.lines(),
              std::vector<QString> {"MeetingNative: 房间内没有录制/转写 bot,共享声音暂不可用(只共享画面)"});

    const auto recorderStreams = std::make_shared<StreamLog>();
    const auto asrStreams = std::make_shared<StreamLog>();
    auto recorder = join(QStringLiteral("recorder-1"), recorderStreams);
    auto asr = join(QStringLiteral("asr-1"), asrStreams);
    ASSERT_TRUE(recorder && asr);
    relay_->refresh();
    ASSERT_TRUE(settlesOn(QStringLiteral("asr-1")));
    // Another person joining leaves the running stream alone.
    const std::uint64_t generation = relay_->generation();
    auto person = join(QStringLiteral("1002"));
    relay_->refresh();
    // The identity alone would look the same after a restart to the same receiver, so the
    // generation is compared.
    EXPECT_EQ(relay_->generation(), generation);

    leave(asr);
    relay_->refresh();
    ASSERT_TRUE(settlesOn(QStringLiteral("recorder-1")));
    leave(recorder);
    relay_->refresh();
    // Read without a wait: with no receiver left, refresh() must have given up the stream by the
    // time it returns.
    EXPECT_FALSE(relay_->running());

    // The same log is registered with the new room, so it collects the streams of both recorder
    // sessions.
    recorder = join(QStringLiteral("recorder-1"), recorderStreams);
    ASSERT_TRUE(recorder);
    relay_->refresh();
    ASSERT_TRUE(settlesOn(QStringLiteral("recorder-1")));
    ASSERT_TRUE(waitUntil([&] { return asrStreams->lines().size() == 2; }, kWait));
    EXPECT_EQ(asrStreams->lines(), (std::vector<QString> {"open 1001", "close"}));
    relay_->stop();
    // The first session's close ends the lines too until the second stream's open has arrived.
    ASSERT_TRUE(waitUntil([&] { return recorderStreams->lines().size() == 4; }, kWait));
    EXPECT_EQ(recorderStreams->lines(), (std::vector<QString> {"open 1001", "close", "open 1001", "close"}))
        << "one stream before the recorder left, one after it came back";
    EXPECT_EQ(log_.count("MeetingNative: 共享声音已开始(DataStream → asr-1)"), 1);
    EXPECT_EQ(log_.count("MeetingNative: 共享声音已开始(DataStream → recorder-1)"), 2);
    // Matches the three starts: one stop when asr-1 left, one when recorder-1 left, and one from
    // stop().
    EXPECT_EQ(log_.count("MeetingNative: 共享声音已停止"), 3);
}

TEST_F(ScreenAudioRelayRoomTest, ARecorderThatJoinsAgainGetsAStreamOfItsOwn)
{
    // Its new session is in the room before the relay hears that the old one ended, so the one
    // refresh that follows finds the same identity: once after a leave and a join, once after a
    // join elsewhere that ends the older session.
    for (const bool leavesFirst : {true, false}) {
        SCOPED_TRACE(leavesFirst ? "left, then joined again" : "joined again elsewhere");
        // Both passes share sound_, so captures are counted from here. The first pass starts at 0
        // and expects 1 and then 2; the second starts at 2 and expects 3 and then 4.
        const std::size_t captures = sound_->opened().size();
        auto recorder = join(QStringLiteral("recorder-1"), std::make_shared<StreamLog>());
        ASSERT_TRUE(recorder);
        ASSERT_TRUE(startRelay());
        ASSERT_TRUE(settlesOn(QStringLiteral("recorder-1")));
        ASSERT_TRUE(waitUntil([&] { return sound_->opened().size() == captures + 1; }, kWait));
        // The identity is the same in both sessions; only the sid tells them apart.
        const QString oldSession = host_->remoteParticipant(QStringLiteral("recorder-1"))->sid();
        if (leavesFirst)
            leave(recorder);

        const auto streams = std::make_shared<StreamLog>();
        auto again = join(QStringLiteral("recorder-1"), streams);
        ASSERT_TRUE(again);
        // join() waits for the identity alone, which an older session still in the room already
        // satisfies. Waiting for another sid makes sure that refresh() meets the new session.
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto participant = host_->remoteParticipant(QStringLiteral("recorder-1"));
                return participant && participant->sid() != oldSession;
            },
            kWait));
        relay_->refresh();
        ASSERT_TRUE(waitUntil([&] { return !streams->lines().empty(); }, kWait)) << "no stream reached the new session";
        // A lone "open" also shows that the new stream was not closed again.
        EXPECT_EQ(streams->lines(), std::vector<QString> {"open 1001"});
        // The shared sound reaches it.
        ASSERT_TRUE(waitUntil([&] { return sound_->opened().size() == captures + 2; }, kWait));
        // Captures are indexed from 0, so captures + 1 is the second one of this pass, opened for
        // the new session.
        sound_->feed(captures + 1, stereoFloat(0.5f, 0.5f));
        ASSERT_TRUE(waitUntil([&] { return !streams->onlyStream().isEmpty(); }, kWait));

        relay_->stop();
        leave(again);
    }
}

TEST_F(ScreenAudioRelayRoomTest, ChunksReachTheReceiverInCaptureOrder)
{
    const auto streams = std::make_shared<StreamLog>();
    auto recorder = join(QStringLiteral("recorder-1"), streams);
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(startRelay());
    ASSERT_TRUE(relay_->running());
    ASSERT_TRUE(waitUntil([&] { return sound_->opened().size() == 1; }, kWait));
    EXPECT_EQ(sound_->opened()[0].target.processId, std::nullopt) << "a display's sound is all but ours";

    // Each chunk arrives as 4 mono frames of 2 bytes, 8 bytes in all, so 2000 chunks make 16000
    // bytes.
    constexpr int kChunks = 2000;
    constexpr int kFrames = 4;
    for (int i = 0; i < kChunks; ++i) {
        // A rising ramp makes the order visible in the samples: the value grows by 1/4096 per
        // chunk, about 8 steps of a 16-bit sample, and ends near 0.49, well below full scale.
        const float value = float(i + 1) / 4096.0f;
        sound_->feed(0, stereoFloat(value, value, kFrames));
        if (i % 100 == 99) // the sender holds at most 100 chunks: give it time to write
            ASSERT_TRUE(waitUntil([&] { return streams->onlyStream().size() >= (i + 1) * kFrames * 2; }, kWait));
    }
    ASSERT_TRUE(waitUntil([&] { return streams->onlyStream().size() == kChunks * kFrames * 2; }, kWait))
        << streams->onlyStream().size();
    const std::vector<std::int16_t> samples = qv::test::pcmSamples(streams->onlyStream());
    // Compares a sample with the one at the same place in the chunk before, so a chunk that
    // overtook another shows up as a fall.
    for (std::size_t i = kFrames; i < samples.size(); ++i)
        ASSERT_GE(samples[i], samples[i - kFrames]) << "chunk " << i / kFrames << " arrived out of order";
    // The loop above would also accept samples that are all equal, such as silence; this rules
    // them out.
    EXPECT_GT(samples.back(), samples.front());
}

TEST_F(ScreenAudioRelayRoomTest, AStreamThatOpensTooLateIsClosedAgain)
{
    const auto streams = std::make_shared<StreamLog>();
    auto recorder = join(QStringLiteral("recorder-1"), streams);
    ASSERT_TRUE(recorder);
    // A stop while the stream opens; then a share that ended while it opened.
    for (const bool stopRelay : {true, false}) {
        bool settled = false;
        // start() returns before the stream is open, so the stop or the cleared flag below falls
        // into the opening. The completion must still come, and waiting for it keeps the captured
        // local alive until it has been used.
        relay_->start(ScreenAudioRelay::Source::of(kDisplay), [&] { settled = true; });
        if (stopRelay)
            relay_->stop();
        else
            sharing_ = false;
        ASSERT_TRUE(waitUntil([&] { return settled; }, kWait));
        EXPECT_FALSE(relay_->running());
        // Restored for the next pass, whose start() would otherwise find the share already ended.
        sharing_ = true;
    }
    // Each of the two passes adds one "open" and one "close".
    ASSERT_TRUE(waitUntil([&] { return streams->lines().size() == 4; }, kWait));
    EXPECT_EQ(streams->lines(), (std::vector<QString> {"open 1001", "close", "open 1001", "close"}));
    EXPECT_TRUE(sound_->opened().empty()) << "no sound was captured for a stream that closed";
}

TEST_F(ScreenAudioRelayRoomTest, ACaptureThatFailsToStartClosesItsStream)
{
    const auto streams = std::make_shared<StreamLog>();
    auto recorder = join(QStringLiteral("recorder-1"), streams);
    ASSERT_TRUE(recorder);
    // The stream is opened before the capture starts, so the receiver sees it open and then close.
    // The failure stays set until failWith(std::nullopt) lifts it.
    sound_->failWith(qv::Error {QStringLiteral("Pulse"), 1, QStringLiteral("no sound server")});
    ASSERT_TRUE(startRelay());
    ASSERT_TRUE(waitUntil([&] { return streams->lines().size() == 2; }, kWait));
    EXPECT_EQ(streams->lines(), (std::vector<QString> {"open 1001", "close"}));
    EXPECT_FALSE(relay_->running());
    EXPECT_EQ(log_.count("MeetingNative: 共享声音启动失败:no sound server"), 1);

    // The next change of participants tries again.
    sound_->failWith(std::nullopt);
    relay_->refresh();
    ASSERT_TRUE(settlesOn(QStringLiteral("recorder-1")));
    // The failed attempt is not among the opened captures, so the retry is the first.
    ASSERT_TRUE(waitUntil([&] { return sound_->opened().size() == 1; }, kWait));
}

TEST_F(ScreenAudioRelayRoomTest, WithoutASourceNothingOpens)
{
    const auto streams = std::make_shared<StreamLog>();
    auto recorder = join(QStringLiteral("recorder-1"), streams);
    ASSERT_TRUE(recorder);
    // A receiver is present here, so the missing source is the one reason for not opening a
    // stream. The completion is called all the same.
    ASSERT_TRUE(awaitCompletion<bool>([&](auto done) { relay_->start({}, [done] { done(true); }); }, kWait));
    EXPECT_EQ(log_.lines(), std::vector<QString> {"MeetingNative: 共享声音缺少 SCWindow/SCDisplay 源,只共享画面"});
    relay_->reset();
    // After reset() there is no source to reopen, so a refresh() must leave the relay idle even
    // with a receiver in the room.
    relay_->refresh();
    EXPECT_FALSE(relay_->source());
    EXPECT_FALSE(relay_->running());
    EXPECT_TRUE(streams->lines().empty());
}

} // namespace
