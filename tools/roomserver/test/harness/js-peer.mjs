// One livekit-client peer in headless Chromium, driven over JSON lines for tests written in other
// languages. Commands arrive on standard input, one JSON object a line, and run one after another:
//   {"cmd":"join","url","token","byteTopics":[...]}        -> joined {identity, sid, startedAt, joinedAt}
//   {"cmd":"publishCamera","width","height","fps","codec"("vp8"|"h264"),"simulcast","source"} -> published {sid, name}
//       (a moving picture drawn on a canvas, published as the camera, or with "source" "screen_share"
//       as a shared screen named "screen"; all but the command are optional)
//   {"cmd":"publishScreenAudio","hz"}                       -> published {sid, name}
//       (a sine made with Web Audio, published as screen-share sound "screen-audio"; hz is optional)
//   {"cmd":"publishData","payload"(base64),"topic","reliable","destinations":[...]} -> sent
//   {"cmd":"sendBytes","topic","destination","payload"(base64)} -> sent (a byte stream)
//   {"cmd":"muteCamera"} / {"cmd":"unmuteCamera"} / {"cmd":"unpublishCamera"} -> cameraChanged {cmd}
//       (the published camera; an error when there is none)
//   {"cmd":"leave"}                                          -> left
// Events go to standard output the same way: ready, joined, participantConnected {identity},
// participantDisconnected {identity}, data {from, topic, payload, reliable}, bytes {from, topic,
// payload}, disconnected {reason}, metadataChanged {identity, metadata}, attributesChanged
// {identity, changed, attributes}, nameChanged {identity, name} (of any participant, this one
// included), and error {cmd, message} for a command that failed. Remote
// tracks: trackSubscribed, trackUnsubscribed, trackMuted, trackUnmuted, trackUnpublished, each
// {from, sid, name, kind, source} (source as livekit-client names it: "camera", "screen_share" ...),
// and video {from, sid, name, source, frames, width, height, firstFrameAt, lastFrameAt,
// longestGapMs} for what the page decoded and presented of a subscribed video track: at its first
// frame, when its size changes, and otherwise at most every half second, the newest count always
// following within that time; longestGapMs is the longest time between two presented frames.
// Times (startedAt: the join began; joinedAt: it completed; firstFrameAt, lastFrameAt: the track's
// first and latest frames were presented) are the page clock, milliseconds since the epoch with a
// fraction. Closing
// standard input closes the browser and ends the script.
import { createInterface } from 'node:readline';
import { PeerBrowser } from './Browser.mjs';

const emit = (event) => process.stdout.write(`${JSON.stringify(event)}\n`);

function track(e) {
  return { from: e.identity, sid: e.trackSid, name: e.name, kind: e.kind, source: e.source };
}

// Page events worth telling, in the shape of this protocol.
const FORWARDED = {
  participantConnected: (e) => ({ identity: e.identity }),
  participantDisconnected: (e) => ({ identity: e.identity }),
  data: (e) => ({ from: e.from, topic: e.topic, payload: e.payload, reliable: e.reliable }),
  bytes: (e) => ({ from: e.from, topic: e.topic, payload: e.payload }),
  disconnected: (e) => ({ reason: e.reason }),
  metadataChanged: (e) => ({ identity: e.identity, metadata: e.metadata }),
  attributesChanged: (e) => ({ identity: e.identity, changed: e.changed, attributes: e.attributes }),
  nameChanged: (e) => ({ identity: e.identity, name: e.name }),
  trackSubscribed: track,
  trackUnsubscribed: track,
  trackMuted: track,
  trackUnmuted: track,
  trackUnpublished: track,
  video: (e) => ({
    ...track(e), frames: e.frames, width: e.width, height: e.height,
    firstFrameAt: e.firstFrameAt, lastFrameAt: e.lastFrameAt, longestGapMs: e.longestGapMs,
  }),
};

function required(command, name, type) {
  const value = command[name];
  if (typeof value !== type) throw new Error(`"${name}" must be a ${type}`);
  return value;
}

function identities(value) {
  if (value === undefined) return [];
  if (!Array.isArray(value) || !value.every((v) => typeof v === 'string')) throw new Error('"destinations" must be a list of identities');
  return value;
}

