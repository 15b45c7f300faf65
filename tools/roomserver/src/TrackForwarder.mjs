// One subscriber's copy of a track: which incoming stream (simulcast layer) it gets, and the
// rewriting that makes layer switches look like one continuous stream to it. A switch waits for
// a keyframe of the new stream; until then the old one keeps flowing.
import { RtpHeader, RtpPacket } from 'werift';
import { parseVp8Descriptor, readVp8Picture, startsKeyframe, writeVp8Picture } from './RtpPayload.mjs';

const SEQ_MOD = 0x10000;
const TS_MOD = 0x100000000;
const PICTURE_ID_MOD = 0x8000;
const TL0_MOD = 0x100;
const KEY_IDX_MOD = 0x20;
// Skipped sequence numbers this far behind the stream are folded into the offset: nothing that
// old arrives any more.
const SKIP_HORIZON = 4096;

const mod = (value, m) => ((value % m) + m) % m;
// Whether 16-bit sequence number a comes before b.
const seqBefore = (a, b) => a !== b && mod(b - a, SEQ_MOD) < SEQ_MOD / 2;

export class TrackForwarder {
  // write(packet) sends a rewritten packet; canSend() says whether the subscriber can receive
  // one yet (a stream must not start on a keyframe that goes nowhere); now() gives milliseconds.
  constructor({ mimeType, clockRate, write, canSend = () => true, now = () => Date.now() }) {
    this.mimeType = mimeType;
    this.clockRate = clockRate;
    this.write = write;
    this.canSend = canSend;
    this.now = now;
    this.settings = {};
    this.currentSsrc = null; // the stream being forwarded
    this.targetSsrc = null; // the stream wanted; differs while a switch waits for a keyframe
    this.offsets = { seq: 0, ts: 0, pictureId: 0, tl0PicIdx: 0, keyIdx: 0 };
    this.last = null; // what the subscriber saw last: { seq, ts, at, pictureId, tl0PicIdx, keyIdx }
    this.switchSeq = null; // first sequence number of the current stream
    this.skipped = []; // sequence numbers of the current stream left out on purpose, in order
  }

  get waitingForKeyframe() {
    return this.targetSsrc !== null && this.targetSsrc !== this.currentSsrc;
  }

  // The stream this subscriber should get from now on; null stops forwarding.
  setTarget(ssrc) {
    this.targetSsrc = ssrc;
    if (ssrc === null) this.currentSsrc = null;
  }

  // A packet from the publisher (never modified here); returns whether it was sent on.
  forward(packet) {
    if (!this.canSend()) return false;
    const { ssrc } = packet.header;
    if (ssrc === this.targetSsrc && ssrc !== this.currentSsrc) {
      if (!startsKeyframe(this.mimeType, packet.payload)) return this.forwardCurrent(packet);
      this.switchTo(packet);
    }
    return this.forwardCurrent(packet);
  }

  // A packet of the current stream that will never be forwarded (a probe the receiver swallowed):
  // the numbers after it close up, so the subscriber does not count it as lost.
  skip(header) {
    const seq = header.sequenceNumber;
    if (header.ssrc !== this.currentSsrc || this.switchSeq === null || seqBefore(seq, this.switchSeq)) return;
    if (this.skipped.includes(seq)) return;
    let at = this.skipped.length;
    while (at > 0 && seqBefore(seq, this.skipped[at - 1])) at -= 1;
    this.skipped.splice(at, 0, seq);
  }

  // How many skipped numbers come before `seq`; those far behind it are folded into the offset.
  skipsBefore(seq) {
    while (this.skipped.length > 0 && mod(seq - this.skipped[0], SEQ_MOD) > SKIP_HORIZON && seqBefore(this.skipped[0], seq)) {
      this.skipped.shift();
      this.offsets.seq = mod(this.offsets.seq - 1, SEQ_MOD);
    }
    return this.skipped.filter((skipped) => seqBefore(skipped, seq)).length;
  }

