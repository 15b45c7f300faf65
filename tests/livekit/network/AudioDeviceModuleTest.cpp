/*
 * Runs the module from makeAudioDeviceModule() against a sound server started for each fixture
 * test, and once with no server to reach. RecordingTransport takes libwebrtc's place behind the
 * module: it keeps what is recorded and supplies a tone for playout. Helper streams feed the
 * server's devices or listen to them from outside, so a measured tone has really passed through
 * the server. The device choice lives in the shared AudioManager, which outlasts each test and is
 * therefore reset around it.
 */
#include "livekit/network/audio/AudioDeviceModule.h"

#include "livekit/AudioManager.h"
#include "platform/audio/AudioSystem.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <modules/audio_device/include/audio_device.h>
#include <mutex>
#include <optional>

namespace livekit::network {
namespace {

using namespace std::chrono_literals;
using qv::test::SoundCollector;

constexpr auto kAudioWait = 30s;
// Counted in chunks of 10 ms: 50 * 10 ms = 500 ms.
constexpr std::size_t kHalfSecond = 50;

struct ChunkShape {
    std::size_t samplesPerChannel = 0;
    // Covers one sample of every channel: 2 for 16-bit mono, 4 for 16-bit stereo.
    std::size_t bytesPerFrame = 0;
    std::size_t channels = 0;
    uint32_t sampleRate = 0;

    bool operator==(const ChunkShape &) const = default;
};

// Keeps what the module records and plays a tone where it asks for playout.
class RecordingTransport final : public webrtc::AudioTransport {
public:
    explicit RecordingTransport(double playoutHz)
        : playoutHz_(playoutHz)
    {}

    // The module calls this while the test thread polls the results, hence the lock around the
    // shape and the atomic counter.
    int32_t RecordedDataIsAvailable(const void *samples, size_t nSamples, size_t nBytesPerSample, size_t nChannels,
                                    uint32_t samplesPerSec, uint32_t, int32_t, uint32_t, bool,
                                    uint32_t &newMicLevel) override
    {
        newMicLevel = 0;
        {
            std::lock_guard guard(lock_);
            recordedShape_ = {nSamples, nBytesPerSample, nChannels, samplesPerSec};
        }
        // Counts silent chunks as well, unlike recorded.chunks(), which the recording test expects
        // to stay at 0 on a silent input.
        ++recordedChunks_;
        // The length is in 16-bit values, not bytes: 480 samples in 2 channels make 960.
        recorded.add({static_cast<const std::int16_t *>(samples), nSamples * nChannels});
        return 0;
    }

    int32_t NeedMorePlayData(size_t nSamples, size_t nBytesPerSample, size_t nChannels, uint32_t samplesPerSec,
                             void *audioSamples, size_t &nSamplesOut, int64_t *elapsedMs, int64_t *ntpMs) override
    {
        {
            std::lock_guard guard(lock_);
            playoutShape_ = {nSamples, nBytesPerSample, nChannels, samplesPerSec};
        }
        // Built on the first request, when rate and channel count become known, then reused so the
        // tone runs on from chunk to chunk. One transport therefore expects a single playout
        // format throughout its life.
        if (!tone_)
            tone_.emplace(playoutHz_, 0.5, int(samplesPerSec), int(nChannels));
        tone_->fill({static_cast<std::int16_t *>(audioSamples), nSamples * nChannels});
        // Counted per channel, like nSamples, so it is not multiplied by nChannels.
        nSamplesOut = nSamples;
        *elapsedMs = -1;
        *ntpMs = -1;
        return 0;
    }

    void PullRenderData(int, int, size_t, size_t, void *, int64_t *, int64_t *) override {}

    // Returns a copy made under the lock, so a caller cannot see a half-written shape.
    ChunkShape recordedShape() const
    {
        std::lock_guard guard(lock_);
        return recordedShape_;
    }
    ChunkShape playoutShape() const
    {
        std::lock_guard guard(lock_);
        return playoutShape_;
    }
    std::size_t recordedChunks() const { return recordedChunks_; }

