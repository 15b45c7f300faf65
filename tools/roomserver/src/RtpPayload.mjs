// What a forwarder must know of a video payload: where a keyframe starts, and the VP8 picture
// numbering it rewrites so a subscriber sees one continuous stream across simulcast layers.

const H264_IDR = 5;
const H264_SPS = 7;
const H264_STAP_A = 24;
const H264_FU_A = 28;

function h264StartsKeyframe(payload) {
  if (payload.length < 1) return false;
  const type = payload[0] & 0x1f;
  if (type === H264_IDR || type === H264_SPS) return true;
  if (type === H264_STAP_A) {
    for (let offset = 1; offset + 2 < payload.length;) {
      const size = payload.readUInt16BE(offset);
      const nal = payload[offset + 2] & 0x1f;
      if (nal === H264_IDR || nal === H264_SPS) return true;
      offset += 2 + size;
    }
    return false;
  }
  if (type === H264_FU_A && payload.length >= 2) {
    const start = (payload[1] & 0x80) !== 0;
    const nal = payload[1] & 0x1f;
    return start && (nal === H264_IDR || nal === H264_SPS);
  }
  return false;
}

// The VP8 payload descriptor: where its fields are, or null when the payload is too short.
export function parseVp8Descriptor(payload) {
  if (payload.length < 1) return null;
  const first = payload[0];
  const descriptor = {
    start: (first & 0x10) !== 0,
    partition: first & 0x0f,
    pictureIdAt: -1,
    pictureIdBits: 0,
    tl0PicIdxAt: -1,
    keyIdxAt: -1,
    size: 1,
  };
  let offset = 1;
  if (first & 0x80) {
    if (payload.length < 2) return null;
    const flags = payload[1];
    offset = 2;
    if (flags & 0x80) {
      if (payload.length <= offset) return null;
      descriptor.pictureIdAt = offset;
      descriptor.pictureIdBits = payload[offset] & 0x80 ? 15 : 7;
      offset += descriptor.pictureIdBits === 15 ? 2 : 1;
    }
    if (flags & 0x40) {
      descriptor.tl0PicIdxAt = offset;
      offset += 1;
    }
    if (flags & 0x20 || flags & 0x10) {
      if (flags & 0x10) descriptor.keyIdxAt = offset;
      offset += 1;
    }
  }
  if (payload.length < offset) return null;
  descriptor.size = offset;
  return descriptor;
}

function vp8StartsKeyframe(payload) {
  const descriptor = parseVp8Descriptor(payload);
  if (!descriptor || !descriptor.start || descriptor.partition !== 0 || payload.length <= descriptor.size) return false;
  return (payload[descriptor.size] & 0x01) === 0; // the P bit of the frame tag: 0 is a keyframe
}

// Whether a switch to this stream may begin with this packet. Audio needs no keyframe.
export function startsKeyframe(mimeType, payload) {
  switch (mimeType.toLowerCase()) {
    case 'video/vp8':
      return vp8StartsKeyframe(payload);
    case 'video/h264':
      return h264StartsKeyframe(payload);
    default:
      return !mimeType.toLowerCase().startsWith('video/');
  }
}

export function readVp8Picture(payload, descriptor) {
  const { pictureIdAt, pictureIdBits, tl0PicIdxAt, keyIdxAt } = descriptor;
  let pictureId = null;
  if (pictureIdAt >= 0) {
    pictureId = pictureIdBits === 15 ? payload.readUInt16BE(pictureIdAt) & 0x7fff : payload[pictureIdAt] & 0x7f;
  }
  return {
    pictureId,
    tl0PicIdx: tl0PicIdxAt >= 0 ? payload[tl0PicIdxAt] : null,
    keyIdx: keyIdxAt >= 0 ? payload[keyIdxAt] & 0x1f : null,
  };
}

// Writes picture fields into a descriptor in place, each within its own field width.
export function writeVp8Picture(payload, descriptor, { pictureId, tl0PicIdx, keyIdx }) {
  const { pictureIdAt, pictureIdBits, tl0PicIdxAt, keyIdxAt } = descriptor;
  if (pictureIdAt >= 0 && pictureId !== null) {
    if (pictureIdBits === 15) payload.writeUInt16BE(0x8000 | (pictureId & 0x7fff), pictureIdAt);
    else payload[pictureIdAt] = pictureId & 0x7f;
  }
  if (tl0PicIdxAt >= 0 && tl0PicIdx !== null) payload[tl0PicIdxAt] = tl0PicIdx & 0xff;
  if (keyIdxAt >= 0 && keyIdx !== null) payload[keyIdxAt] = (payload[keyIdxAt] & 0xe0) | (keyIdx & 0x1f);
}
