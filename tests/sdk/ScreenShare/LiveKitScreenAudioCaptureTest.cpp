/*
 * Drives a screen-share sound capture at three depths: against a hand-fed source, against a
 * private sound server with real windows, and through a room server to a receiving peer. Opening a
 * stream and converting its samples happen on the capture's own queue, and results come back
 * through the PCM and error callbacks. Tests therefore register callbacks before starting, then
 * sync that queue before they look at anything. Several tests park the queue on a promise to fix
 * the order of a sample, a stop and a second start. The real-sound tests tell sources apart by the
 * pitch that dominates what was captured.
 */
#include "sdk/ScreenShare/LiveKitScreenAudioCapture.h"

#include "livekit/ByteStream.h"
#include "livekit/Room.h"
#include "platform/audio/AudioSystem.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "sdk/ScreenShare/ScreenAudioSender.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/sdk/ScreenShare/HandFedSound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>

namespace {

using namespace std::chrono_literals;
using qv::capture::CaptureDisplay;
using qv::capture::CaptureWindow;
using qv::test::HandFedSound;
using qv::test::stereoFloat;

// With a hand-fed source no such process has to exist. The pid only has to come back as the
// stream's target, so any recognisable nonzero number does.
const CaptureWindow kWindow {.id = 7, .title = QStringLiteral("Player"), .pid = 4242};
const CaptureDisplay kDisplay {.id = 1, .name = QStringLiteral("screen"), .frame = QRect(0, 0, 1920, 1080)};

// A program of its own, with no window, playing a tone into the default speaker.
std::unique_ptr<qv::test::ChildProcess> playTone(double hz, double volume)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform lets the program run without an X server, which the relay test does
    // not set up.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto child =
        std::make_unique<qv::test::ChildProcess>(QStringLiteral(QUORVANE_CAPTURE_WINDOWS),
                                                 QStringList {QStringLiteral("--volume"), QString::number(volume),
                                                              QStringLiteral("--tone"), QString::number(hz)},
                                                 environment);
    // Returning only after the program has printed its TONE line keeps a test from measuring
    // before the tone is announced. Callers must check for null, which means that line did not
    // come.
    if (!child->waitForLine(QRegularExpression(QStringLiteral("^TONE "))))
        return nullptr;
    return child;
}

// What a capture hands out, collected from its queue.
struct Heard {
    // The callbacks take this lock because they run on the capture's queue. Tests read the lists
    // without it, but only after syncing the queue, when no fed sample is still being handled.
    std::mutex lock;
    std::vector<std::pair<QByteArray, int>> chunks;
    QStringList errors;

    // Both callbacks hold a pointer to this object, so it has to be declared before the capture
    // and thus destroyed after it. Call this before start(), or early chunks and errors go unseen.
    void listenTo(LiveKitScreenAudioCapture &capture)
    {
        capture.setOnPCM([this](const QByteArray &pcm, int rate) {
            std::lock_guard guard(lock);
            chunks.emplace_back(pcm, rate);
        });
        capture.setOnError([this](const QString &text) {
            std::lock_guard guard(lock);
            errors << text;
        });
    }
};

class LiveKitScreenAudioCaptureTest : public ::testing::Test {
protected:
    // Lets what the capture posted so far run.
    void settle()
    {
        // The empty task waits its turn behind everything queued earlier, so once sync returns,
        // those tasks have run. Calling this while a test still holds the queue would block
        // forever.
        capture_.queue().sync([] {});
    }

    std::shared_ptr<HandFedSound> sound_ = std::make_shared<HandFedSound>();
    Heard heard_; // outlives the capture, whose queue may still be calling into it
    // Shares the source with the fixture, so a test can feed samples into the streams this capture
    // opened and inspect their targets.
    LiveKitScreenAudioCapture capture_ {sound_};
};

TEST_F(LiveKitScreenAudioCaptureTest, StartingWithoutAWindowOrADisplayFailsAtOnce)
{
    heard_.listenTo(capture_);
    // A missing source is the failure that start() returns directly. Later tests show that
    // failures while opening the stream arrive through the error callback instead, with start()
    // having succeeded.
    const auto started = capture_.start(std::nullopt, std::nullopt);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), (qv::Error {QStringLiteral("Quorvane"), -1, QStringLiteral("共享声音缺少采集源")}));
    // Draining the queue first makes the two checks below meaningful: nothing was posted for later
    // either, neither an open nor a second report of the same error.
    settle();
    EXPECT_TRUE(sound_->opened().empty());
    EXPECT_TRUE(heard_.errors.empty());
}

