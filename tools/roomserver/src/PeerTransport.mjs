// One werift PeerConnection of a participant (its publisher or its subscriber side), set up to
// work on loopback alone and against Chrome's SDP rules.
import {
  RTCPeerConnection,
  RTCRtpCodecParameters,
  useAbsSendTime,
  useNACK,
  usePLI,
  useRepairedRtpStreamId,
  useSdesMid,
  useSdesRTPStreamId,
} from 'werift';

const LOOPBACK = '127.0.0.1';

const videoFeedback = () => [useNACK(), usePLI()];

const peerConfig = () => ({
  // werift leaves loopback out of its host candidates unless told, and must bind there alone.
  iceAdditionalHostAddresses: [LOOPBACK],
  iceInterfaceAddresses: { udp4: LOOPBACK },
  iceUseIpv6: false,
  iceServers: [],
  codecs: {
    audio: [new RTCRtpCodecParameters({ mimeType: 'audio/opus', clockRate: 48000, channels: 2 })],
    video: [
      new RTCRtpCodecParameters({ mimeType: 'video/VP8', clockRate: 90000, rtcpFeedback: videoFeedback() }),
      new RTCRtpCodecParameters({
        mimeType: 'video/H264',
        clockRate: 90000,
        rtcpFeedback: videoFeedback(),
        parameters: 'profile-level-id=42e01f;packetization-mode=1;level-asymmetry-allowed=1',
      }),
    ],
  },
  // Only listed extensions are answered; a simulcast offer is refused without the RID ones.
  headerExtensions: {
    audio: [useSdesMid(), useAbsSendTime()],
    video: [useSdesMid(), useSdesRTPStreamId(), useRepairedRtpStreamId(), useAbsSendTime()],
  },
});

// A candidate is used only when it points at loopback; anything else could never connect here.
export function isLoopbackCandidate(candidate) {
  const fields = String(candidate ?? '').trim().split(/\s+/);
  // "candidate:<foundation> <component> <transport> <priority> <address> <port> typ ..."
  return fields.length >= 8 && fields[4] === LOOPBACK;
}

// werift rejects a section it has nothing to send on with port 0 yet keeps it in BUNDLE, which
// Chrome refuses as a whole; a bundled section's port carries no meaning, so 9 is always right.
function keepSectionsBundled(sdp) {
  return sdp.replace(/^m=(\w+) 0 /gm, 'm=$1 9 ');
}

export class PeerTransport {
  constructor({ onCandidate, onConnectionState = () => {} }) {
    this.pc = new RTCPeerConnection(peerConfig());
    this.pc.onIceCandidate.subscribe((candidate) => {
      if (candidate) onCandidate(candidate.toJSON());
    });
    this.pc.connectionStateChange.subscribe((state) => onConnectionState(state));
  }

  get connectionState() {
    return this.pc.connectionState;
  }

  // The answer to a remote offer (the publisher side).
  async answer(sdp) {
    await this.pc.setRemoteDescription({ type: 'offer', sdp });
    for (const transceiver of this.pc.getTransceivers()) {
      if (transceiver.direction === 'recvonly' || transceiver.direction === 'inactive') {
        transceiver.setDirection('sendrecv');
      }
    }
    const answer = await this.pc.createAnswer();
    await this.pc.setLocalDescription(answer);
    return keepSectionsBundled(this.pc.localDescription.sdp);
  }

  // A local offer (the subscriber side).
  async offer() {
    const offer = await this.pc.createOffer();
    await this.pc.setLocalDescription(offer);
    return keepSectionsBundled(this.pc.localDescription.sdp);
  }

  async acceptAnswer(sdp) {
    await this.pc.setRemoteDescription({ type: 'answer', sdp });
  }

  get signalingState() {
    return this.pc.signalingState;
  }

  async addCandidate(init) {
    if (!isLoopbackCandidate(init.candidate)) return;
    await this.pc.addIceCandidate(init);
  }

  close() {
    this.pc.close().catch(() => {});
  }
}
