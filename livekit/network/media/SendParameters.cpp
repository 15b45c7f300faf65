/*
 * Translates publish plans into libwebrtc's terms at successive points of a track's life.
 * transceiverInit() gives the send-only direction, stream and encodings for creating the
 * transceiver; applySendPreferences() then orders the codecs on it and, for video, sets whether
 * frame rate or resolution gives way; applyOpusSettings() edits the answer once there is one.
 * Nothing is kept between calls, so the caller passes the same plan each time.
 */
#include "livekit/network/media/SendParameters.h"

#include <absl/strings/match.h>
#include <algorithm>
#include <media/base/media_constants.h>
#include <pc/session_description.h>

namespace livekit::network {
namespace {

bool named(const webrtc::RtpCodecCapability &codec, const std::string &name)
{
    return absl::EqualsIgnoreCase(codec.name, name);
}

// Both parameters must be present and match: "42e01f" with mode "1" passes, while the same profile
// with mode "0", or "42001f" with either, does not.
bool constrainedBaseline(const webrtc::RtpCodecCapability &codec)
{
    const auto profile = codec.parameters.find(cricket::kH264FmtpProfileLevelId);
    const auto mode = codec.parameters.find(cricket::kH264FmtpPacketizationMode);
    return profile != codec.parameters.end() && absl::StartsWithIgnoreCase(profile->second, "42e0") &&
           mode != codec.parameters.end() && mode->second == "1";
}

// One encoding per layer, in the plan's order. A limit of zero or less is left unset, so libwebrtc
// applies its own.
std::vector<webrtc::RtpEncodingParameters> sendEncodings(const VideoPublishPlan &plan)
{
    std::vector<webrtc::RtpEncodingParameters> encodings;
    for (const VideoLayerPlan &layer : plan.layers) {
        webrtc::RtpEncodingParameters encoding;
        encoding.rid = layer.rid;
        encoding.scale_resolution_down_by = layer.scaleDownBy;
        if (layer.maxBitrate > 0)
            encoding.max_bitrate_bps = int(layer.maxBitrate);
        if (layer.maxFps > 0)
            encoding.max_framerate = layer.maxFps;
        encodings.push_back(encoding);
    }
    return encodings;
}

webrtc::DegradationPreference degradationPreference(const VideoPublishPlan &plan)
{
    switch (plan.degradation) {
    case DegradationPreference::MaintainFramerate:
        return webrtc::DegradationPreference::MAINTAIN_FRAMERATE;
    case DegradationPreference::MaintainResolution:
        return webrtc::DegradationPreference::MAINTAIN_RESOLUTION;
    case DegradationPreference::Balanced:
        break;
    }
    return webrtc::DegradationPreference::BALANCED;
}

std::vector<webrtc::RtpEncodingParameters> sendEncodings(const AudioPublishPlan &plan)
{
    webrtc::RtpEncodingParameters encoding;
    if (plan.maxBitrate > 0)
        encoding.max_bitrate_bps = int(plan.maxBitrate);
    return {encoding};
}

// Reorders without dropping anything, so the other codecs stay on offer behind the planned one.
// For H264, a list of VP8, H264 "42001f", H264 "42e01f" in mode 1, and VP9 first becomes both H264
// entries, VP8, VP9, and then the "42e01f" entry moves to the front.
std::vector<webrtc::RtpCodecCapability> codecPreferences(std::vector<webrtc::RtpCodecCapability> available,
                                                         const VideoPublishPlan &plan)
{
    const std::string name = codecName(plan.codec);
    const auto rest = std::ranges::stable_partition(available, [&](const auto &codec) { return named(codec, name); });
    // `rest` begins at the first codec of another name, so this step sorts within the H264 entries
    // alone.
    if (plan.codec == VideoCodec::H264)
        std::stable_partition(available.begin(), rest.begin(), constrainedBaseline);
    return available;
}

std::vector<webrtc::RtpCodecCapability> codecPreferences(std::vector<webrtc::RtpCodecCapability> available,
                                                         const AudioPublishPlan &plan)
{
    const auto red = [](const auto &codec) { return named(codec, cricket::kRedCodecName); };
    // Taken out altogether, since an entry left lower in the list could still be negotiated.
    if (!plan.red) {
        std::erase_if(available, red);
        return available;
    }
    // RED moves to the front and Opus stays in the list, as RED packets carry it.
    std::ranges::stable_partition(available, red);
    return available;
}

webrtc::RtpTransceiverInit sendOnly(const std::string &streamId, std::vector<webrtc::RtpEncodingParameters> encodings)
{
    webrtc::RtpTransceiverInit init;
    init.direction = webrtc::RtpTransceiverDirection::kSendOnly;
    init.stream_ids = {streamId};
    init.send_encodings = std::move(encodings);
    return init;
}

} // namespace

webrtc::RtpTransceiverInit transceiverInit(const std::string &streamId, const VideoPublishPlan &plan)
{
    return sendOnly(streamId, sendEncodings(plan));
}

webrtc::RtpTransceiverInit transceiverInit(const std::string &streamId, const AudioPublishPlan &plan)
{
    return sendOnly(streamId, sendEncodings(plan));
}

webrtc::RTCError applySendPreferences(webrtc::PeerConnectionFactoryInterface &factory,
                                      webrtc::RtpTransceiverInterface &transceiver, const VideoPublishPlan &plan)
{
    auto preferences = codecPreferences(factory.GetRtpSenderCapabilities(cricket::MEDIA_TYPE_VIDEO).codecs, plan);
    if (webrtc::RTCError set = transceiver.SetCodecPreferences(preferences); !set.ok())
        return set;
    // SetParameters() expects parameters that came from a preceding GetParameters() on the same
    // sender, so they are read, changed and written back.
    webrtc::RtpParameters parameters = transceiver.sender()->GetParameters();
    parameters.degradation_preference = degradationPreference(plan);
    return transceiver.sender()->SetParameters(parameters);
}

webrtc::RTCError applySendPreferences(webrtc::PeerConnectionFactoryInterface &factory,
                                      webrtc::RtpTransceiverInterface &transceiver, const AudioPublishPlan &plan)
{
    auto preferences = codecPreferences(factory.GetRtpSenderCapabilities(cricket::MEDIA_TYPE_AUDIO).codecs, plan);
    return transceiver.SetCodecPreferences(preferences);
}

// False when the answer has no section called `mid` or that section is not audio; the answer is
// then unchanged.
bool applyOpusSettings(webrtc::SessionDescriptionInterface &answer, const std::string &mid,
                       const AudioPublishPlan &plan)
{
    cricket::SessionDescription *description = answer.description();
    cricket::ContentInfo *content = description ? description->GetContentByName(mid) : nullptr;
    cricket::AudioContentDescription *audio =
        content && content->media_description() ? content->media_description()->as_audio() : nullptr;
    if (!audio)
        return false;
    // A copy is edited, so the changes reach the answer only through set_codecs() below.
    std::vector<cricket::AudioCodec> codecs = audio->codecs();
    for (cricket::AudioCodec &codec : codecs) {
        if (!absl::EqualsIgnoreCase(codec.name, cricket::kOpusCodecName))
            continue;
        // The answer's Opus parameters steer what the local encoder sends, so DTX is switched
        // here; removing the parameter means off, which is its default for Opus.
        if (plan.dtx)
            codec.SetParam(cricket::kCodecParamUseDtx, "1");
        else
            codec.RemoveParam(cricket::kCodecParamUseDtx);
    }
    audio->set_codecs(codecs);
    return true;
}

cricket::AudioOptions audioSourceOptions(const AudioCaptureOptions &options)
{
    cricket::AudioOptions out;
    out.echo_cancellation = options.echoCancellation;
    out.auto_gain_control = options.autoGainControl;
    out.noise_suppression = options.noiseSuppression;
    out.highpass_filter = options.highpassFilter;
    return out;
}

} // namespace livekit::network
