// Connection quality as LiveKit clients show it, from the share of packets lost lately on the
// participant's streams, both ways. A participant whose signalling is down is LOST.
import { ConnectionQuality } from '@livekit/protocol';

const POOR_LOSS = 0.1;
const GOOD_LOSS = 0.02;
const SCORES = {
  [ConnectionQuality.EXCELLENT]: 5,
  [ConnectionQuality.GOOD]: 4,
  [ConnectionQuality.POOR]: 2,
  [ConnectionQuality.LOST]: 0,
};

export function qualityFromLoss(fraction, { connected = true } = {}) {
  if (!connected) return ConnectionQuality.LOST;
  if (fraction > POOR_LOSS) return ConnectionQuality.POOR;
  if (fraction > GOOD_LOSS) return ConnectionQuality.GOOD;
  return ConnectionQuality.EXCELLENT;
}

export const qualityScore = (quality) => SCORES[quality] ?? 0;

// The loss of each stream since its last sample, from its running counts of packets expected
// and received.
export class LossMeter {
  constructor() {
    this.last = new Map(); // key -> { expected, received }
  }

  sample(key, expected, received) {
    const previous = this.last.get(key) ?? { expected: 0, received: 0 };
    this.last.set(key, { expected, received });
    const expectedNow = expected - previous.expected;
    if (expectedNow <= 0) return 0;
    return Math.min(1, Math.max(0, (expectedNow - (received - previous.received)) / expectedNow));
  }
}