const COMMANDS = {
  async join(peer, c) {
    const result = await peer.call('connect', required(c, 'url', 'string'), required(c, 'token', 'string'), {
      byteTopics: identities(c.byteTopics ?? []),
    });
    if (result.error) throw new Error(result.error);
    return { event: 'joined', identity: result.identity, sid: result.sid, startedAt: result.startedAt, joinedAt: result.joinedAt };
  },
  async publishCamera(peer, c) {
    const size = (name, fallback) => {
      const value = c[name] ?? fallback;
      if (!Number.isInteger(value) || value < 16 || value > 4096) throw new Error(`"${name}" must be a whole number from 16 to 4096`);
      return value;
    };
    const fps = c.fps ?? 30;
    if (!Number.isInteger(fps) || fps < 1 || fps > 60) throw new Error('"fps" must be a whole number from 1 to 60');
    const codec = c.codec ?? 'vp8';
    if (!['vp8', 'h264'].includes(codec)) throw new Error('"codec" must be "vp8" or "h264"');
    const simulcast = c.simulcast ?? true;
    if (typeof simulcast !== 'boolean') throw new Error('"simulcast" must be true or false');
    const source = c.source ?? 'camera';
    if (!['camera', 'screen_share'].includes(source)) throw new Error('"source" must be "camera" or "screen_share"');
    const { sid, name } = await peer.call('publishSyntheticCamera', {
      width: size('width', 640), height: size('height', 480), fps, codec, simulcast, source,
    });
    return { event: 'published', sid, name };
  },
  async publishScreenAudio(peer, c) {
    const hz = c.hz ?? 440;
    if (typeof hz !== 'number' || !(hz >= 20 && hz <= 20000)) throw new Error('"hz" must be a number from 20 to 20000');
    const { sid, name } = await peer.call('publishScreenAudio', { hz });
    return { event: 'published', sid, name };
  },
  async publishData(peer, c) {
    await peer.call('publishBytes', required(c, 'payload', 'string'), {
      topic: c.topic ?? undefined,
      reliable: c.reliable ?? true,
      destinationIdentities: identities(c.destinations),
    });
    return { event: 'sent', cmd: 'publishData' };
  },
  async sendBytes(peer, c) {
    await peer.call('streamBytes', required(c, 'payload', 'string'), {
      topic: required(c, 'topic', 'string'),
      destinationIdentities: [required(c, 'destination', 'string')],
    });
    return { event: 'sent', cmd: 'sendBytes' };
  },
  async muteCamera(peer) {
    await peer.call('setCameraState', 'mute');
    return { event: 'cameraChanged', cmd: 'muteCamera' };
  },
  async unmuteCamera(peer) {
    await peer.call('setCameraState', 'unmute');
    return { event: 'cameraChanged', cmd: 'unmuteCamera' };
  },
  async unpublishCamera(peer) {
    await peer.call('setCameraState', 'unpublish');
    return { event: 'cameraChanged', cmd: 'unpublishCamera' };
  },
  async receiveCamerasAt(peer, c) {
    await peer.call('receiveCamerasAt', required(c, 'quality', 'string'));
    return { event: 'sent', cmd: 'receiveCamerasAt' };
  },
  async leave(peer) {
    await peer.call('disconnect');
    return { event: 'left' };
  },
};

const browser = await PeerBrowser.launch();
const peer = await browser.openPeer('js-peer');
await peer.page.exposeFunction('quorvaneForward', (event) => {
  const shape = FORWARDED[event.type];
  if (shape) emit({ event: event.type, ...shape(event) });
});
await peer.page.evaluate(() => {
  window.peer.onEvent = (event) => window.quorvaneForward(event);
});

let stopping = null;
function stop() {
  stopping ??= browser.close().catch(() => {}).finally(() => process.exit(0));
  return stopping;
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);

let queue = Promise.resolve();
const lines = createInterface({ input: process.stdin });
lines.on('line', (line) => {
  if (line.trim() === '') return;
  queue = queue.then(async () => {
    let command;
    try {
      command = JSON.parse(line);
      const run = COMMANDS[command?.cmd];
      if (!run) throw new Error(`unknown command ${JSON.stringify(command?.cmd ?? null)}`);
      emit(await run(peer, command));
    } catch (error) {
      emit({ event: 'error', cmd: command?.cmd ?? null, message: error.message });
    }
  });
});
lines.on('close', () => queue.then(stop));
emit({ event: 'ready' });
