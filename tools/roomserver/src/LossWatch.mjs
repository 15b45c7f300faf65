// Watches one subscriber's NACKs for packets its sender never had: lost on the way in and not
// recovered from the publisher either, or already gone from the sender's history. No
// retransmission repairs those, and the subscriber's own keyframe request would only come once
// it has gone seconds without a decodable frame, so the server asks for a keyframe itself. A
// packet lost on the way in gets a grace period first: the publisher's retransmission (one round
// trip) may still be on its way.
export const UNRECOVERABLE_AFTER_MS = 250;
// NACKs name packets of the recent past; one further back is not a packet of this stream.
const NACK_WINDOW = 1024;
// A packet the subscriber stopped asking for is forgotten.
const FORGET_AFTER_MS = 5000;
const SEQ_MOD = 0x10000;

export class LossWatch {
  constructor({ graceMs = UNRECOVERABLE_AFTER_MS, now = () => Date.now() } = {}) {
    this.graceMs = graceMs;
    this.now = now;
    this.missing = new Map(); // sequence number -> ms when first asked for in vain
  }

  // One NACK: `lost` sequence numbers, `canResend(seq)` whether the sender still holds that
  // packet, `newest` the newest sequence number sent. Answers whether a keyframe is needed.
  onNack(lost, canResend, newest) {
    const now = this.now();
    let unrecoverable = false;
    for (const seq of lost) {
      const behind = (((newest - seq) % SEQ_MOD) + SEQ_MOD) % SEQ_MOD;
      if (behind === 0 || behind >= NACK_WINDOW) continue;
      if (canResend(seq)) {
        this.missing.delete(seq);
        continue;
      }
      const since = this.missing.get(seq);
      if (since === undefined) this.missing.set(seq, now);
      else if (now - since >= this.graceMs) unrecoverable = true;
    }
    for (const [seq, since] of this.missing) {
      if (unrecoverable || now - since > FORGET_AFTER_MS) this.missing.delete(seq);
    }
    return unrecoverable;
  }
}
