// A track a participant publishes: its TrackInfo, the streams arriving for it on the publisher PC
// (one per simulcast layer), and each subscriber's forwarded copy. Keyframe requests reach the
// publisher when a subscriber starts, switches layer, asks for one itself, or asks again and
// again for a packet that no retransmission can bring.
import { GenericNack, MediaStream, MediaStreamTrack, RTP_EXTENSION_URI, RtcpTransportLayerFeedback } from 'werift';
import { TrackInfo, TrackType } from '@livekit/protocol';
import { redBlockPayloadType, sendCodecFor } from './Codecs.mjs';
import { KeyframeThrottle } from './KeyframeThrottle.mjs';
import { chooseLayer, qualityOfRid, sizeOfQuality } from './LayerChoice.mjs';
import { LossWatch } from './LossWatch.mjs';
import { NackRequester } from './NackRequester.mjs';
import { startsKeyframe } from './RtpPayload.mjs';
import { TrackForwarder } from './TrackForwarder.mjs';

// A layer that sent no media for this long is taken as paused by the publisher.
const LAYER_TIMEOUT_MS = 1000;
// werift's sender answers NACKs from the last this many packets it sent (its RTP_HISTORY_SIZE).
const SENDER_HISTORY_SIZE = 128;
// How often layer choices are revisited and unanswered keyframe requests repeated.
const LAYER_CHECK_INTERVAL_MS = 250;
// What a video track without announced layer bitrates may use, and the headroom over them.
const DEFAULT_VIDEO_BITRATE = 3_000_000;
const AUDIO_BITRATE = 128_000;
const BITRATE_HEADROOM = 1.5;

// Whether werift's sender can still resend the packet it sent with that sequence number.
function senderHolds(sender, seq) {
  return sender.rtpCache[seq % SENDER_HISTORY_SIZE]?.header.sequenceNumber === seq;
}

export class PublishedTrack {
  constructor(publisher, info) {
    this.publisher = publisher;
    this.info = info; // TrackInfo
    this.receiver = null; // werift RTCRtpReceiver once media is negotiated
    this.codec = null; // what the publisher sends with
    this.requestedMimeType = ''; // the codec the publisher asked to send with, if it said
    this.remoteTracks = new Set(); // werift remote tracks listened to (one per simulcast layer)
    this.sources = new Map(); // ssrc -> { rid, quality, width, height, lastAt }
    this.subscribers = new Map(); // participant sid -> { participant, transceiver, track, forwarder }
    this.settings = new Map(); // participant sid -> what it asked for, even before it subscribed
    this.keyframes = new KeyframeThrottle({ send: (ssrc) => this.receiver?.sendRtcpPLI(ssrc).catch(() => {}) });
    this.nacks = new NackRequester({ send: (ssrc, lost) => this.sendNack(ssrc, lost) });
    this.layerTimer = null;
  }

  get sid() {
    return this.info.sid;
  }

  get kind() {
    return this.info.type === TrackType.VIDEO ? 'video' : 'audio';
  }

  get hasMedia() {
    return this.receiver !== null;
  }

  // Bits per second the publisher should be allowed for this track: all its layers and more.
  get wantedBitrate() {
    if (this.kind === 'audio') return AUDIO_BITRATE;
    const announced = (this.info.layers ?? []).reduce((sum, layer) => sum + (layer.bitrate ?? 0), 0);
    return Math.round((announced > 0 ? announced : DEFAULT_VIDEO_BITRATE) * BITRATE_HEADROOM);
  }

  // The publisher PC negotiated the track: forward what arrives on it. `codec` is the first of
  // the answer's codecs, the one the publisher sends with.
  attachSource(transceiver, codec) {
    this.receiver = transceiver.receiver;
    this.info.mid = transceiver.mid ?? '';
    this.codec = codec;
    this.info.mimeType = codec.mimeType;
    // Lost packets are asked for again by this track's own requester, per stream.
    this.receiver.nack.addPacket = () => {};
    // werift unpacks RED itself and drops a RED packet without payload (a bandwidth probe);
    // plain streams forward their probes, so only these leave holes to close up.
    const handleRTP = this.receiver.handleRTP.bind(this.receiver);
    this.receiver.handleRTP = (packet, extensions, track) => {
      if (packet.payload.length === 0 && this.receiver.codecs[packet.header.payloadType]?.name.toLowerCase() === 'red') {
        for (const { forwarder } of this.subscribers.values()) forwarder.skip(packet.header);
      }
      handleRTP(packet, extensions, track);
    };
    this.listenToLayers();
    if (this.kind === 'video' && !this.layerTimer) {
      this.layerTimer = setInterval(() => this.checkLayers(), LAYER_CHECK_INTERVAL_MS);
      this.layerTimer.unref();
    }
  }

