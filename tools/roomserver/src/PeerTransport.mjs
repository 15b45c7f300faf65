// One werift PeerConnection of a participant (its publisher or its subscriber side), set up to
// work on loopback alone and against Chrome's SDP rules.
import {
  Connection,
  GenericNack,
  RTCDtlsTransport,
  RTCPeerConnection,
  RTCSctpTransport,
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

// werift asks a STUN server for a server-reflexive candidate (Google's, by name, when none is
// configured) and holds a PeerConnection's first offer or answer until it hears back: five seconds
// whenever the resolver loses the query, and every later offer and answer of the participant waits
// behind it. Loopback has no address to learn; host candidates are all there is.
const gatherCandidates = Connection.prototype.gatherCandidates;
Connection.prototype.gatherCandidates = function gatherHostCandidates() {
  this.stunServer = undefined;
  return gatherCandidates.call(this);
};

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

// A DTLS record: content type, version (2 bytes), epoch (2), sequence number (6), length (2), body.
const RECORD_HEADER = 13;
const CHANGE_CIPHER_SPEC = 20;
const HANDSHAKE = 22;
// The first byte of a DTLS datagram, as told from SRTP and STUN on the same socket (RFC 7983).
const isDtls = (data) => data[0] >= 20 && data[0] <= 63;
// werift's session types (its SessionType), which choose the keys of a direction.
const DTLS_CLIENT = 1;
const DTLS_SERVER = 2;

// werift sends a handshake flight again as the very records it sent first, sequence numbers and
// all, and the peer's replay window drops a record it has seen: a flight that got through in part
// the first time then never completes, and a Finished sent again never makes the peer send its
// own last flight again. A handshake record that goes out again takes a fresh sequence number, as
// DTLS wants of a retransmission: the handshake's epoch 0 counts on past the highest number sent,
// the encrypted epoch takes werift's next one and is sealed again under it.
function renumberRepeatedHandshakeRecords(dtlsTransport) {
  const { connection } = dtlsTransport.iceTransport;
  const send = connection.send;
  const sent = new Set();
  let nextPlaintext = 0;

  const renumbered = (record) => {
    const epoch = record.readUInt16BE(3);
    if (epoch === 0) {
      const copy = Buffer.from(record);
      copy.writeUIntBE(nextPlaintext++, 5, 6);
      return copy;
    }
    const { cipher, dtls } = dtlsTransport.dtls;
    const header = { type: record[0], version: record.readUInt16BE(1), epoch, sequenceNumber: record.readUIntBE(5, 6) };
    // Opened as the peer would, with this side's own keys.
    const peer = cipher.sessionType === DTLS_CLIENT ? DTLS_SERVER : DTLS_CLIENT;
    const content = cipher.cipher.decrypt(peer, record.subarray(RECORD_HEADER), header);
    header.sequenceNumber = ++dtls.recordSequenceNumber;
    const body = cipher.cipher.encrypt(cipher.sessionType, content, header);
    const copy = Buffer.alloc(RECORD_HEADER + body.length);
    record.copy(copy, 0, 0, 5);
    copy.writeUIntBE(header.sequenceNumber, 5, 6);
    copy.writeUInt16BE(body.length, 11);
    body.copy(copy, RECORD_HEADER);
    return copy;
  };

  connection.send = (data) => {
    if (!isDtls(data)) return send(data);
    const records = [];
    let repeated = false;
    for (let at = 0; at + RECORD_HEADER <= data.length;) {
      const end = at + RECORD_HEADER + data.readUInt16BE(at + 11);
      let record = data.subarray(at, end);
      at = end;
      if (record[0] === HANDSHAKE || record[0] === CHANGE_CIPHER_SPEC) {
        if (sent.has(`${record.readUInt16BE(3)}:${record.readUIntBE(5, 6)}`)) {
          record = renumbered(record);
          repeated = true;
        }
        const epoch = record.readUInt16BE(3);
        const sequence = record.readUIntBE(5, 6);
        sent.add(`${epoch}:${sequence}`);
        if (epoch === 0) nextPlaintext = Math.max(nextPlaintext, sequence + 1);
      }
      records.push(record);
    }
    return send(repeated ? Buffer.concat(records) : data);
  };
}

// werift hands the peer's application data to SCTP before its own handshake has finished (when
// the peer's last flight was lost and its SCTP packets came first); the association then comes up
// before werift starts SCTP, which fails its data channels' opening. Until the handshake is done
// such data is dropped: the peer's SCTP sends it again.
function holdApplicationDataUntilConnected(dtlsTransport) {
  let receive = dtlsTransport.dataReceiver;
  const drop = () => {};
  Object.defineProperty(dtlsTransport, 'dataReceiver', {
    configurable: true,
    enumerable: true,
    get: () => (dtlsTransport.state === 'connected' ? receive : drop),
    set: (receiver) => {
      receive = receiver;
    },
  });
}

const startDtls = RTCDtlsTransport.prototype.start;
RTCDtlsTransport.prototype.start = function start() {
  renumberRepeatedHandshakeRecords(this);
  holdApplicationDataUntilConnected(this);
  return startDtls.call(this);
};

// werift's SCTP reassembly, having handed up an ordered message, takes the stream's next one only
// from the chunk right after it in TSN order. A message that came ahead of its predecessor with
// another stream's chunk between them then waits for the stream's next chunk, for ever if none
// follows: a channel's first message when its DCEP OPEN was lost and resent (a client may send
// before the ACK, and the other channel's OPEN went in between). Asking the stream again until it
// hands up nothing more finds such a message at once.
function popEveryReadyMessage(stream) {
  if (Object.hasOwn(stream, 'popMessages')) return stream;
  const popMessages = stream.popMessages;
  stream.popMessages = function* popReady() {
    let popped = true;
    while (popped) {
      popped = false;
      for (const message of popMessages.call(this)) {
        popped = true;
        yield message;
      }
    }
  };
  return stream;
}

const setSctpDtlsTransport = RTCSctpTransport.prototype.setDtlsTransport;
RTCSctpTransport.prototype.setDtlsTransport = function setDtlsTransport(dtlsTransport) {
  setSctpDtlsTransport.call(this, dtlsTransport);
  const { sctp } = this;
  if (Object.hasOwn(sctp, 'getInboundStream')) return;
  const getInboundStream = sctp.getInboundStream;
  sctp.getInboundStream = (streamId) => popEveryReadyMessage(getInboundStream.call(sctp, streamId));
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
