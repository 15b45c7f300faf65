// One livekit-client peer in headless Chromium, driven over JSON lines for tests written in other
// languages. Commands arrive on standard input, one JSON object a line, and run one after another:
//   {"cmd":"join","url","token","byteTopics":[...]}        -> joined {identity, sid}
//   {"cmd":"publishData","payload"(base64),"topic","reliable","destinations":[...]} -> sent
//   {"cmd":"sendBytes","topic","destination","payload"(base64)} -> sent (a byte stream)
//   {"cmd":"leave"}                                          -> left
// Events go to standard output the same way: ready, joined, participantConnected {identity},
// participantDisconnected {identity}, data {from, topic, payload, reliable}, bytes {from, topic,
// payload}, disconnected {reason}, and error {cmd, message} for a command that failed. Closing
// standard input closes the browser and ends the script.
import { createInterface } from 'node:readline';
import { PeerBrowser } from './Browser.mjs';

const emit = (event) => process.stdout.write(`${JSON.stringify(event)}\n`);

// Page events worth telling, in the shape of this protocol.
const FORWARDED = {
  participantConnected: (e) => ({ identity: e.identity }),
  participantDisconnected: (e) => ({ identity: e.identity }),
  data: (e) => ({ from: e.from, topic: e.topic, payload: e.payload, reliable: e.reliable }),
  bytes: (e) => ({ from: e.from, topic: e.topic, payload: e.payload }),
  disconnected: (e) => ({ reason: e.reason }),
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
    return { event: 'joined', identity: result.identity, sid: result.sid };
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