  // Streams a renegotiation added (or the first ones).
  listenToLayers() {
    for (const remoteTrack of this.receiver?.tracks ?? []) {
      if (this.remoteTracks.has(remoteTrack)) continue;
      this.remoteTracks.add(remoteTrack);
      remoteTrack.onReceiveRtp.subscribe((packet, extensions) => this.receive(remoteTrack, packet, extensions));
    }
  }

  receive(remoteTrack, packet, extensions = {}) {
    const { ssrc } = packet.header;
    const now = Date.now();
    let source = this.sources.get(ssrc);
    const added = !source;
    if (added) {
      const quality = qualityOfRid(remoteTrack.rid, this.info.layers);
      const size = remoteTrack.rid ? sizeOfQuality(quality, this.info.layers) : { width: this.info.width, height: this.info.height };
      source = { rid: remoteTrack.rid ?? '', quality, ...size, lastAt: -Infinity };
      this.sources.set(ssrc, source);
      this.chooseLayers({ askForKeyframes: false });
      this.publisher.sendBandwidthFeedback();
    }
    // A paused layer may still carry bandwidth probes (padding); only media makes it live.
    if (packet.payload.length > 0) source.lastAt = now;
    if (this.kind === 'video') {
      const newest = this.nacks.onPacket(ssrc, packet.header.sequenceNumber);
      // A new keyframe serves every request for one still held back.
      if (newest && startsKeyframe(this.codec.mimeType, packet.payload)) this.keyframes.served(ssrc);
    }
    const audioLevel = extensions[RTP_EXTENSION_URI.audioLevelIndication];
    if (audioLevel && !this.info.muted && this.publisher.isVisible) this.publisher.room.audioLevel(this.publisher, audioLevel.level, now);
    for (const { forwarder } of this.subscribers.values()) forwarder.forward(packet);
    // A stream starts with a keyframe: only subscribers its first packet did not start ask for one.
    if (added) for (const entry of this.subscribers.values()) this.askForKeyframe(entry);
  }

  // The streams a subscriber may be switched to: the layers arriving now, or, when none is, every
  // stream seen (a single stream is never given up for being quiet, as audio in silence).
  availableLayers(now = Date.now()) {
    const all = [...this.sources].map(([ssrc, source]) => ({ key: ssrc, ...source }));
    const live = all.filter((layer) => now - layer.lastAt <= LAYER_TIMEOUT_MS);
    return live.length > 0 && all.length > 1 ? live : all;
  }

  chooseLayers({ askForKeyframes = true } = {}) {
    const layers = this.availableLayers();
    for (const entry of this.subscribers.values()) this.chooseLayer(entry, layers, { askForKeyframes });
  }

  chooseLayer(entry, layers = this.availableLayers(), { askForKeyframes = true } = {}) {
    const { forwarder } = entry;
    const target = chooseLayer(layers, forwarder.settings);
    if (target !== forwarder.targetSsrc) forwarder.setTarget(target);
    if (askForKeyframes) this.askForKeyframe(entry);
  }

  // A keyframe the subscriber cannot receive yet would be wasted; the layer check asks again.
  askForKeyframe({ forwarder }) {
    if (forwarder.waitingForKeyframe && forwarder.canSend()) this.requestKeyframe(forwarder.targetSsrc);
  }

  checkLayers() {
    if (this.subscribers.size > 0) this.chooseLayers();
  }

  sendNack(mediaSourceSsrc, lost) {
    const receiver = this.receiver;
    if (!receiver) return;
    const feedback = new GenericNack({ senderSsrc: receiver.rtcpSsrc, mediaSourceSsrc, lost });
    receiver.dtlsTransport?.sendRtcp([new RtcpTransportLayerFeedback({ feedback })]).catch(() => {});
  }

  requestKeyframe(ssrc) {
    if (!this.receiver || ssrc === null || ssrc === undefined || this.kind !== 'video') return;
    this.keyframes.request(ssrc);
  }