    SoundCollector recorded;

private:
    const double playoutHz_;
    std::optional<qv::test::ToneGenerator> tone_; // the sound thread's
    mutable std::mutex lock_;
    ChunkShape recordedShape_;
    ChunkShape playoutShape_;
    std::atomic<std::size_t> recordedChunks_ {0};
};

class AudioDeviceModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.running()) << server_.log().toStdString();
        // Cleared before prepare() so that a source left by an earlier test is not carried over.
        AudioManager::shared().setDeviceSource(nullptr);
        AudioManager::shared().prepare(); // the rooms' preparation installs the sound server's devices
        ASSERT_FALSE(AudioManager::shared().inputDevices().empty());
        helper_ = qv::AudioSystem::create();
        ASSERT_TRUE(helper_->isSupported());
        module_ = makeAudioDeviceModule();
        ASSERT_EQ(module_->Init(), 0);
        ASSERT_EQ(module_->RegisterAudioCallback(&transport_), 0);
    }

    void TearDown() override
    {
        // gtest runs TearDown even after a failed assertion has ended SetUp, and module_ may then
        // still be null.
        if (module_) {
            // Terminated before its callback is removed, because a test may end with sound still
            // running, as the playout test does.
            module_->Terminate();
            module_->RegisterAudioCallback(nullptr);
        }
        AudioManager::shared().setDeviceSource(nullptr);
    }

    // Plays a tone into a speaker of the server, as another program would.
    std::unique_ptr<qv::AudioStream> playInto(const QString &sink, double hz)
    {
        // Shared with the callback, which goes on using the generator after this function has
        // returned.
        auto tone = std::make_shared<qv::test::ToneGenerator>(hz, 0.5, 48000, 1);
        auto stream = helper_->startPlayback(sink, {}, [tone](auto chunk) { tone->fill(chunk); });
        EXPECT_TRUE(stream.ok());
        // A failure is already recorded by the EXPECT; the caller then gets null.
        return stream ? std::move(stream).value() : nullptr;
    }

    // The callback holds heard by reference, so the collector must outlive the returned stream;
    // callers declare it first.
    std::unique_ptr<qv::AudioStream> listenTo(const QString &source, SoundCollector &heard)
    {
        auto stream = helper_->startCapture(source, {}, [&heard](auto chunk) { heard.add(chunk); });
        EXPECT_TRUE(stream.ok());
        return stream ? std::move(stream).value() : nullptr;
    }

    // Members are destroyed in reverse order: the module reference goes first, then the transport
    // it calls, the helper and finally the server.
    qv::test::PulseServer server_;
    std::shared_ptr<qv::AudioSystem> helper_;
    RecordingTransport transport_ {1000.0};
    rtc::scoped_refptr<webrtc::AudioDeviceModule> module_;
};

TEST_F(AudioDeviceModuleTest, ListsTheAudioManagersDevicesAfterItsChoice)
{
    ASSERT_TRUE(AudioManager::shared().setInputDevice("line_in").ok());
    const auto inputs = AudioManager::shared().inputDevices();
    // Index 0 stands for the current choice and the listed devices follow from 1. With two inputs
    // the count is 3, indices 0 to 2 are valid and 3 is refused.
    ASSERT_EQ(module_->RecordingDevices(), int16_t(inputs.size() + 1));
    char name[webrtc::kAdmMaxDeviceNameSize];
    char guid[webrtc::kAdmMaxGuidSize];
    ASSERT_EQ(module_->RecordingDeviceName(0, name, guid), 0);
    EXPECT_STREQ(guid, "line_in") << "index 0 is the chosen device";
    EXPECT_STREQ(name, "Line In");
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        ASSERT_EQ(module_->RecordingDeviceName(uint16_t(i + 1), name, guid), 0);
        EXPECT_EQ(QString::fromUtf8(guid), inputs[i].id);
    }
    EXPECT_EQ(module_->RecordingDeviceName(uint16_t(inputs.size() + 1), name, guid), -1);
    EXPECT_EQ(module_->PlayoutDevices(), int16_t(AudioManager::shared().outputDevices().size() + 1));
    EXPECT_EQ(module_->SetPlayoutDevice(uint16_t(99)), -1);

    webrtc::AudioDeviceModule::AudioLayer layer;
    ASSERT_EQ(module_->ActiveAudioLayer(&layer), 0);
    EXPECT_EQ(layer, webrtc::AudioDeviceModule::kLinuxPulseAudio);
    EXPECT_FALSE(module_->BuiltInAECIsAvailable()) << "libwebrtc's own processing cancels the echo";
    EXPECT_FALSE(module_->BuiltInAGCIsAvailable());
    EXPECT_FALSE(module_->BuiltInNSIsAvailable());
    bool stereo = false;
    // Answers for the device now chosen, so it depends on the setInputDevice() call at the start.
    ASSERT_EQ(module_->StereoRecordingIsAvailable(&stereo), 0);
    EXPECT_TRUE(stereo) << "Line In has two channels";
}

