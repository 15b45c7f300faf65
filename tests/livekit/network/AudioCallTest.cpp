// Two peers in one process, each with its own audio device module, as two rooms would have: what
// one's microphone hears reaches the other's speaker through libwebrtc's whole voice path
// (audio processing with echo cancellation, Opus, RTP over DTLS on the machine's interfaces).
#include "livekit/network/audio/AudioDeviceModule.h"


// libwebrtc before Qt: Qt's "emit" keyword macro breaks libwebrtc's signals.
#include <api/audio_codecs/audio_decoder_factory_template.h>
#include <api/audio_codecs/audio_encoder_factory_template.h>
#include <api/audio_codecs/opus/audio_decoder_opus.h>
#include <api/audio_codecs/opus/audio_encoder_opus.h>
#include <api/create_peerconnection_factory.h>
#include <api/peer_connection_interface.h>
#include <api/video_codecs/builtin_video_decoder_factory.h>
#include <api/video_codecs/builtin_video_encoder_factory.h>
#include <modules/audio_device/include/audio_device.h>
#include <modules/audio_processing/include/audio_processing.h>
#include <rtc_base/logging.h>
#include <rtc_base/thread.h>

#include "livekit/AudioManager.h"
#include "platform/audio/AudioSystem.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace livekit::network {
namespace {

using namespace std::chrono_literals;

constexpr auto kCallWait = 60s;

// Not final: rtc::make_ref_counted derives from these.
class DescriptionCreated : public webrtc::CreateSessionDescriptionObserver {
public:
    explicit DescriptionCreated(std::function<void(webrtc::SessionDescriptionInterface *)> done) : done_(std::move(done)) {}
    void OnSuccess(webrtc::SessionDescriptionInterface *description) override { done_(description); }
    void OnFailure(webrtc::RTCError) override { done_(nullptr); }

private:
    std::function<void(webrtc::SessionDescriptionInterface *)> done_;
};

class DescriptionSet : public webrtc::SetSessionDescriptionObserver {
public:
    void OnSuccess() override { outcome = 1; }
    void OnFailure(webrtc::RTCError) override { outcome = -1; }
    std::atomic<int> outcome {0};
};

// One side of the call: its own threads, module, factory and peer connection.
class Peer final : public webrtc::PeerConnectionObserver {
public:
    Peer()
        : module(makeAudioDeviceModule()), network_(rtc::Thread::CreateWithSocketServer()),
          worker_(rtc::Thread::Create()), signaling_(rtc::Thread::Create())
    {
        network_->Start();
        worker_->Start();
        signaling_->Start();
        factory_ = webrtc::CreatePeerConnectionFactory(
            network_.get(), worker_.get(), signaling_.get(), module,
            webrtc::CreateAudioEncoderFactory<webrtc::AudioEncoderOpus>(),
            webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus>(), webrtc::CreateBuiltinVideoEncoderFactory(),
            webrtc::CreateBuiltinVideoDecoderFactory(), nullptr, webrtc::AudioProcessingBuilder().Create(), nullptr,
            nullptr);
        webrtc::PeerConnectionFactoryInterface::Options options;
        options.network_ignore_mask = 0; // loopback too: the machine may have no other interface
        factory_->SetOptions(options);
        webrtc::PeerConnectionInterface::RTCConfiguration configuration;
        configuration.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
        auto connection = factory_->CreatePeerConnectionOrError(configuration, webrtc::PeerConnectionDependencies(this));
        if (connection.ok())
            connection_ = connection.MoveValue();
    }

    ~Peer() override
    {
        if (connection_)
            connection_->Close();
        connection_ = nullptr;
        factory_ = nullptr;
        module = nullptr;
    }

    bool ready() const { return connection_ != nullptr; }

    void sendMicrophone()
    {
        cricket::AudioOptions options;
        // A steady test tone is what noise suppression removes; echo cancellation stays on.
        options.noise_suppression = false;
        options.auto_gain_control = false;
        auto source = factory_->CreateAudioSource(options);
        ASSERT_TRUE(connection_->AddTrack(factory_->CreateAudioTrack("microphone", source.get()), {"room"}).ok());
    }

    // Creates the offer (or, after a remote offer, the answer), applies it and answers it with
    // every candidate gathered.
    std::string describe(bool offer)
    {
        std::atomic<webrtc::SessionDescriptionInterface *> created {nullptr};
        std::atomic<bool> answered {false};
        auto observer = rtc::make_ref_counted<DescriptionCreated>([&](webrtc::SessionDescriptionInterface *description) {
            created = description;
            answered = true;
        });
        if (offer)
            connection_->CreateOffer(observer.get(), {});
        else
            connection_->CreateAnswer(observer.get(), {});
        if (!qv::test::waitUntil([&] { return answered.load(); }, kCallWait) || !created)
            return {};
        if (!apply(created, true) || !qv::test::waitUntil([&] { return gathered_.load(); }, kCallWait))
            return {};
        std::string text;
        connection_->local_description()->ToString(&text);
        return text;
    }

    bool accept(const std::string &text, bool offer)
    {
        auto description = webrtc::CreateSessionDescription(offer ? webrtc::SdpType::kOffer : webrtc::SdpType::kAnswer, text);
        return description && apply(description.release(), false);
    }

    rtc::scoped_refptr<webrtc::AudioDeviceModule> module;

private:
    bool apply(webrtc::SessionDescriptionInterface *description, bool local)
    {
        auto observer = rtc::make_ref_counted<DescriptionSet>();
        if (local)
            connection_->SetLocalDescription(observer.get(), description);
        else
            connection_->SetRemoteDescription(observer.get(), description);
        return qv::test::waitUntil([&] { return observer->outcome != 0; }, kCallWait) && observer->outcome == 1;
    }

    void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
    void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
    void OnIceCandidate(const webrtc::IceCandidateInterface *) override {}
    void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState state) override
    {
        if (state == webrtc::PeerConnectionInterface::kIceGatheringComplete)
            gathered_ = true;
    }

    std::unique_ptr<rtc::Thread> network_;
    std::unique_ptr<rtc::Thread> worker_;
    std::unique_ptr<rtc::Thread> signaling_;
    rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory_;
    rtc::scoped_refptr<webrtc::PeerConnectionInterface> connection_;
    std::atomic<bool> gathered_ {false};
};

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
        Peer sender, receiver;
        ASSERT_TRUE(sender.ready() && receiver.ready());
        sender.sendMicrophone();
        const std::string offer = sender.describe(true);
        ASSERT_FALSE(offer.empty());
        ASSERT_TRUE(receiver.accept(offer, true));
        const std::string answer = receiver.describe(false);
        ASSERT_FALSE(answer.empty());
        ASSERT_TRUE(sender.accept(answer, false));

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
