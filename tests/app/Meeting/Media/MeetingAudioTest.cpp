/*
 * Runs the meeting's audio engine against a PulseAudio server started for the test. Known tones
 * are played into a device the microphone hears, or handed to the engine for playback, and the
 * pitch is measured at the other end, which covers capture, chunking and playback together. The
 * start tests read the debug log instead, because the engine reports there which fallback it took.
 * Chunks may arrive on another thread, so the tests collect them under a lock or count them
 * atomically.
 */
#include "app/Meeting/Media/MeetingAudio.h"

#include "livekit/ErrorCode.h"
#include "platform/audio/NullAudioSystem.h"
#include "platform/base/DebugLog.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using qv::test::PulseServer;

// Generous: the machine running the tests is shared and loaded.
constexpr auto kAudioWait = 30s;
const qv::AudioFormat kFormat {MeetingAudio::kSampleRate, 1};

QString logText()
{
    QFile log(*qv::debugLogPath());
    // A log that cannot be opened reads as empty, so a mark taken before the first line starts at
    // 0.
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// The log written since the mark.
class LogMark {
public:
    QString since() const { return logText().mid(start_); }

private:
    // Counted in characters of the decoded text, not in bytes, so Chinese lines do not shift it.
    // It holds only while the log grows; a log removed after the mark would be cut at the wrong
    // place.
    qsizetype start_ = logText().size();
};

// A view, not a copy: the byte array has to outlive it. Halving the size leaves out an odd last
// byte.
std::span<const std::int16_t> samples(const QByteArray &pcm)
{
    return {reinterpret_cast<const std::int16_t *>(pcm.constData()), std::size_t(pcm.size() / 2)};
}

QByteArray tonePcm(double hz, std::chrono::milliseconds length)
{
    qv::test::ToneGenerator tone(hz, 0.5, MeetingAudio::kSampleRate, 1);
    std::vector<std::int16_t> buffer(std::size_t(MeetingAudio::kSampleRate * length.count() / 1000));
    tone.fill(buffer);
    return QByteArray(reinterpret_cast<const char *>(buffer.data()), qsizetype(buffer.size() * 2));
}

class MeetingAudioTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.running()) << server_.log().toStdString();
        system_ = qv::AudioSystem::create();
        ASSERT_TRUE(system_->isSupported()) << system_->error().message.toStdString();
    }

    // Declared before system_ and so destroyed after it: the audio system goes away while its
    // server is still running.
    PulseServer server_;
    std::shared_ptr<qv::AudioSystem> system_;
};

TEST_F(MeetingAudioTest, AToneIntoTheMicrophoneComesOutIn640ByteChunks)
{
    // What is played into mic_feed is what the default microphone hears.
    qv::test::ToneGenerator tone(440, 0.5, kFormat.sampleRate, 1);
    // The callback holds the tone by reference, which is why the tone is declared first and
    // outlives the feed.
    auto feed = system_->startPlayback(QStringLiteral("mic_feed"), kFormat, [&](auto chunk) { tone.fill(chunk); });
    ASSERT_TRUE(feed.ok()) << feed.error().message.toStdString();

    MeetingAudio audio(system_);
    std::mutex lock;
    std::vector<qsizetype> sizes;
    qv::test::SoundCollector heard;
    audio.onPCM = [&](const QByteArray &chunk) {
        std::lock_guard guard(lock);
        sizes.push_back(chunk.size());
        heard.add(samples(chunk));
    };
    // Taken before start(), so the lines checked below cannot come from an earlier test.
    const LogMark mark;
    audio.start();
    ASSERT_TRUE(qv::test::waitUntil([&] { return heard.chunks() >= 25; }, kAudioWait)); // half a second
    audio.stop();
    const auto measured = qv::test::measureTone(heard.samples(), kFormat.sampleRate, 1);
    EXPECT_NEAR(measured.hz, 440, 10);
    {
        std::lock_guard guard(lock);
        // A chunk of 640 bytes is 320 samples, so 25 of them in half a second are 20 ms each. No
        // shorter remainder may be delivered, not even around stop().
        EXPECT_TRUE(std::ranges::all_of(sizes, [](qsizetype size) { return size == MeetingAudio::kChunkBytes; }));
    }
    EXPECT_TRUE(mark.since().contains("meeting audio: 系统 AEC 已启用(voiceProcessing)"));
    EXPECT_TRUE(mark.since().contains("meeting audio started mic=true aec=true"));

    // Stopped: no more chunks.
    const std::size_t after = heard.chunks();
    // Waits the full 200 ms, since the condition is never true; a running engine would deliver
    // about ten chunks in that time.
    qv::test::waitUntil([] { return false; }, 200ms);
    EXPECT_EQ(heard.chunks(), after);
}