TEST_F(AudioDeviceModuleTest, RecordsTheChosenMicrophoneAndFollowsANewChoice)
{
    auto feed = playInto("mic_feed", 660.0); // what "mic" hears
    ASSERT_TRUE(AudioManager::shared().setInputDevice("line_in").ok());
    // Index 0 follows the AudioManager rather than naming a device, which is why the later choice
    // of "mic" takes effect without restarting the recording.
    ASSERT_EQ(module_->SetRecordingDevice(uint16_t(0)), 0);
    ASSERT_EQ(module_->SetStereoRecording(false), 0);
    ASSERT_EQ(module_->InitRecording(), 0);
    ASSERT_EQ(module_->StartRecording(), 0);
    EXPECT_TRUE(module_->Recording());

    // Chunks must keep arriving from a silent device too; the next check then shows that they
    // carried no sound.
    ASSERT_TRUE(qv::test::waitUntil([&] { return transport_.recordedChunks() >= kHalfSecond; }, kAudioWait));
    EXPECT_EQ(transport_.recorded.chunks(), 0u) << "the silent line input is recorded";
    EXPECT_EQ(transport_.recordedShape(), (ChunkShape {480, 2, 1, 48000})) << "10 ms mono chunks at 48 kHz";

    ASSERT_TRUE(AudioManager::shared().setInputDevice("mic").ok());
    ASSERT_TRUE(qv::test::waitUntil([&] { return transport_.recorded.chunks() >= kHalfSecond; }, kAudioWait));
    const auto heard = qv::test::measureTone(transport_.recorded.samples(), 48000, 1);
    EXPECT_NEAR(heard.hz, 660.0, 10.0);
    // A sine of amplitude 0.5 has an RMS of 0.5 / √2, or about 0.354, and 20 * log10(0.354) is
    // about -9 dBFS.
    EXPECT_NEAR(heard.dbfs, -9.0, 2.0);

    ASSERT_EQ(module_->StopRecording(), 0);
    EXPECT_FALSE(module_->Recording());
    // Stopping also undoes InitRecording(), so a new start needs both calls again.
    EXPECT_FALSE(module_->RecordingIsInitialized());
}

