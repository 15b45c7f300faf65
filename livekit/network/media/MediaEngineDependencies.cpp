/*
 * Assembles one set of audio and video parts and hands it to libwebrtc to build a
 * PeerConnectionFactory. The set is passed by value and moved from, so it serves one factory. The
 * field trials are process-wide and are installed on the way, before the factory is made.
 */
#include "livekit/network/media/MediaEngineDependencies.h"

#include "livekit/network/audio/AudioDeviceModule.h"
#include "livekit/network/codec/VideoCodecFactory.h"

#include <api/audio_codecs/audio_decoder_factory_template.h>
#include <api/audio_codecs/audio_encoder_factory_template.h>
#include <api/audio_codecs/opus/audio_decoder_opus.h>
#include <api/audio_codecs/opus/audio_encoder_opus.h>
#include <api/create_peerconnection_factory.h>
#include <mutex>
#include <rtc_base/thread.h>
#include <string>
#include <system_wrappers/include/field_trial.h>

namespace livekit::network {

MediaEngineDependencies makeMediaEngineDependencies()
{
    MediaEngineDependencies dependencies;
    dependencies.audioDeviceModule = makeAudioDeviceModule();
    // libwebrtc's builtin audio factories leave Opus out in this build.
    dependencies.audioEncoderFactory = webrtc::CreateAudioEncoderFactory<webrtc::AudioEncoderOpus>();
    dependencies.audioDecoderFactory = webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus>();
    dependencies.videoEncoderFactory = makeVideoEncoderFactory();
    dependencies.videoDecoderFactory = makeVideoDecoderFactory();
    dependencies.audioProcessing = makeEchoCancellingAudioProcessing();
    return dependencies;
}

rtc::scoped_refptr<webrtc::AudioProcessing> makeEchoCancellingAudioProcessing()
{
    rtc::scoped_refptr<webrtc::AudioProcessing> processing = webrtc::AudioProcessingBuilder().Create();
    if (processing) {
        // The current config is read first and changed in two places, so the other settings keep
        // the values they had.
        webrtc::AudioProcessing::Config config = processing->GetConfig();
        config.echo_canceller.enabled = true;
        config.echo_canceller.mobile_mode = false;
        processing->ApplyConfig(config);
    }
    return processing;
}

rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface>
createPeerConnectionFactory(rtc::Thread *network, rtc::Thread *worker, rtc::Thread *signaling,
                            MediaEngineDependencies dependencies)
{
    // Comes first so that the factory is built with the trials already in place.
    installMediaFieldTrials();
    // The null argument is the audio mixer, which leaves libwebrtc to use its own.
    return webrtc::CreatePeerConnectionFactory(
        network, worker, signaling, std::move(dependencies.audioDeviceModule),
        std::move(dependencies.audioEncoderFactory), std::move(dependencies.audioDecoderFactory),
        std::move(dependencies.videoEncoderFactory), std::move(dependencies.videoDecoderFactory), nullptr,
        std::move(dependencies.audioProcessing));
}

void installMediaFieldTrials()
{
    static std::once_flag once;
    // Concurrent callers wait for the first one to finish and later calls do nothing, so the entry
    // is merged in once.
    std::call_once(once, [] {
        // libwebrtc keeps the pointer: the string lives as long as the process.
        static std::string trials;
        const char *current = webrtc::field_trial::GetFieldTrialString();
        // A null current string counts as empty. With "A/Enabled/" set before, the merged string
        // holds that entry as well as the RED one.
        trials =
            webrtc::field_trial::MergeFieldTrialsStrings(current ? current : "", "WebRTC-Audio-Red-For-Opus/Enabled/");
        webrtc::field_trial::InitFieldTrialsFromString(trials.c_str());
    });
}

} // namespace livekit::network