  forwardCurrent(packet) {
    const { header } = packet;
    if (header.ssrc !== this.currentSsrc) return false;
    if (this.switchSeq !== null && seqBefore(header.sequenceNumber, this.switchSeq)) return false;
    if (this.skipped.includes(header.sequenceNumber)) return false;
    const skips = this.skipsBefore(header.sequenceNumber); // may fold into the offset: first
    // The sender rewrites the header in place, and would keep the publisher's extensions (its
    // MID among them) over its own: each subscriber gets its own header without them.
    const copy = new RtpPacket(new RtpHeader({
      ...header,
      csrc: [...header.csrc],
      extension: false,
      extensions: [],
      sequenceNumber: mod(header.sequenceNumber + this.offsets.seq - skips, SEQ_MOD),
      timestamp: mod(header.timestamp + this.offsets.ts, TS_MOD),
    }), packet.payload);
    const picture = this.rewriteVp8(copy);
    // Padding carries no picture numbers; the last picture's stay what a switch continues from.
    const kept = (field) => picture[field] ?? this.last?.[field] ?? null;
    const seen = {
      seq: copy.header.sequenceNumber,
      ts: copy.header.timestamp,
      at: this.now(),
      pictureId: kept('pictureId'),
      tl0PicIdx: kept('tl0PicIdx'),
      keyIdx: kept('keyIdx'),
    };
    if (!this.last || !seqBefore(seen.seq, this.last.seq)) this.last = seen;
    this.write(copy);
    return true;
  }

  switchTo(packet) {
    const { header } = packet;
    if (this.last) {
      const elapsedTicks = Math.max(1, Math.round(((this.now() - this.last.at) * this.clockRate) / 1000));
      this.offsets.seq = mod(this.last.seq + 1 - header.sequenceNumber, SEQ_MOD);
      this.offsets.ts = mod(this.last.ts + elapsedTicks - header.timestamp, TS_MOD);
      const picture = this.vp8Picture(packet.payload);
      if (picture) {
        const next = (lastValue, incoming, m) => (lastValue === null || incoming === null ? 0 : mod(lastValue + 1 - incoming, m));
        this.offsets.pictureId = next(this.last.pictureId, picture.pictureId, PICTURE_ID_MOD);
        this.offsets.tl0PicIdx = next(this.last.tl0PicIdx, picture.tl0PicIdx, TL0_MOD);
        this.offsets.keyIdx = next(this.last.keyIdx, picture.keyIdx, KEY_IDX_MOD);
      }
    }
    this.currentSsrc = header.ssrc;
    this.switchSeq = header.sequenceNumber;
    this.skipped = [];
  }

  vp8Picture(payload) {
    if (this.mimeType.toLowerCase() !== 'video/vp8') return null;
    const descriptor = parseVp8Descriptor(payload);
    return descriptor ? readVp8Picture(payload, descriptor) : null;
  }

  // Shifts the VP8 picture numbering by the offsets of the current switch, on a payload copy.
  rewriteVp8(copy) {
    if (this.mimeType.toLowerCase() !== 'video/vp8') return {};
    const descriptor = parseVp8Descriptor(copy.payload);
    if (!descriptor) return {};
    const incoming = readVp8Picture(copy.payload, descriptor);
    const shift = (value, offset, m) => (value === null ? null : mod(value + offset, m));
    const picture = {
      pictureId: shift(incoming.pictureId, this.offsets.pictureId, descriptor.pictureIdBits === 7 ? 0x80 : PICTURE_ID_MOD),
      tl0PicIdx: shift(incoming.tl0PicIdx, this.offsets.tl0PicIdx, TL0_MOD),
      keyIdx: shift(incoming.keyIdx, this.offsets.keyIdx, KEY_IDX_MOD),
    };
    if (this.offsets.pictureId || this.offsets.tl0PicIdx || this.offsets.keyIdx) {
      copy.payload = Buffer.from(copy.payload); // the publisher's payload is shared by every subscriber
      writeVp8Picture(copy.payload, descriptor, picture);
    }
    return picture;
  }
}
