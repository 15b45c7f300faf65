// One werift PeerConnection of a participant (its publisher or its subscriber side), set up to
// work on loopback alone and against Chrome's SDP rules.
import {
  GenericNack,
  RTCPeerConnection,
  RTP_EXTENSION_URI,
  ReceiverEstimatedMaxBitrate,
  RtcpPayloadSpecificFeedback,
  rtpHeaderExtensionsParser,
} from 'werift';
import { codecConfig, headerExtensionConfig } from './Codecs.mjs';

const LOOPBACK = '127.0.0.1';
const REMB_MANTISSA_BITS = 18;

const peerConfig = () => ({
  // werift leaves loopback out of its host candidates unless told, and must bind there alone.
  iceAdditionalHostAddresses: [LOOPBACK],
  iceInterfaceAddresses: { udp4: LOOPBACK },
  iceUseIpv6: false,
  iceServers: [],
  codecs: codecConfig(),
  headerExtensions: headerExtensionConfig(),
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

// werift finds a simulcast stream's receiver by its rid alone, so two simulcast tracks on one PC
// (a camera and a screen, both with q/h/f) would mix. The MID that comes with a stream's first
// packets says whose it is; its SSRC then leads there once the rid is no longer sent.
function routeSimulcastByMid(pc) {
  const { router } = pc;
  const routeByRid = router.routeRtp;
  router.routeRtp = (packet) => {
    const extensions = rtpHeaderExtensionsParser(packet.header.extensions, router.extIdUriMap);
    const rid = extensions[RTP_EXTENSION_URI.sdesRTPStreamID];
    if (typeof rid !== 'string') {
      routeByRid(packet);
      return;
    }
    const mid = extensions[RTP_EXTENSION_URI.sdesMid];
    const receiver = (typeof mid === 'string' ? pc.getTransceivers().find((t) => t.mid === mid)?.receiver : undefined)
      ?? router.ssrcTable[packet.header.ssrc];
    if (!receiver?.trackByRID?.[rid]) {
      routeByRid(packet);
      return;
    }
    router.registerRtpReceiver(receiver, packet.header.ssrc);
    receiver.handleRtpByRid(packet, rid, extensions);
  };
}

// werift parses a NACK from its start to the end of the whole compound RTCP packet, so the packets
// after it (receiver reports, REMB) read as lost sequence numbers; a NACK ends where its header's
// length says (32-bit words after the header), and its numbers wrap at 16 bits.
const parseGenericNack = GenericNack.deSerialize;
GenericNack.deSerialize = (data, header) => {
  const nack = parseGenericNack(data.subarray(0, header.length * 4), header);
  nack.lost = nack.lost.map((seq) => seq % 0x10000);
  return nack;
};

export class PeerTransport {
  constructor({ onCandidate, onConnectionState = () => {} }) {
    this.pc = new RTCPeerConnection(peerConfig());
    routeSimulcastByMid(this.pc);
    this.pc.onIceCandidate.subscribe((candidate) => {
      if (candidate) onCandidate(candidate.toJSON());
    });
    this.pc.connectionStateChange.subscribe((state) => onConnectionState(state));
  }

  get connectionState() {
    return this.pc.connectionState;
  }

  // The answer to a remote offer (the publisher side); codecsFor(transceiver) narrows what each
  // section is answered with.
  async answer(sdp, codecsFor = (transceiver) => transceiver.codecs) {
    await this.pc.setRemoteDescription({ type: 'offer', sdp });
    for (const transceiver of this.pc.getTransceivers()) {
      if (transceiver.direction === 'recvonly' || transceiver.direction === 'inactive') {
        transceiver.setDirection('sendrecv');
      }
      transceiver.codecs = codecsFor(transceiver);
    }
    const answer = await this.pc.createAnswer();
    await this.pc.setLocalDescription(answer);
    // werift hands an inactive transceiver to the next section a remote offer adds, taking the
    // old section's mid away so that the offer after fails; the remote peer's sections stay its own.
    for (const transceiver of this.pc.getTransceivers()) transceiver.usedForSender = true;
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

  // Tells the remote sender it may use up to `bitsPerSecond` for the streams `ssrcs`.
  async sendReceiverEstimate(bitsPerSecond, ssrcs) {
    const receiver = this.pc.getTransceivers().map((t) => t.receiver).find((r) => r.dtlsTransport?.state === 'connected');
    if (!receiver || ssrcs.length === 0) return;
    let mantissa = Math.max(0, Math.floor(bitsPerSecond));
    let exponent = 0;
    while (mantissa >= 2 ** REMB_MANTISSA_BITS) {
      mantissa = Math.floor(mantissa / 2);
      exponent += 1;
    }
    const remb = new ReceiverEstimatedMaxBitrate({
      senderSsrc: receiver.rtcpSsrc,
      mediaSsrc: 0,
      ssrcNum: ssrcs.length,
      brExp: exponent,
      brMantissa: mantissa,
      ssrcFeedbacks: ssrcs,
    });
    await receiver.dtlsTransport.sendRtcp([new RtcpPayloadSpecificFeedback({ feedback: remb })]);
  }

  // Settles once the connection and its UDP sockets are closed; never rejects.
  close() {
    return this.pc.close().catch(() => {});
  }
}
