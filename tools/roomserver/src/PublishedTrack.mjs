// A track a participant publishes: its TrackInfo, the media arriving on the publisher PC, and the
// copies sent to each subscriber.
import { MediaStream, MediaStreamTrack, RtpPacket } from 'werift';
import { TrackInfo, TrackType } from '@livekit/protocol';

const KEYFRAME_REQUEST_INTERVAL_MS = 1000;

export class PublishedTrack {
  constructor(publisher, info) {
    this.publisher = publisher;
    this.info = info; // TrackInfo
    this.receiver = null; // werift RTCRtpReceiver once media arrives
    this.sourceSsrc = null; // the one incoming stream forwarded (one layer of a simulcast)
    this.subscribers = new Map(); // participant sid -> { participant, transceiver, track }
    this.keyframeTimer = null;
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

  // The publisher PC delivered the track: forward what arrives on it.
  attachSource(remoteTrack, transceiver) {
    this.receiver = transceiver.receiver;
    this.info.mid = transceiver.mid ?? '';
    if (remoteTrack.codec) this.info.mimeType = remoteTrack.codec.mimeType;
    this.codec = remoteTrack.codec;
    remoteTrack.onReceiveRtp.subscribe((packet) => this.forward(remoteTrack, packet));
    if (this.kind === 'video' && !this.keyframeTimer) {
      this.keyframeTimer = setInterval(() => this.requestKeyframe(), KEYFRAME_REQUEST_INTERVAL_MS);
      this.keyframeTimer.unref();
    }
  }

  forward(remoteTrack, packet) {
    // Simulcast layers arrive as separate streams; the first one heard from is forwarded.
    if (this.sourceSsrc === null) this.sourceSsrc = packet.header.ssrc;
    if (packet.header.ssrc !== this.sourceSsrc) return;
    if (this.subscribers.size === 0) return;
    const wire = packet.serialize();
    for (const { track } of this.subscribers.values()) {
      // Each sender rewrites the header in place, and would keep the publisher's extensions (its
      // MID among them) over its own: every subscriber gets its own copy without them.
      const copy = RtpPacket.deSerialize(wire);
      copy.header.extensions = [];
      copy.header.extension = false;
      track.writeRtp(copy);
    }
  }

  requestKeyframe() {
    if (this.receiver && this.sourceSsrc !== null && this.subscribers.size > 0) {
      this.receiver.sendRtcpPLI(this.sourceSsrc).catch(() => {});
    }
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
    if (this.codec) {
      // Offer the subscriber the publisher's codec alone: packets are forwarded, not transcoded.
      const same = (codec) => codec.mimeType.toLowerCase() === this.codec.mimeType.toLowerCase();
      const matching = (subscriber.subscriberTransport.pc.config.codecs[this.kind] ?? []).filter(same);
      if (matching.length > 0) transceiver.codecs = matching;
    }
    this.subscribers.set(subscriber.sid, { participant: subscriber, transceiver, track });
    this.requestKeyframe();
  }

  // Removes the subscriber's copy; returns whether its PC needs renegotiating.
  unsubscribe(subscriber) {
    const entry = this.subscribers.get(subscriber.sid);
    if (!entry) return false;
    this.subscribers.delete(subscriber.sid);
    try {
      subscriber.subscriberTransport.pc.removeTrack(entry.transceiver.sender);
    } catch {
      return false; // the PC is already closed
    }
    return true;
  }

  midFor(subscriber) {
    return this.subscribers.get(subscriber.sid)?.transceiver.mid ?? null;
  }

  stop() {
    clearInterval(this.keyframeTimer);
    this.keyframeTimer = null;
  }

  toInfo() {
    return new TrackInfo(this.info);
  }
}
