// Keyframe requests (PLI) to a publisher, per stream: at most one per interval, since a keyframe
// costs the publisher dearly. A request that comes sooner is held until the interval is over
// rather than dropped: the viewer that asked may have lost its picture after the keyframe the
// last request brought, and would otherwise wait for its own next request, seconds away.
export const KEYFRAME_REQUEST_INTERVAL_MS = 400;

export class KeyframeThrottle {
  // send(key) sends the request; now() gives milliseconds; schedule(fn, ms) returns a handle for
  // cancel(handle).
  constructor({
    send,
    intervalMs = KEYFRAME_REQUEST_INTERVAL_MS,
    now = () => Date.now(),
    schedule = (fn, ms) => setTimeout(fn, ms).unref(),
    cancel = (handle) => clearTimeout(handle),
  }) {
    this.send = send;
    this.intervalMs = intervalMs;
    this.now = now;
    this.schedule = schedule;
    this.cancel = cancel;
    this.sentAt = new Map(); // key -> ms
    this.held = new Map(); // key -> handle of the request waiting for its interval to pass
  }

  request(key) {
    if (this.held.has(key)) return; // the held request will serve this one too
    const wait = (this.sentAt.get(key) ?? -Infinity) + this.intervalMs - this.now();
    if (wait > 0) {
      this.held.set(key, this.schedule(() => {
        this.held.delete(key);
        this.request(key);
      }, wait));
      return;
    }
    this.sentAt.set(key, this.now());
    this.send(key);
  }

  // A keyframe of the stream began to arrive: it answers a request still held back, which would
  // otherwise cost the publisher a second keyframe right after it.
  served(key) {
    const handle = this.held.get(key);
    if (handle === undefined) return;
    this.cancel(handle);
    this.held.delete(key);
  }

  stop() {
    for (const handle of this.held.values()) this.cancel(handle);
    this.held.clear();
  }
}