TEST_F(LiveKitScreenAudioCaptureTest, AWindowIsHeardThroughItsProcessADisplayAsAllButThisProcess)
{
    struct Case {
        std::optional<CaptureWindow> window;
        std::optional<CaptureDisplay> display;
        std::optional<std::uint32_t> heardProcess;
    };
    // The third case gives both sources and expects the window's process, so a window takes
    // precedence. A display alone leaves the target without a process id.
    const std::vector<Case> cases {
        {kWindow, std::nullopt, 4242u}, {std::nullopt, kDisplay, std::nullopt}, {kWindow, kDisplay, 4242u}};
    for (const Case &c : cases) {
        ASSERT_TRUE(capture_.start(c.window, c.display).ok());
        // The stream is opened on the queue, so its target can be read only after this. The same
        // capture is restarted for each case, which is why the newest entry is the one checked.
        settle();
        EXPECT_EQ(sound_->opened().back().target.processId, c.heardProcess);
    }
}

TEST_F(LiveKitScreenAudioCaptureTest, ChunksAreTheMonoMixAtTheSamplesRate)
{
    heard_.listenTo(capture_);
    ASSERT_TRUE(capture_.start(kWindow, std::nullopt).ok());
    settle();
    // Equal channels average to 0.5, and 0.5 * 32767 = 16383.5 loses its fraction to give 16383;
    // scaling by 32768 would have given 16384. In the next sample 1.0 and -1.0 average to 0, which
    // taking just one channel would not produce.
    sound_->feed(0, stereoFloat(0.5f, 0.5f));
    sound_->feed(0, stereoFloat(1.0f, -1.0f));
    settle();
    ASSERT_EQ(heard_.chunks.size(), 2u);
    EXPECT_EQ(qv::test::pcmSamples(heard_.chunks[0].first), std::vector<std::int16_t>(4, 16383));
    EXPECT_EQ(heard_.chunks[0].second, 48000);
    EXPECT_EQ(qv::test::pcmSamples(heard_.chunks[1].first), std::vector<std::int16_t>(4, 0));
}

TEST_F(LiveKitScreenAudioCaptureTest, AFailedStartIsReportedThroughOnError)
{
    heard_.listenTo(capture_);
    sound_->failWith(
        qv::Error {QStringLiteral("AudioSystem"), 1, QStringLiteral("no sound server: Connection refused")});
    // Succeeds although the source is set to fail, because the open has not been tried yet when
    // start() answers. The failure shows up after settle(), as a fixed prefix followed by the
    // source's own message.
    ASSERT_TRUE(capture_.start(std::nullopt, kDisplay).ok());
    settle();
    EXPECT_EQ(heard_.errors, QStringList {QStringLiteral("共享声音启动失败:no sound server: Connection refused")});
}

TEST_F(LiveKitScreenAudioCaptureTest, AWindowWithoutAKnownProcessFailsToStartInsteadOfStayingSilent)
{
    heard_.listenTo(capture_);
    CaptureWindow unknown = kWindow;
    // Zero stands for a process that is not known. The display passed along must not serve as a
    // fallback: no stream opens at all, and the user gets an error instead of the wrong sound.
    unknown.pid = 0;
    ASSERT_TRUE(capture_.start(unknown, kDisplay).ok());
    settle();
    EXPECT_TRUE(sound_->opened().empty());
    EXPECT_EQ(heard_.errors, QStringList {QStringLiteral("共享声音启动失败:the window's process is unknown")});
}