TEST_F(MeetingAudioTest, AMicrophoneOfFourChannelsIsHeardThroughItsFirst)
{
    // Four channels made of the microphone feed's two, the tone in the first and third only: the
    // first alone carries it at full level, a mix of all four does not.
    ASSERT_TRUE(server_.pactl({"load-module", "module-remap-source", "source_name=array", "master=mic_feed.monitor",
                               "channels=4", "master_channel_map=front-left,front-right,front-left,front-right",
                               "channel_map=front-left,front-right,rear-left,rear-right"}));
    // The engine listens to the default microphone, so the four-channel source has to become the
    // default.
    ASSERT_TRUE(server_.pactl({"set-default-source", "array"}));
    // The new default reaches the device list with a delay. Starting before that could record the
    // old microphone and pass without testing the four channels.
    ASSERT_TRUE(qv::test::waitUntil([&] {
        const auto microphones = system_->microphones();
        return std::ranges::any_of(microphones, [](const qv::AudioEndpoint &microphone) {
            return microphone.id == "array" && microphone.isDefault && microphone.channels == 4;
        });
    }));
    const qv::AudioFormat stereo {MeetingAudio::kSampleRate, 2};
    qv::test::ToneGenerator tone(440, 0.5, stereo.sampleRate, 2);
    auto feed = system_->startPlayback(QStringLiteral("mic_feed"), stereo, [&](std::span<std::int16_t> chunk) {
        tone.fill(chunk);
        // Stereo samples are interleaved, left at even and right at odd indexes.
        for (std::size_t i = 1; i < chunk.size(); i += 2)
            chunk[i] = 0; // the right channel stays silent
    });
    ASSERT_TRUE(feed.ok()) << feed.error().message.toStdString();

    MeetingAudio audio(system_);
    qv::test::SoundCollector heard;
    audio.onPCM = [&](const QByteArray &chunk) { heard.add(samples(chunk)); };
    audio.start();
    ASSERT_TRUE(qv::test::waitUntil([&] { return heard.chunks() >= 25; }, kAudioWait));
    audio.stop();
    const auto measured = qv::test::measureTone(heard.samples(), kFormat.sampleRate, 1);
    EXPECT_NEAR(measured.hz, 440, 10);
    // A sine of amplitude 0.5 is at -9 dBFS.
    EXPECT_NEAR(measured.dbfs, -9, 2);
}

TEST_F(MeetingAudioTest, PlayedPcmReachesTheSpeakersMonitor)
{
    qv::test::SoundCollector heard;
    // The monitor source records what the speaker plays, so the tone is measured after the
    // engine's whole playback path.
    auto monitor =
        system_->startCapture(QStringLiteral("speaker.monitor"), kFormat, [&](auto chunk) { heard.add(chunk); });
    ASSERT_TRUE(monitor.ok()) << monitor.error().message.toStdString();
    MeetingAudio audio(system_);
    audio.start();
    // start() finishes later, and sound played before the engine runs may be lost.
    ASSERT_TRUE(qv::test::waitUntil([&] { return audio.isStarted(); }, kAudioWait));
    // Blocks as the server sends them, back to back; an odd last byte is left out.
    QByteArray odd = tonePcm(1000, 1500ms);
    odd.append('\x7f');
    audio.play(odd);
    ASSERT_TRUE(qv::test::waitUntil([&] { return heard.chunks() >= 50; }, kAudioWait));
    EXPECT_NEAR(qv::test::measureTone(heard.samples(), kFormat.sampleRate, 1).hz, 1000, 10);
    audio.stop();
    audio.play(tonePcm(1000, 100ms)); // stopped: nothing is scheduled
}