TEST_F(AudioDeviceModuleTest, PlaysOutWhatTheTransportGivesOnTheChosenOrPinnedSpeaker)
{
    // Declared before the streams that write into them, so they are destroyed after those streams.
    SoundCollector headphones, speaker;
    auto onHeadphones = listenTo("headphones.monitor", headphones);
    auto onSpeaker = listenTo("speaker.monitor", speaker);
    ASSERT_TRUE(AudioManager::shared().setOutputDevice("headphones").ok());
    bool stereo = false;
    ASSERT_EQ(module_->StereoPlayoutIsAvailable(&stereo), 0);
    ASSERT_TRUE(stereo);
    ASSERT_EQ(module_->SetStereoPlayout(true), 0);
    ASSERT_EQ(module_->InitPlayout(), 0);
    ASSERT_EQ(module_->StartPlayout(), 0);
    EXPECT_TRUE(module_->Playing());

    ASSERT_TRUE(qv::test::waitUntil([&] { return headphones.chunks() >= kHalfSecond; }, kAudioWait));
    const auto heard = qv::test::measureTone(headphones.samples(), 48000, 1);
    EXPECT_NEAR(heard.hz, 1000.0, 10.0);
    EXPECT_NEAR(heard.dbfs, -9.0, 2.0);
    EXPECT_EQ(transport_.playoutShape(), (ChunkShape {480, 4, 2, 48000})) << "10 ms stereo chunks at 48 kHz";
    // The delay follows the sound server's latency reports, which come a little after the sound.
    EXPECT_TRUE(qv::test::waitUntil(
        [&] {
            uint16_t delayMs = 0;
            return module_->PlayoutDelay(&delayMs) == 0 && delayMs > 0;
        },
        kAudioWait));
    // The device can only be changed between StopPlayout() and the next InitPlayout(), the order
    // followed below.
    EXPECT_EQ(module_->SetPlayoutDevice(uint16_t(1)), -1) << "not while playout is initialised";

    // Pinning the first listed speaker overrides the AudioManager's choice.
    ASSERT_EQ(module_->StopPlayout(), 0);
    // Being first in the list makes "speaker" index 1. The AudioManager still has "headphones"
    // chosen, so a tone on the speaker proves that the pinned index wins.
    ASSERT_EQ(AudioManager::shared().outputDevices().front().id, "speaker");
    ASSERT_EQ(module_->SetPlayoutDevice(uint16_t(1)), 0);
    ASSERT_EQ(module_->InitPlayout(), 0);
    ASSERT_EQ(module_->StartPlayout(), 0);
    ASSERT_TRUE(qv::test::waitUntil([&] { return speaker.chunks() >= kHalfSecond; }, kAudioWait));
    EXPECT_NEAR(qv::test::measureTone(speaker.samples(), 48000, 1).hz, 1000.0, 10.0);

    // The speaker volume scales this module's playout only: a quarter is 12 dB less.
    uint32_t maxVolume = 0;
    ASSERT_EQ(module_->MaxSpeakerVolume(&maxVolume), 0);
    ASSERT_EQ(module_->SetSpeakerVolume(maxVolume / 4), 0);
    // Sound at the old level may still be on its way, so this waits for newly heard chunks to
    // become quiet. The limit of -19 lies well below the former -9 and is the upper edge of the
    // tolerance checked next.
    ASSERT_TRUE(qv::test::waitUntil([&] { return speaker.measureNext(10, 48000, 1).dbfs < -19.0; }, kAudioWait));
    // The full level of about -9 dBFS less 12 dB gives -21.
    EXPECT_NEAR(qv::test::measureTone(speaker.samples(), 48000, 1).dbfs, -21.0, 2.0);
    // maxVolume is the highest value accepted; anything above it is refused rather than clamped.
    EXPECT_EQ(module_->SetSpeakerVolume(maxVolume + 1), -1);
}

// A plain TEST, because the fixture would start a server.
TEST(AudioDeviceModuleWithoutServerTest, InitialisesButCannotRecordOrPlay)
{
    QTemporaryDir dir;
    // Names a socket that does not exist in a fresh directory, so no connection can succeed. It is
    // set before the module is made.
    qputenv("PULSE_SERVER", ("unix:" + dir.path() + "/missing").toUtf8());
    auto module = makeAudioDeviceModule();
    EXPECT_EQ(module->Init(), 0) << "libwebrtc requires the module to initialise";
    EXPECT_EQ(module->RecordingDevices(), 0);
    EXPECT_EQ(module->PlayoutDevices(), 0);
    // Starts as true so that the false below can only come from the call.
    bool available = true;
    EXPECT_EQ(module->RecordingIsAvailable(&available), 0);
    EXPECT_FALSE(available);
    EXPECT_EQ(module->InitRecording(), -1);
    // Starting after a failed initialisation must fail as well, not only the initialisation
    // itself.
    EXPECT_EQ(module->StartRecording(), -1);
    EXPECT_EQ(module->InitPlayout(), -1);
    EXPECT_EQ(module->StartPlayout(), -1);
    EXPECT_FALSE(module->Recording());
    EXPECT_EQ(module->Terminate(), 0);
    // The environment belongs to the whole process, so later tests would otherwise inherit the
    // dead address.
    qunsetenv("PULSE_SERVER");
}

} // namespace
} // namespace livekit::network