  // Adds a sendonly transceiver for this track to the subscriber's PC; the caller renegotiates.
  subscribe(subscriber) {
    if (this.subscribers.has(subscriber.sid)) return;
    const track = new MediaStreamTrack({ kind: this.kind, id: this.sid });
    const stream = new MediaStream({ id: `${this.publisher.sid}|${this.sid}` });
    const transceiver = subscriber.subscriberTransport.pc.addTransceiver(track, {
      direction: 'sendonly',
      streams: [stream],
    });
    transceiver.sender.trackId = this.sid;
    // Offer the subscriber the publisher's codec alone (RED with Opus beside it): packets are
    // forwarded, not transcoded.
    const usable = (subscriber.subscriberTransport.pc.config.codecs[this.kind] ?? [])
      .filter((codec) => sendCodecFor(this.codec.mimeType, [codec]) !== null);
    const same = (codec) => codec.mimeType.toLowerCase() === this.codec.mimeType.toLowerCase();
    const offered = [...usable.filter(same), ...usable.filter((codec) => !same(codec))];
    if (offered.length > 0) transceiver.codecs = offered;
    const entry = { participant: subscriber, transceiver, track, forwarder: null, negotiated: false };
    const forwarder = new TrackForwarder({
      mimeType: this.codec.mimeType,
      clockRate: this.codec.clockRate,
      write: (packet) => track.writeRtp(packet),
      // Until the subscriber answered and its transport is up, packets would be lost.
      canSend: () => entry.negotiated && transceiver.sender.dtlsTransport?.state === 'connected',
    });
    forwarder.settings = this.settings.get(subscriber.sid) ?? {};
    entry.forwarder = forwarder;
    // The subscriber lost a picture: the publisher must send a keyframe of what it gets.
    const requestKeyframe = () => this.requestKeyframe(forwarder.currentSsrc ?? forwarder.targetSsrc);
    transceiver.sender.onPictureLossIndication.subscribe(requestKeyframe);
    // werift's sender has already resent what it holds; a packet it never had ends in a keyframe.
    const losses = new LossWatch();
    transceiver.sender.onGenericNack.subscribe(({ lost }) => {
      if (forwarder.last && losses.onNack(lost, (seq) => senderHolds(transceiver.sender, seq), forwarder.last.seq)) requestKeyframe();
    });
    // The first keyframe is asked for the moment the subscriber can take it (see configureSender
    // for the answer): the layer check would leave its picture blank for up to an interval more.
    transceiver.sender.dtlsTransport?.onStateChange.subscribe((state) => {
      if (state === 'connected' && this.subscribers.get(subscriber.sid) === entry) this.askForKeyframe(entry);
    });
    this.subscribers.set(subscriber.sid, entry);
    this.chooseLayer(entry);
  }

  // UpdateTrackSettings from a subscriber: { disabled, quality, width, height }.
  updateSettings(subscriber, { disabled, quality, width, height }) {
    const settings = { disabled, quality, width, height };
    this.settings.set(subscriber.sid, settings);
    const entry = this.subscribers.get(subscriber.sid);
    if (!entry) return;
    entry.forwarder.settings = settings;
    this.chooseLayer(entry);
  }

  // After each subscriber negotiation: werift's sender takes the first codec of the answer and
  // would RED-encode whenever RED is listed at all; pin the codec the forwarded packets need.
  configureSender(subscriber) {
    const entry = this.subscribers.get(subscriber.sid);
    if (!entry) return;
    const { sender } = entry.transceiver;
    const codec = sendCodecFor(this.codec.mimeType, entry.transceiver.codecs);
    if (!codec) return;
    sender.codec = codec;
    sender.redRedundantPayloadType = codec.mimeType.toLowerCase() === 'audio/red' ? redBlockPayloadType(codec) : undefined;
    entry.track.codec = codec;
    const first = !entry.negotiated;
    entry.negotiated = true;
    if (first) this.askForKeyframe(entry);
  }

  // Removes the subscriber's copy; returns whether its PC needs renegotiating.
  unsubscribe(subscriber) {
    const entry = this.subscribers.get(subscriber.sid);
    this.settings.delete(subscriber.sid);
    if (!entry) return false;
    this.subscribers.delete(subscriber.sid);
    try {
      subscriber.subscriberTransport.pc.removeTrack(entry.transceiver.sender);
    } catch {
      return false; // the PC is already closed
    }
    return true;
  }

  // The share of packets lost lately on the way in (all layers) and to `subscriber`.
  inboundLoss(meter) {
    let loss = 0;
    for (const ssrc of this.sources.keys()) {
      const stream = this.receiver?.remoteStreams[ssrc];
      if (stream) loss = Math.max(loss, meter.sample(ssrc, stream.packets_expected, stream.packets_received));
    }
    return loss;
  }

  outboundLoss(subscriber) {
    return this.subscribers.get(subscriber.sid)?.transceiver.sender.remoteFractionLost ?? 0;
  }

  midFor(subscriber) {
    return this.subscribers.get(subscriber.sid)?.transceiver.mid ?? null;
  }

  stop() {
    clearInterval(this.layerTimer);
    this.layerTimer = null;
    this.keyframes.stop();
    this.nacks.close();
  }

  toInfo() {
    return new TrackInfo(this.info);
  }
}