TEST_F(LiveKitScreenAudioCaptureTest, OnlyTheFirstFailedConversionIsReported)
{
    // Changes only the declared sample size and leaves the float data as it was, so the conversion
    // has to decide from the format description.
    const auto sized = [](int bits) {
        qv::SoundSample sample = stereoFloat(0.5f, 0.5f);
        sample.format->bitsPerChannel = bits;
        return sample;
    };
    const auto unreadable = [](int status) {
        qv::SoundSample sample = stereoFloat(0.5f, 0.5f);
        sample.bufferStatus = status;
        return sample;
    };
    // A sample without a format and one without frames are dropped quietly. They must not use up
    // the single report, which the third case checks by sending both ahead of a 24-bit sample.
    qv::SoundSample undescribed = stereoFloat(0.5f, 0.5f);
    undescribed.format.reset();
    qv::SoundSample empty = stereoFloat(0.5f, 0.5f);
    empty.frameCount = 0;

    struct Case {
        const char *name;
        std::vector<qv::SoundSample> samples;
        QString reported;
    };
    // Each case sends at least two reportable failures and expects the first. In the first one the
    // 24-bit sample is reported, while the unreadable buffer and the 8-bit sample after it pass
    // without a word.
    const std::vector<Case> cases {
        {"sample size first", {sized(24), unreadable(-12737), sized(8)}, QStringLiteral("共享声音位深不支持:24")},
        {"buffers first", {unreadable(-12737), sized(24)}, QStringLiteral("共享声音取音频数据失败(status=-12737)")},
        {"silent failures do not count",
         {undescribed, empty, sized(24), sized(24)},
         QStringLiteral("共享声音位深不支持:24")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        // A new capture for each case, since having reported once is remembered per capture and
        // would silence the cases that follow.
        LiveKitScreenAudioCapture capture(sound_);
        heard.listenTo(capture);
        ASSERT_TRUE(capture.start(kWindow, std::nullopt).ok());
        capture.queue().sync([] {});
        // The source is shared by all cases and keeps every stream opened on it, so this case's
        // stream is the last one: 0, then 1, then 2.
        const std::size_t stream = sound_->opened().size() - 1;
        for (const auto &sample : c.samples)
            sound_->feed(stream, sample);
        sound_->feed(stream, stereoFloat(0.5f, 0.5f)); // good sound still goes through
        capture.queue().sync([] {});
        EXPECT_EQ(heard.errors, QStringList {c.reported});
        // Only the good sample at the end becomes a chunk; a failed conversion hands out nothing,
        // and it does not end the stream.
        EXPECT_EQ(heard.chunks.size(), 1u);
    }
}

TEST_F(LiveKitScreenAudioCaptureTest, ASecondStartStopsTheEarlierStreamSoItsSoundIsNotCarriedTwice)
{
    heard_.listenTo(capture_);
    ASSERT_TRUE(capture_.start(kWindow, std::nullopt).ok());
    settle();
    // A sample of the first stream still waits on the queue when the second start comes.
    std::promise<void> release;
    // Parks the queue until the promise is set, so that the sample and the second start line up
    // behind this task in a known order.
    capture_.queue().async([held = release.get_future().share()] { held.wait(); });
    sound_->feed(0, stereoFloat(0.5f, 0.5f));
    // This must return while the queue is parked. If start() waited for the queue, the release on
    // the next line would never be reached.
    ASSERT_TRUE(capture_.start(std::nullopt, kDisplay).ok());
    release.set_value();
    settle();
    const auto opened = sound_->opened();
    ASSERT_EQ(opened.size(), 2u);
    // The flags are reached through pointers, so they show the present state of each stream and
    // not the state when it was opened.
    EXPECT_FALSE(*opened[0].running);
    EXPECT_TRUE(*opened[1].running);
    sound_->feed(0, stereoFloat(0.5f, 0.5f));
    sound_->feed(1, stereoFloat(0.5f, 0.5f));
    settle();
    // Three samples were fed and one counts. The one waiting when the second start came and the
    // one fed to the old stream afterwards are both dropped; only the new stream's sample arrives.
    EXPECT_EQ(heard_.chunks.size(), 1u);
}

TEST_F(LiveKitScreenAudioCaptureTest, StopEndsTheStreamAndIgnoresSamplesAlreadyOnTheirWay)
{
    heard_.listenTo(capture_);
    ASSERT_TRUE(capture_.start(kWindow, std::nullopt).ok());
    settle();
    std::promise<void> release;
    capture_.queue().async([held = release.get_future().share()] { held.wait(); });
    sound_->feed(0, stereoFloat(0.5f, 0.5f)); // waits on the queue behind the held task
    // Called with the queue still parked, so stop() may not wait for it either. The sample queued
    // before this call must find the capture stopped when its turn comes.
    capture_.stop();
    release.set_value();
    settle();
    EXPECT_FALSE(*sound_->opened()[0].running);
    EXPECT_TRUE(heard_.chunks.empty());
}

TEST_F(LiveKitScreenAudioCaptureTest, AStopBeforeTheStreamOpensKeepsItFromOpening)
{
    heard_.listenTo(capture_);
    std::promise<void> release;
    capture_.queue().async([held = release.get_future().share()] { held.wait(); });
    ASSERT_TRUE(capture_.start(kWindow, std::nullopt).ok());
    // The open is still waiting behind the parked task. When it runs it has to notice the stop and
    // give up, and giving up this way is not reported as an error.
    capture_.stop();
    release.set_value();
    settle();
    EXPECT_TRUE(sound_->opened().empty());
    EXPECT_TRUE(heard_.errors.empty());
}

// Real sound under a private PulseAudio daemon and real windows on Xvfb, in real time: a test
// program's window plays 440 Hz, this process plays a louder 1000 Hz (remote voices, never to be
// sent back).
class LiveKitScreenAudioCaptureDesktopTest : public ::testing::Test {
protected:
    static constexpr std::size_t kHalfSecond = 50; // 10 ms chunks

    void SetUp() override
    {
        ASSERT_TRUE(server_.running()) << server_.log().toStdString();
        ASSERT_TRUE(display_.running());
        windows_ = std::make_unique<qv::test::ColorWindows>(
            display_,
            std::vector<qv::test::ColorWindows::Window> {
                {QStringLiteral("Player"), Qt::blue, QRect(100, 100, 300, 200)}},
            440.0);
        ASSERT_TRUE(windows_->ready()) << windows_->output().toStdString();
        auto screen = qv::capture::X11ScreenCapturer::open(display_.name().toUtf8());
        ASSERT_TRUE(screen.ok()) << screen.error().message.toStdString();
        // The window manager lists a new window a moment after the program has mapped it.
        const auto id = windows_->id(QStringLiteral("Player"));
        auto content = screen.value()->content();
        // Holds content by reference, so each call judges the latest listing. The ok() test comes
        // first because a failed listing has no windows to search.
        const auto isListed = [&] {
            return content.ok() &&
                   std::ranges::find(content->windows, id, &CaptureWindow::id) != content->windows.end();
        };
        ASSERT_TRUE(qv::test::waitUntil(
            [&] {
                content = screen.value()->content();
                return isListed();
            },
            std::chrono::seconds(10)));
        const auto listed = std::ranges::find(content->windows, id, &CaptureWindow::id);
        // A window is heard through its process, so a wrong pid here would make the capture tests
        // below listen to something else.
        ASSERT_EQ(listed->pid, windows_->pid());
        window_ = *listed;
        ASSERT_FALSE(content->displays.empty());
        screen_ = content->displays.front();

        audio_ = qv::AudioSystem::create();
        ASSERT_TRUE(audio_->isSupported()) << audio_->error().message.toStdString();
        // The tone of this process is the one that must stay out of each capture. Being the louder
        // one, it would dominate the measured pitch if it leaked in.
        auto playback = audio_->startPlayback({}, {48000, 1}, [this](auto chunk) { ours_.fill(chunk); });
        ASSERT_TRUE(playback.ok()) << playback.error().message.toStdString();
        playback_ = std::move(playback).value();
    }

    // What the capture of the given source sends, measured over half a second.
    qv::test::ToneMeasurement hear(std::optional<CaptureWindow> window, std::optional<CaptureDisplay> display)
    {
        qv::test::SoundCollector heard;
        std::mutex lock;
        std::set<int> rates;
        bool oddChunk = false;
        QStringList errors;
        LiveKitScreenAudioCapture capture; // goes first: its queue calls into what is above
        capture.setOnPCM([&](const QByteArray &pcm, int rate) {
            {
                std::lock_guard guard(lock);
                rates.insert(rate);
                // Samples are 16 bits wide, so an odd byte count would mean a chunk that cuts a
                // sample in half.
                oddChunk = oddChunk || pcm.size() % 2 != 0;
            }
            heard.add(qv::test::pcmSamples(pcm));
        });
        capture.setOnError([&](const QString &text) {
            std::lock_guard guard(lock);
            errors << text;
        });
        EXPECT_TRUE(capture.start(window, display).ok());
        EXPECT_TRUE(qv::test::waitUntil([&] { return heard.chunks() >= kHalfSecond; }, 30s));
        // Read as mono at 48 kHz: stereo or another rate would put the tone elsewhere.
        const auto measured = heard.measureNext(kHalfSecond, 48000, 1);
        capture.stop();
        capture.queue().sync([] {}); // a chunk being handed over when it stopped is through
        std::lock_guard guard(lock);
        EXPECT_EQ(rates, std::set<int> {48000});
        EXPECT_FALSE(oddChunk);
        EXPECT_TRUE(errors.empty()) << errors.join(QStringLiteral("; ")).toStdString();
        return measured;
    }

    qv::test::PulseServer server_;
    qv::test::XDisplay display_;
    std::unique_ptr<qv::test::ColorWindows> windows_;
    CaptureWindow window_;
    CaptureDisplay screen_;
    std::shared_ptr<qv::AudioSystem> audio_;
    qv::test::ToneGenerator ours_ {1000, 0.9, 48000, 1};
    // Declared after the generator and therefore destroyed before it, since the playback callback
    // fills its chunks from the generator.
    std::unique_ptr<qv::AudioStream> playback_;
};

TEST_F(LiveKitScreenAudioCaptureDesktopTest, AWindowsCaptureHearsItsProgramOnly)
{
    const auto other = playTone(660, 0.8); // louder than the window's
    ASSERT_TRUE(other);
    const auto heard = hear(window_, std::nullopt);
    // The band of 430 to 450 Hz excludes both the other program's 660 Hz and this process's 1000
    // Hz. The level check that follows rules out a match found in near silence.
    EXPECT_NEAR(heard.hz, 440, 10);
    EXPECT_GT(heard.dbfs, -30);
}

TEST_F(LiveKitScreenAudioCaptureDesktopTest, ADisplaysCaptureHearsTheProgramButNotThisProcess)
{
    const auto heard = hear(std::nullopt, screen_);
    EXPECT_NEAR(heard.hz, 440, 10);
    EXPECT_GT(heard.dbfs, -30);
}

TEST_F(LiveKitScreenAudioCaptureDesktopTest, GivenAWindowAndADisplayTheWindowIsCaptured)
{
    const auto other = playTone(660, 0.8); // louder than the window's
    ASSERT_TRUE(other);
    // Capturing the display instead would read about 660 Hz here, as that program is the louder
    // one.
    EXPECT_NEAR(hear(window_, screen_).hz, 440, 10);
}

// The room's writer, keeping what it wrote: what went out is what the recorder must receive.
class KeepingWriter final : public ScreenAudioSender::Writer {
public:
    explicit KeepingWriter(std::shared_ptr<ScreenAudioSender::Writer> inner)
        : inner_(std::move(inner))
    {}
    void write(QByteArray chunk, std::function<void(qv::Result<void>)> done, qv::Executor &where) override
    {
        // The chunk is copied into the completion and kept only if the write succeeded, so
        // written() counts confirmed bytes. The lock is released before done runs, so done may
        // write again. The completion holds a pointer to this writer, which has to outlive writes
        // in flight.
        inner_->write(
            chunk,
            [this, chunk, done = std::move(done)](qv::Result<void> outcome) {
                if (outcome) {
                    std::lock_guard guard(lock_);
                    written_ += chunk;
                }
                done(std::move(outcome));
            },
            where);
    }
    void close() override { inner_->close(); }
    QByteArray written() const
    {
        std::lock_guard guard(lock_);
        return written_;
    }

private:
    const std::shared_ptr<ScreenAudioSender::Writer> inner_;
    mutable std::mutex lock_;
    QByteArray written_;
};

// The engines' path end to end: the display's sound, captured while a program plays a tone and this
// process plays another, goes through a ScreenAudioSender on "qv-screen-audio" and the local room
// server to a livekit-client recorder, which hears the program's tone as it was captured.
TEST(LiveKitScreenAudioCaptureRelay, TheRecorderHearsTheDisplaysSoundAsCaptured)
{
    qv::test::PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.log().toStdString();
    qv::test::RoomServerProcess server;
    ASSERT_TRUE(server.running()) << server.output().toStdString();
    const QString room = QStringLiteral("class-audio");

    const auto teacher = livekit::Room::create();
    const auto joined = qv::test::awaitCompletion<qv::Result<void>>(
        [&](auto done) {
            teacher->connect(server.url(), server.joinToken(room, QStringLiteral("teacher")), std::nullopt, done);
        },
        30s);
    ASSERT_TRUE(joined && joined->ok());
    qv::test::JsPeer recorder;
    ASSERT_TRUE(recorder.start()) << recorder.diagnostics().toStdString();
    ASSERT_TRUE(recorder.joinAndWait(server.url(), server.joinToken(room, QStringLiteral("recorder")),
                                     {QStringLiteral("qv-screen-audio")}))
        << recorder.diagnostics().toStdString();
    // The stream opened below is addressed to the recorder by identity, so the sending room has to
    // know that participant first.
    ASSERT_TRUE(
        qv::test::waitUntil([&] { return teacher->remoteParticipant(QStringLiteral("recorder")) != nullptr; }, 30s));

    const auto program = playTone(440, 0.5);
    ASSERT_TRUE(program);
    const auto audio = qv::AudioSystem::create();
    qv::test::ToneGenerator ours(1000, 0.9, 48000, 1);
    auto playback = audio->startPlayback({}, {48000, 1}, [&](auto chunk) { ours.fill(chunk); });
    ASSERT_TRUE(playback.ok()) << playback.error().message.toStdString();

    livekit::StreamByteOptions options;
    options.topic = QStringLiteral("qv-screen-audio");
    options.destinationIdentities = {QStringLiteral("recorder")};
    const auto opened = qv::test::awaitCompletion<qv::Result<std::shared_ptr<livekit::ByteStreamWriter>>>(
        [&](auto done) { teacher->localParticipant()->streamBytes(options, done); }, 30s);
    ASSERT_TRUE(opened && opened->ok());
    auto writer = std::make_shared<KeepingWriter>(ScreenAudioSender::byteStreamWriter(opened->value()));
    ScreenAudioSender sender(writer);

    // As the engines wire it: each chunk goes on to the sender, its rate dropped.
    qv::test::SoundCollector heard;
    std::mutex lock;
    QByteArray captured;
    // Declared after everything its callback touches, so that a failed ASSERT leaving early
    // destroys the capture before the sender and the buffers.
    LiveKitScreenAudioCapture capture;
    capture.setOnPCM([&](const QByteArray &pcm, int) {
        {
            std::lock_guard guard(lock);
            captured += pcm;
        }
        heard.add(qv::test::pcmSamples(pcm));
        sender.enqueue(pcm);
    });
    ASSERT_TRUE(capture.start(std::nullopt, kDisplay).ok());
    ASSERT_TRUE(qv::test::waitUntil([&] { return heard.chunks() >= 100; }, 30s)); // a second of the tone
    // Stop first, then sync: a chunk in the middle of its callback gets through, none follows, and
    // captured is final when it is copied below.
    capture.stop();
    capture.queue().sync([] {});
    const QByteArray sent = [&] {
        std::lock_guard guard(lock);
        return captured;
    }();
    // Writes finish on their own time. Waiting for every captured byte to be confirmed before
    // closing keeps the comparison independent of what closing does with chunks still waiting.
    ASSERT_TRUE(qv::test::waitUntil([&] { return writer->written().size() == sent.size(); }, 30s))
        << writer->written().size() << " of " << sent.size() << " bytes written";
    sender.close();

    const auto bytes =
        recorder.waitFor(qv::test::JsPeer::is("bytes", {{"from", "teacher"}, {"topic", "qv-screen-audio"}}));
    ASSERT_TRUE(bytes) << recorder.diagnostics().toStdString();
    const QByteArray received = qv::test::JsPeer::payloadOf(*bytes);
    EXPECT_EQ(received.size(), sent.size());
    // Compares every byte, since equal sizes alone would also accept swapped or altered chunks.
    // The pitch check then shows that the identical bytes are the program's tone and not this
    // process's.
    EXPECT_TRUE(received == sent) << "the sound arrived changed or out of order";
    EXPECT_NEAR(qv::test::measureTone(qv::test::pcmSamples(received), 48000, 1).hz, 440, 10);
}

} // namespace
