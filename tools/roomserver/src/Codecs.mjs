// The codecs and header extensions both PeerConnections negotiate, and which of a publisher's
// offered codecs its answer keeps. Media is forwarded, never transcoded, so a publisher is only
// answered with what every subscriber is offered.
import {
  RTCRtpCodecParameters,
  useAbsSendTime,
  useAudioLevelIndication,
  useNACK,
  usePLI,
  useREMB,
  useRepairedRtpStreamId,
  useSdesMid,
  useSdesRTPStreamId,
} from 'werift';

// Fixed so that RED's redundancy parameter names the Opus payload type of every subscriber offer.
const OPUS_PAYLOAD_TYPE = 111;
const RED_PAYLOAD_TYPE = 63;
const H264_PARAMETERS = 'profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=1';

// REMB is the bandwidth feedback sent to publishers; NACK and PLI come from subscribers.
const videoFeedback = () => [useNACK(), usePLI(), useREMB()];

export function codecConfig() {
  return {
    audio: [
      new RTCRtpCodecParameters({ mimeType: 'audio/opus', clockRate: 48000, channels: 2, payloadType: OPUS_PAYLOAD_TYPE }),
      new RTCRtpCodecParameters({
        mimeType: 'audio/red',
        clockRate: 48000,
        channels: 2,
        payloadType: RED_PAYLOAD_TYPE,
        parameters: `${OPUS_PAYLOAD_TYPE}/${OPUS_PAYLOAD_TYPE}`,
      }),
    ],
    video: [
      new RTCRtpCodecParameters({ mimeType: 'video/VP8', clockRate: 90000, rtcpFeedback: videoFeedback() }),
      new RTCRtpCodecParameters({ mimeType: 'video/H264', clockRate: 90000, rtcpFeedback: videoFeedback(), parameters: H264_PARAMETERS }),
    ],
  };
}

// Only listed extensions are answered; a simulcast offer is refused without the RID ones.
export function headerExtensionConfig() {
  return {
    audio: [useSdesMid(), useAbsSendTime(), useAudioLevelIndication()],
    video: [useSdesMid(), useSdesRTPStreamId(), useRepairedRtpStreamId(), useAbsSendTime()],
  };
}

function fmtp(codec) {
  const parameters = {};
  for (const part of String(codec.parameters ?? '').split(';')) {
    const [key, value] = part.split('=');
    if (key?.trim()) parameters[key.trim().toLowerCase()] = (value ?? '').trim().toLowerCase();
  }
  return parameters;
}

const mimeOf = (codec) => codec.mimeType.toLowerCase();

// Subscribers are offered constrained baseline in packetization mode 1; any baseline stream in
// that mode decodes there, other profiles or single-NAL mode might not.
function isForwardableH264(codec) {
  const parameters = fmtp(codec);
  return parameters['packetization-mode'] === '1' && (parameters['profile-level-id'] ?? '').startsWith('42');
}

// werift answers with the offer's feedback types; transport-wide congestion control is not
// given (REMB is), so a publisher must not wait for it.
function withoutTransportCc(codec) {
  const rtcpFeedback = codec.rtcpFeedback ?? [];
  if (!rtcpFeedback.some((feedback) => feedback.type === 'transport-cc')) return codec;
  return new RTCRtpCodecParameters({ ...codec, rtcpFeedback: rtcpFeedback.filter((feedback) => feedback.type !== 'transport-cc') });
}

// The publisher's offered codecs (already narrowed to known mime types, in its order) as its
// answer lists them; the publisher sends with the first. The codec the track asked for (its
// mime type, e.g. "video/h264") goes first; for audio that is RED unless it asked for plain Opus.
export function answerCodecs(offered, { preferredMimeType = '', preferRed = true } = {}) {
  const codecs = offered.map(withoutTransportCc);
  const kept = codecs.filter((codec) => mimeOf(codec) !== 'video/h264' || isForwardableH264(codec));
  if (kept.length === 0) return codecs;
  const withoutRed = preferRed ? kept : kept.filter((codec) => mimeOf(codec) !== 'audio/red');
  const first = (codec) => mimeOf(codec) === preferredMimeType.toLowerCase() || (preferRed && mimeOf(codec) === 'audio/red');
  return [...withoutRed.filter(first), ...withoutRed.filter((codec) => !first(codec))];
}

// The codec a subscriber's sender should use for a track whose publisher sends `mimeType`, out of
// what the subscriber's answer accepted. Forwarded RED arrives unpacked as Opus, so a subscriber
// without RED still gets Opus.
export function sendCodecFor(mimeType, negotiated) {
  const wanted = mimeType.toLowerCase();
  const fallback = wanted === 'audio/red' ? 'audio/opus' : wanted;
  return negotiated.find((codec) => mimeOf(codec) === wanted) ?? negotiated.find((codec) => mimeOf(codec) === fallback) ?? null;
}

// The payload type RED's redundant blocks carry (its fmtp "111/111").
export function redBlockPayloadType(codec) {
  const value = Number.parseInt(String(codec.parameters ?? '').split('/')[0], 10);
  return Number.isInteger(value) ? value : undefined;
}
