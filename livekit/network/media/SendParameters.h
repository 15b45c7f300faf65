#pragma once

// libwebrtc before Qt: Qt's "emit" keyword macro breaks libwebrtc's signals.
#include "livekit/CaptureOptions.h"
#include "livekit/network/media/PublishDescription.h"

#include <api/audio_options.h>
#include <api/jsep.h>
#include <api/peer_connection_interface.h>
#include <api/rtp_parameters.h>
#include <api/rtp_transceiver_interface.h>
#include <string>
#include <vector>

namespace livekit::network {

// How a local track's transceiver is added: send-only, in stream `streamId`, with the plan's
// send encodings (rids, scaling, bitrates, frame rates).
webrtc::RtpTransceiverInit transceiverInit(const std::string &streamId, const VideoPublishPlan &plan);
webrtc::RtpTransceiverInit transceiverInit(const std::string &streamId, const AudioPublishPlan &plan);

// What a transceiver just added takes from its plan: codec preferences from the factory's sender
// capabilities (the plan's codec first, for H.264 the constrained baseline profile every peer
// decodes first of all, the others after it in their order; audio puts RED before Opus when the
// plan wants it and leaves it out otherwise), and for video the degradation preference.
webrtc::RTCError applySendPreferences(webrtc::PeerConnectionFactoryInterface &factory,
                                      webrtc::RtpTransceiverInterface &transceiver, const VideoPublishPlan &plan);
webrtc::RTCError applySendPreferences(webrtc::PeerConnectionFactoryInterface &factory,
                                      webrtc::RtpTransceiverInterface &transceiver, const AudioPublishPlan &plan);

// Opus is configured from the answer it is sent against: this sets or clears its usedtx in the
// audio section `mid` of the remote answer before it is applied, so the plan's DTX holds
// whatever the server wrote. False when the description has no such audio section.
bool applyOpusSettings(webrtc::SessionDescriptionInterface &answer, const std::string &mid,
                       const AudioPublishPlan &plan);

// The microphone's processing switches for libwebrtc's audio processing.
cricket::AudioOptions audioSourceOptions(const AudioCaptureOptions &options);

} // namespace livekit::network
