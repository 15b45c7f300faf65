// Asks a publisher again for the video packets that did not arrive, stream by stream. werift's own
// requester keeps one sequence count per receiver, so a simulcast track's streams read as gaps in
// each other; it stops on the 16-bit wrap; and it sends its ten requests within 50 ms, all before
// a retransmission could come back over a link of any delay, so a lost retransmission was never
// asked for again. Here each stream counts for itself, and the requests are spread over half a
// second: a publisher answers one per round trip and ignores the rest.
export const RETRY_INTERVAL_MS = 50;
export const MAX_REQUESTS = 10;
// A jump this far ahead is a restarted stream, not a loss.
const MAX_GAP = 512;
// Packets asked for at most, per stream; the oldest are given up first.
const MAX_MISSING = 256;
const TICK_MS = 10;
const SEQ_MOD = 0x10000;

const ahead = (from, to) => (((to - from) % SEQ_MOD) + SEQ_MOD) % SEQ_MOD;

export class NackRequester {
  // send(ssrc, lost) sends one NACK; now() gives milliseconds; every(fn, ms) starts a repeating
  // timer and returns a handle for stop(handle).
  constructor({
    send,
    now = () => Date.now(),
    every = (fn, ms) => setInterval(fn, ms).unref(),
    stop = (handle) => clearInterval(handle),
  }) {
    this.send = send;
    this.now = now;
    this.every = every;
    this.stopTimer = stop;
    this.streams = new Map(); // ssrc -> { highest, missing: Map seq -> { requests, dueAt } }
    this.timer = null;
    this.closed = false;
  }

  // A packet arrived, retransmitted or not. Answers whether it is the newest of its stream so far
  // (not late, retransmitted or repeated).
  onPacket(ssrc, seq) {
    if (this.closed) return false;
    const stream = this.streams.get(ssrc);
    if (!stream) {
      this.streams.set(ssrc, { highest: seq, missing: new Map() });
      return true;
    }
    const step = ahead(stream.highest, seq);
    if (step === 0) return false;
    if (step >= SEQ_MOD / 2) {
      stream.missing.delete(seq); // late or retransmitted
      return false;
    }
    if (step > MAX_GAP) {
      stream.missing.clear();
    } else {
      const dueAt = this.now();
      for (let gap = 1; gap < step; ++gap) stream.missing.set((stream.highest + gap) % SEQ_MOD, { requests: 0, dueAt });
      for (const oldest of stream.missing.keys()) {
        if (stream.missing.size <= MAX_MISSING) break;
        stream.missing.delete(oldest);
      }
      if (stream.missing.size > 0) this.startTimer();
    }
    stream.highest = seq;
    return true;
  }

  // Sends what is due now; the timer calls it.
  tick() {
    const now = this.now();
    let pending = false;
    for (const [ssrc, { missing }] of this.streams) {
      const lost = [];
      for (const [seq, entry] of missing) {
        if (entry.dueAt > now) continue;
        lost.push(seq);
        entry.dueAt = now + RETRY_INTERVAL_MS;
        if (++entry.requests >= MAX_REQUESTS) missing.delete(seq);
      }
      if (lost.length > 0) this.send(ssrc, lost);
      pending ||= missing.size > 0;
    }
    if (!pending) this.pause();
  }

  close() {
    this.closed = true;
    this.streams.clear();
    this.pause();
  }

  pause() {
    if (this.timer !== null) this.stopTimer(this.timer);
    this.timer = null;
  }

  startTimer() {
    if (this.timer === null) this.timer = this.every(() => this.tick(), TICK_MS);
  }
}