TEST(MeetingAudioStartTest, EachStartOutcomeIsLoggedWithItsFallback)
{
    struct Case {
        const char *name;
        bool soundServer;
        bool echoCanceller;
        bool microphoneGranted;
        // Pieces of log text expected in this order. The last one also marks the end of the start
        // attempt, as the test waits for it.
        std::vector<const char *> lines;
        bool started;
    };
    // Without a sound server both attempts fail: the first with the canceller, then the retry
    // without it. A refused microphone also leaves the canceller off, as there is nothing to clean
    // of echo.
    const std::vector<Case> cases = {
        {"no sound server: retried without the canceller, then idle",
         false,
         true,
         true,
         {"meeting audio: 系统 AEC 已启用(voiceProcessing)",
          "meeting audio: AEC 启动失败,退回无 AEC 重试: ", "meeting audio start failed: "},
         false},
        {"no canceller: started without it",
         true,
         false,
         true,
         {"meeting audio: 系统 AEC 启用失败,外放可能回音: no processing", "meeting audio started mic=true aec=false"},
         true},
        {"microphone refused: playback only", true, true, false, {"meeting audio started mic=false aec=false"}, true},
    };
    for (const Case &c : cases) {
        std::optional<PulseServer> server;
        std::shared_ptr<qv::AudioSystem> system;
        if (c.soundServer) {
            server.emplace();
            ASSERT_TRUE(server->running()) << server->log().toStdString();
            system = qv::AudioSystem::create();
        } else {
            system = std::make_shared<qv::NullAudioSystem>(qv::audioError(qv::AudioErrorCode::NoServer, "no server"));
        }
        const bool canceller = c.echoCanceller;
        const bool granted = c.microphoneGranted;
        // The permission question is answered at once, inside the call, and the canceller factory
        // gives either an error or the real canceller.
        MeetingAudio audio(
            system, [granted](std::function<void(bool)> answer) { answer(granted); },
            [canceller]() -> qv::Result<std::unique_ptr<livekit::EchoCanceller>> {
                if (!canceller)
                    return livekit::makeError(livekit::ErrorCode::DeviceUnavailable, "no processing");
                return MeetingAudio::roomEchoCanceller();
            });
        std::atomic<int> chunks {0};
        audio.onPCM = [&](const QByteArray &) { ++chunks; };
        const LogMark mark;
        audio.start();
        const QString last = QString::fromUtf8(c.lines.back());
        // Once the final line is there, the log holds the whole attempt and its order can be
        // checked.
        ASSERT_TRUE(qv::test::waitUntil([&] { return mark.since().contains(last); }, kAudioWait)) << c.name;
        const QString log = mark.since();
        qsizetype at = 0;
        for (const char *line : c.lines) {
            // Searching from the previous match enforces the order. A missing line gives -1, which
            // fails the check and leaves the position where it was.
            const qsizetype found = log.indexOf(QString::fromUtf8(line), at);
            EXPECT_GE(found, at) << c.name << ": " << line;
            at = std::max(found, at);
        }
        EXPECT_EQ(audio.isStarted(), c.started) << c.name;
        EXPECT_EQ(log.count(QStringLiteral("meeting audio started")), c.started ? 1 : 0) << c.name;
        if (!c.microphoneGranted) {
            // Playback runs without the microphone, so even after 200 ms no chunk may have come.
            qv::test::waitUntil([] { return false; }, 200ms);
            EXPECT_EQ(chunks, 0) << c.name;
        }
        // A second start while running changes nothing; a failed one may be tried again.
        audio.start();
        // Gives an engine started twice time to log it; the count still runs from the mark before
        // the first start.
        qv::test::waitUntil([] { return false; }, 50ms);
        EXPECT_EQ(mark.since().count(QStringLiteral("meeting audio started")), c.started ? 1 : 0) << c.name;
        audio.stop();
    }
}

TEST(MeetingAudioStartTest, AStopBeforeTheMicrophoneAnswerKeepsTheEngineOff)
{
    PulseServer server;
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    // Keeps the answer back, like a permission prompt still open on the screen. Declared before
    // the engine, whose callback writes to it by reference.
    std::function<void(bool)> pendingAnswer;
    int asked = 0;
    MeetingAudio audio(qv::AudioSystem::create(), [&](std::function<void(bool)> answer) {
        ++asked;
        pendingAnswer = answer;
    });
    const LogMark mark;
    audio.start();
    audio.start(); // already waiting: not asked twice
    ASSERT_EQ(asked, 1);
    audio.stop();
    // The permission arrives after stop(). It must not start the engine, or the microphone would
    // be live in a meeting already left.
    pendingAnswer(true);
    // Leaves time for a wrongly started engine to show itself before the two checks.
    qv::test::waitUntil([] { return false; }, 100ms);
    EXPECT_FALSE(audio.isStarted());
    EXPECT_FALSE(mark.since().contains(QStringLiteral("meeting audio started")));
}

} // namespace
