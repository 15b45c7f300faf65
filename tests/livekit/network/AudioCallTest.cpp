// Two peers in one process, each with its own audio device module, as two rooms would have: what
// one's microphone hears reaches the other's speaker through libwebrtc's whole voice path
// (audio processing with echo cancellation, Opus, RTP over DTLS on the machine's interfaces).
#include "livekit/AudioManager.h"
#include "platform/audio/AudioSystem.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"
#include "tests/livekit/network/LoopbackPeer.h"

#include <gtest/gtest.h>

#include <rtc_base/logging.h>

namespace livekit::network {
namespace {

using namespace std::chrono_literals;

constexpr auto kCallWait = 60s;

void sendMicrophone(test::LoopbackPeer &peer)
{
    cricket::AudioOptions options;
    // A steady test tone is what noise suppression removes; echo cancellation stays on.
    options.noise_suppression = false;
    options.auto_gain_control = false;
    auto source = peer.factory().CreateAudioSource(options);
    ASSERT_TRUE(peer.connection().AddTrack(peer.factory().CreateAudioTrack("microphone", source.get()), {"room"}).ok());
}

TEST(AudioCallTest, OneRoomsMicrophoneReachesTheOtherRoomsSpeaker)
{
    rtc::LogMessage::LogToDebug(rtc::LS_WARNING);
    qv::test::PulseServer server;
    ASSERT_TRUE(server.running()) << server.log().toStdString();
    auto &manager = AudioManager::shared();
    manager.setDeviceSource(nullptr);
    manager.prepare();
    ASSERT_TRUE(manager.setInputDevice("mic").ok());
    ASSERT_TRUE(manager.setOutputDevice("headphones").ok());

    auto helper = qv::AudioSystem::create();
    ASSERT_TRUE(helper->isSupported());
    qv::test::ToneGenerator tone(660.0, 0.5, 48000, 1);
    auto feed = helper->startPlayback("mic_feed", {}, [&](auto chunk) { tone.fill(chunk); });
    qv::test::SoundCollector heard;
    auto listen = helper->startCapture("headphones.monitor", {}, [&](auto chunk) { heard.add(chunk); });
    ASSERT_TRUE(feed && listen);

    {
        test::LoopbackPeer sender, receiver;
        ASSERT_TRUE(sender.ready() && receiver.ready());
        sendMicrophone(sender);
        ASSERT_TRUE(sender.call(receiver));

        // A whole second of the tone: the call carries sound on, not just its first packets.
        ASSERT_TRUE(qv::test::waitUntil([&] { return heard.chunks() >= 100; }, kCallWait))
            << "heard " << heard.chunks() << " chunks";
        EXPECT_NEAR(qv::test::measureTone(heard.samples(), 48000, 1).hz, 660.0, 10.0);
        EXPECT_TRUE(sender.module->Recording());
        EXPECT_FALSE(sender.module->Playing()) << "nothing to play on the sending side";
        EXPECT_TRUE(receiver.module->Playing());
        EXPECT_FALSE(receiver.module->Recording()) << "each room has its own microphone stream";
    }
    manager.setDeviceSource(nullptr);
}

} // namespace
} // namespace livekit::network
