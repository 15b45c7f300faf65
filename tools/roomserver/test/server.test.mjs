// The server's HTTP and signalling surface driven directly: validate, upgrade refusals, the raw
// v0 exchange, and the room service's errors.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { connect } from 'node:net';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { RTCPeerConnection } from 'werift';
import WebSocket from 'ws';
import {
  AddTrackRequest,
  DisconnectReason,
  LeaveRequest_Action,
  ParticipantInfo_State,
  Ping,
  RequestResponse_Reason,
  SignalRequest,
  SignalResponse,
  TrackSource,
  TrackType,
  VideoLayer,
} from '@livekit/protocol';
import { signToken } from '../src/AccessToken.mjs';
import { RoomServerProcess, TEST_KEYS } from './harness/RoomServerProcess.mjs';

const WAIT_MS = 10000;
let server;
before(async () => {
  server = await RoomServerProcess.start();
});
after(async () => {
  assert.equal(await server.stop(), 0);
  assert.doesNotMatch(server.stderr, /uncaught/);
});

// A raw signalling client that queues every SignalResponse it gets.
class RawSignal {
  static async open(url) {
    const socket = new WebSocket(url);
    const signal = new RawSignal(socket);
    await once(socket, 'open');
    return signal;
  }

  constructor(socket) {
    this.socket = socket;
    this.queue = [];
    this.kinds = []; // every message's kind, in arrival order
    this.waiters = [];
    socket.on('message', (data) => {
      const message = SignalResponse.fromBinary(new Uint8Array(data)).message;
      this.kinds.push(message.case);
      this.queue.push(message);
      this.waiters.splice(0).forEach((wake) => wake());
    });
    socket.on('close', () => this.waiters.splice(0).forEach((wake) => wake()));
  }

  // The next message of `kind`, skipping others (trickle, updates) that come in between.
  async next(kind) {
    return (await this.nextOf([kind])).value;
  }

  // The next message of any of `kinds`, as { case, value }.
  async nextOf(kinds) {
    const deadline = Date.now() + WAIT_MS;
    for (;;) {
      const index = this.queue.findIndex((m) => kinds.includes(m.case));
      if (index >= 0) return this.queue.splice(index, 1)[0];
      const left = deadline - Date.now();
      if (left <= 0 || this.socket.readyState === WebSocket.CLOSED) assert.fail(`no ${kinds.join(' or ')} message`);
      await new Promise((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, left).unref();
      });
    }
  }

  send(kind, value) {
    this.socket.send(new SignalRequest({ message: { case: kind, value } }).toBinary());
  }

  close() {
    this.socket.close();
  }
}

function rtcUrl(token, extra = '') {
  return `${server.url}/rtc?access_token=${encodeURIComponent(token)}&auto_subscribe=1&protocol=16${extra}`;
}

describe('joining over raw signalling', () => {
  test('join comes first with what the client needs, then the subscriber offer; ping is answered', async () => {
    const signal = await RawSignal.open(rtcUrl(server.joinToken('raw-1', 'ray', { metadata: 'm' })));
    const join = await signal.next('join');
    assert.equal(signal.kinds[0], 'join');
    assert.match(join.room.sid, /^RM_/);
    assert.equal(join.room.name, 'raw-1');
    assert.match(join.participant.sid, /^PA_/);
    assert.equal(join.participant.identity, 'ray');
    assert.equal(join.participant.metadata, 'm');
    assert.equal(join.participant.state, ParticipantInfo_State.JOINED);
    assert.ok(join.serverVersion && join.serverInfo.version);
    assert.equal(join.subscriberPrimary, true);
    assert.deepEqual([join.pingInterval, join.pingTimeout], [5, 15]);

    const offer = await signal.next('offer');
    assert.equal(offer.type, 'offer');
    assert.equal(offer.id, 1);
    assert.match(offer.sdp, /^m=application /m);

    signal.socket.send(Buffer.from([0xff, 0xff, 0xff])); // malformed: dropped, the session goes on
    signal.send('ping', 1234n);
    assert.ok((await signal.next('pong')) > 0n);
    signal.send('pingReq', new Ping({ timestamp: 5678n, rtt: 3n }));
    const pong = await signal.next('pongResp');
    assert.equal(pong.lastPingTimestamp, 5678n);
    signal.close();
  });

  test('a second participant is announced to the first; its leave ends it', async () => {
    const first = await RawSignal.open(rtcUrl(server.joinToken('raw-2', 'one')));
    await first.next('join');
    const second = await RawSignal.open(rtcUrl(server.joinToken('raw-2', 'two')));
    const join = await second.next('join');
    assert.deepEqual(join.otherParticipants.map((p) => p.identity), ['one']);
    const joined = await first.next('update');
    assert.equal(joined.participants[0].identity, 'two');
    assert.equal(joined.participants[0].state, ParticipantInfo_State.JOINED);

    second.send('leave', {});
    const left = await first.next('update');
    assert.equal(left.participants[0].identity, 'two');
    assert.equal(left.participants[0].state, ParticipantInfo_State.DISCONNECTED);
    assert.ok(left.participants[0].version > joined.participants[0].version);
    first.close();
  });

  test('a second session of the only participant replaces the first and keeps the room', async () => {
    const first = await RawSignal.open(rtcUrl(server.joinToken('raw-dup', 'solo')));
    await first.next('join');
    const second = await RawSignal.open(rtcUrl(server.joinToken('raw-dup', 'solo')));
    const join = await second.next('join');
    assert.equal((await first.next('leave')).reason, DisconnectReason.DUPLICATE_IDENTITY);
    const listed = await server.roomService('ListParticipants', { room: 'raw-dup' });
    assert.equal(listed.status, 200);
    assert.deepEqual(listed.body.participants.map((p) => p.sid), [join.participant.sid]);
    second.close();
  });

  test('the subscriber PC is primary unless the participant may not subscribe or the room says otherwise', async () => {
    // Whether the join answer makes the subscriber primary, and whether the server offered the
    // subscriber PC before answering the client's publisher offer: its PC work runs in order, and
    // a subscriber offer at the join comes before anything the client asks.
    const primaryOf = async (room, identity, grant = {}) => {
      const signal = await RawSignal.open(rtcUrl(server.joinToken(room, identity, { grant })));
      const join = await signal.next('join');
      const publisher = new RTCPeerConnection();
      publisher.createDataChannel('_reliable');
      await publisher.setLocalDescription(await publisher.createOffer());
      signal.send('offer', { type: 'offer', sdp: publisher.localDescription.sdp, id: 1 });
      assert.equal((await signal.next('answer')).id, 1);
      const offered = signal.kinds.includes('offer');
      await publisher.close();
      signal.close();
      return [join.subscriberPrimary, offered];
    };
    assert.deepEqual(await primaryOf('raw-primary', 'viewer'), [true, true]);
    assert.deepEqual(await primaryOf('raw-primary', 'recorder', { canSubscribe: false }), [false, false]);

    const set = await server.testCall('primaryConnection', { room: 'raw-later', primary: 'publisher' });
    assert.equal(set.status, 200, JSON.stringify(set.body));
    assert.deepEqual(await primaryOf('raw-later', 'first'), [false, false]);
    await server.testCall('primaryConnection', { room: 'raw-later', primary: 'subscriber' });
    assert.deepEqual(await primaryOf('raw-later', 'second'), [true, true]);
    assert.deepEqual(await primaryOf('raw-later', 'third', { canSubscribe: false }), [false, false]);

    const bad = await server.testCall('primaryConnection', { room: 'raw-later', primary: 'both' });
    assert.deepEqual([bad.status, bad.body.code], [400, 'invalid_argument']);
  });

  test('the test API tells what a client sent: its join parameters but the token, and its addTrack requests', async () => {
    const token = server.joinToken('raw-requests', 'caster');
    const signal = await RawSignal.open(rtcUrl(token, '&sdk=cpp&version=1.0.0&client_protocol=0'));
    await signal.next('join');
    signal.send('addTrack', new AddTrackRequest({
      cid: 'cam-1', name: 'camera', type: TrackType.VIDEO, source: TrackSource.CAMERA, width: 640, height: 480,
      simulcastCodecs: [{ codec: 'vp8', cid: 'cam-1' }],
    }));
    await signal.next('trackPublished');
    const answer = await server.testCall('clientRequests', { room: 'raw-requests', identity: 'caster' });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
    assert.deepEqual(answer.body.join,
      { auto_subscribe: '1', protocol: '16', sdk: 'cpp', version: '1.0.0', client_protocol: '0' });
    assert.equal(answer.body.addTrack.length, 1);
    assert.equal(answer.body.addTrack[0].cid, 'cam-1');
    assert.deepEqual(answer.body.addTrack[0].simulcastCodecs, [{ codec: 'vp8', cid: 'cam-1' }]);
    const unknown = await server.testCall('clientRequests', { room: 'raw-requests', identity: 'nobody' });
    assert.equal(unknown.status, 404);
    signal.close();
  });

  test('resuming a session that does not exist asks for a full reconnect', async () => {
    const signal = await RawSignal.open(rtcUrl(server.joinToken('raw-3', 'ghost'), '&reconnect=1&sid=PA_unknown'));
    const leave = await signal.next('leave');
    assert.equal(leave.action, LeaveRequest_Action.RECONNECT);
    assert.equal(leave.canReconnect, true);
  });
});

describe('refusals', () => {
  const good = () => server.joinToken('r', 'alice');
  const forged = () => signToken({ sub: 'alice', video: { room: 'r', roomJoin: true } }, { apiKey: TEST_KEYS.apiKey, apiSecret: 'wrong' });

  test('validate says why an upgrade failed, to any origin', async () => {
    const cases = [
      ['/rtc/validate', good, 200],
      ['/rtc/validate', forged, 401],
      ['/rtc/v1/validate', good, 404],
      ['/rtc/v1/validate', forged, 401],
    ];
    for (const [path, token, status] of cases) {
      const response = await fetch(`${server.httpUrl}${path}?access_token=${token()}`, { signal: AbortSignal.timeout(WAIT_MS) });
      assert.equal(response.status, status, path);
      assert.equal(response.headers.get('access-control-allow-origin'), '*', path);
    }
  });

  test('upgrades with a refused token or to another path fail with their status', async () => {
    const cases = [
      [rtcUrl(forged()), 401],
      [rtcUrl(server.joinToken('r', '')), 401],
      [`${server.url}/rtc/v1?access_token=${good()}`, 404],
    ];
    for (const [url, status] of cases) {
      const socket = new WebSocket(url);
      socket.on('error', () => {}); // the refusal itself
      const [, response] = await once(socket, 'unexpected-response');
      assert.equal(response.statusCode, status, url);
      response.destroy();
    }
  });

  test('room service calls need a valid roomAdmin token for their room and a well-formed body', async () => {
    const call = async (method, body, token, contentType = 'application/json') => {
      const response = await fetch(`${server.httpUrl}/twirp/livekit.RoomService/${method}`, {
        method: 'POST',
        headers: { 'Content-Type': contentType, ...(token ? { Authorization: `Bearer ${token}` } : {}) },
        body,
        signal: AbortSignal.timeout(WAIT_MS),
      });
      return [response.status, (await response.json()).code];
    };
    const admin = server.adminToken('r');
    const cases = [
      ['no token', ['ListParticipants', '{"room":"r"}', null], [401, 'unauthenticated']],
      ['forged token', ['ListParticipants', '{"room":"r"}', forged()], [401, 'unauthenticated']],
      ['join token', ['ListParticipants', '{"room":"r"}', good()], [403, 'permission_denied']],
      ['admin of another room', ['ListParticipants', '{"room":"other"}', admin], [403, 'permission_denied']],
      ['unknown method', ['ListRooms', '{"room":"r"}', admin], [404, 'bad_route']],
      ['malformed JSON', ['ListParticipants', '{"room":', admin], [400, 'malformed']],
      ['wrong field type', ['ListParticipants', '{"room":5}', admin], [400, 'malformed']],
      ['protobuf body', ['ListParticipants', 'x', admin, 'application/protobuf'], [400, 'malformed']],
      ['no room', ['ListParticipants', '{}', admin], [400, 'invalid_argument']],
      ['unknown room', ['ListParticipants', '{"room":"r"}', admin], [404, 'not_found']],
      ['empty data', ['SendData', '{"room":"r"}', admin], [400, 'invalid_argument']],
    ];
    for (const [label, args, expected] of cases) assert.deepEqual(await call(...args), expected, label);
  });

  test('a room service body over 1 MiB is answered 413 in Twirp\'s form, then the connection closes cleanly', async () => {
    const MiB = 1 << 20;
    // A body of `size` bytes: a ListParticipants request padded with spaces.
    const body = (size) => `{"room":"r"}${' '.repeat(size - 12)}`;
    const stream = (text) => new ReadableStream({
      start(controller) {
        const bytes = Buffer.from(text);
        for (let at = 0; at < bytes.length; at += 64 << 10) controller.enqueue(bytes.subarray(at, at + (64 << 10)));
        controller.close();
      },
    });
    const cases = [
      ['exactly 1 MiB', () => body(MiB), [404, 'not_found']],
      ['one byte more', () => body(MiB + 1), [413, 'resource_exhausted']],
      ['5 MiB', () => body(5 * MiB), [413, 'resource_exhausted']],
      ['2 MiB without a length', () => stream(body(2 * MiB)), [413, 'resource_exhausted']],
    ];
    for (const [label, make, expected] of cases) {
      const response = await fetch(`${server.httpUrl}/twirp/livekit.RoomService/ListParticipants`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${server.adminToken('r')}` },
        body: make(),
        duplex: 'half',
        signal: AbortSignal.timeout(WAIT_MS),
      });
      assert.deepEqual([response.status, (await response.json()).code], expected, label);
    }

    // On a socket of its own: the whole answer arrives and the server ends the connection, no reset.
    const { hostname, port } = new URL(server.httpUrl);
    const socket = connect({ host: hostname, port: Number(port) });
    await once(socket, 'connect');
    const errors = [];
    socket.on('error', (error) => errors.push(error.code));
    let answer = '';
    socket.on('data', (chunk) => {
      answer += chunk;
    });
    const ended = once(socket, 'close');
    const text = body(2 * MiB);
    socket.write(`POST /twirp/livekit.RoomService/ListParticipants HTTP/1.1\r\nHost: ${hostname}:${port}\r\n` +
      `Content-Type: application/json\r\nContent-Length: ${text.length}\r\n\r\n`);
    socket.end(text);
    await ended;
    assert.deepEqual(errors, []);
    assert.match(answer, /^HTTP\/1\.1 413 /);
    assert.match(answer, /\r\nconnection: close\r\n/i);
    assert.equal(JSON.parse(answer.slice(answer.indexOf('\r\n\r\n') + 4)).code, 'resource_exhausted');
  });

  test('the test API is absent unless enabled', async () => {
    const plain = await RoomServerProcess.start({ testApi: false });
    try {
      const response = await plain.testCall('dropSocket', { room: 'r', identity: 'alice' });
      assert.equal(response.status, 404);
    } finally {
      assert.equal(await plain.stop(), 0);
    }
  });

  test('a server whose stdin closes stops as on SIGTERM', async () => {
    const orphan = await RoomServerProcess.start();
    const exited = once(orphan.child, 'exit');
    orphan.child.stdin.end();
    assert.deepEqual(await exited, [0, null]);
  });

  test('bad settings stop the server with a clear message and exit code 2', () => {
    const main = fileURLToPath(new URL('../src/main.mjs', import.meta.url));
    const result = spawnSync(process.execPath, [main, '--port', 'eighty'], { encoding: 'utf8', timeout: WAIT_MS });
    assert.equal(result.status, 2);
    assert.match(result.stderr, /the port must be a whole number/);
    assert.equal(result.stdout, '');
  });
});

describe('limits', () => {
  const KiB = 1 << 10;
  const letters = (count, letter = 'a') => letter.repeat(count);
  const addTrack = (cid, fields = {}) => ({ cid, name: 'camera', type: TrackType.VIDEO, source: TrackSource.CAMERA, ...fields });

  // Sends every request, then collects one answer per request: its trackPublished or requestResponse.
  async function publish(signal, requests) {
    for (const request of requests) signal.send('addTrack', request);
    const answers = new Map();
    while (answers.size < requests.length) {
      const { case: kind, value } = await signal.nextOf(['trackPublished', 'requestResponse']);
      if (kind === 'trackPublished') answers.set(value.cid, { published: true });
      else answers.set(value.request.value.cid, { reason: value.reason, message: value.message });
    }
    return answers;
  }

  test('addTrack over a limit is refused with LIMIT_EXCEEDED and nothing is kept', async () => {
    const signal = await RawSignal.open(rtcUrl(server.joinToken('limits-1', 'pub')));
    await signal.next('join');
    const layers = (count) => Array.from({ length: count }, (_, i) => new VideoLayer({ rid: `r${i}`, width: 160 << i, height: 90 << i }));
    const cases = [
      ['a 1,000-character name', addTrack('long-name', { name: letters(1000) }), /track name is longer than 256 characters/],
      ['a 257-character cid', addTrack(letters(257, 'c')), /track cid is longer/],
      ['a 257-character stream', addTrack('long-stream', { stream: letters(257) }), /track stream is longer/],
      ['four layers', addTrack('four-layers', { layers: layers(4) }), /at most 3 layers/],
      ['a 257-character layer rid', addTrack('long-rid', { layers: [new VideoLayer({ rid: letters(257) })] }), /layer rid is longer/],
      ['a name of 256 characters', addTrack('name-256', { name: letters(256, '长') }), null],
      ['three layers', addTrack('three-layers', { layers: layers(3) }), null],
    ];
    const answers = await publish(signal, cases.map(([, request]) => request));
    for (const [label, request, refusal] of cases) {
      const answer = answers.get(request.cid);
      if (refusal) {
        assert.equal(answer.reason, RequestResponse_Reason.LIMIT_EXCEEDED, label);
        assert.match(answer.message, refusal, label);
      } else {
        assert.deepEqual(answer, { published: true }, label);
      }
    }

    // Thousands of requests with long names: every one refused, so none is kept.
    const flood = Array.from({ length: 2000 }, (_, i) => addTrack(`flood-${i}`, { name: letters(1000) }));
    const flooded = await publish(signal, flood);
    assert.ok([...flooded.values()].every((a) => a.reason === RequestResponse_Reason.LIMIT_EXCEEDED));

    // Two tracks so far; 30 more fit, the rest are refused.
    const more = Array.from({ length: 40 }, (_, i) => addTrack(`more-${i}`));
    const answered = await publish(signal, more);
    const refused = more.filter((r) => answered.get(r.cid).reason === RequestResponse_Reason.LIMIT_EXCEEDED);
    assert.deepEqual(refused.map((r) => r.cid), more.slice(30).map((r) => r.cid));
    assert.match(answered.get('more-39').message, /at most 32 tracks/);
    signal.close();
  });

  test('metadata, name and attributes over their limits are refused, from the client and the room service', async () => {
    const signal = await RawSignal.open(rtcUrl(server.joinToken('limits-2', 'meta', { name: 'before', attributes: { kept: 'yes' } })));
    await signal.next('join');
    const manyAttributes = Object.fromEntries(Array.from({ length: 64 }, (_, i) => [`key-${i}`, letters(KiB)]));
    const cases = [
      ['a 257-character name', { name: letters(257) }, /participant name is longer than 256 characters/],
      ['metadata over 64 KiB', { metadata: letters(64 * KiB + 1) }, /metadata is larger than 65536 bytes/],
      ['metadata over 64 KiB in UTF-8', { metadata: letters(22 * KiB, '长') }, /metadata is larger/],
      ['one attribute over 64 KiB', { attributes: { big: letters(64 * KiB) } }, /attributes are larger than 65536 bytes together/],
      ['attributes over 64 KiB together', { attributes: manyAttributes }, /attributes are larger/],
    ];
    let requestId = 1;
    for (const [label, change, refusal] of cases) {
      signal.send('updateMetadata', { requestId, ...change });
      const response = await signal.next('requestResponse');
      assert.equal(response.requestId, requestId, label);
      assert.equal(response.reason, RequestResponse_Reason.LIMIT_EXCEEDED, label);
      assert.match(response.message, refusal, label);
      requestId += 1;

      const update = await server.roomService('UpdateParticipant', { room: 'limits-2', identity: 'meta', ...change });
      assert.equal(update.status, 400, label);
      assert.equal(update.body.code, 'invalid_argument', label);
      assert.match(update.body.msg, refusal, label);
    }
    const [kept] = (await server.roomService('ListParticipants', { room: 'limits-2' })).body.participants;
    assert.equal(kept.name, 'before');
    assert.equal(kept.metadata ?? '', '');
    assert.deepEqual(kept.attributes, { kept: 'yes' });

    // Right at the limits is fine.
    signal.send('updateMetadata', { requestId, name: letters(256, '长'), metadata: letters(64 * KiB), attributes: { kept: '' } });
    const accepted = await signal.next('requestResponse');
    assert.equal(accepted.reason, RequestResponse_Reason.OK);
    const update = await server.roomService('UpdateParticipant', { room: 'limits-2', identity: 'meta', attributes: { big: letters(64 * KiB - 3) } });
    assert.equal(update.status, 200);
    signal.close();
  });

  test('a token whose names are too long is refused at the upgrade and by validate', async () => {
    const cases = [
      ['room name', server.joinToken(letters(257), 'alice')],
      ['identity', server.joinToken('limits-3', letters(257))],
      ['participant name', server.joinToken('limits-3', 'alice', { name: letters(257) })],
    ];
    for (const [what, token] of cases) {
      const validate = await fetch(`${server.httpUrl}/rtc/validate?access_token=${token}`, { signal: AbortSignal.timeout(WAIT_MS) });
      assert.equal(validate.status, 400, what);
      assert.match(await validate.text(), new RegExp(`${what} is longer than 256 characters`), what);
      const socket = new WebSocket(rtcUrl(token));
      socket.on('error', () => {});
      const [, response] = await once(socket, 'unexpected-response');
      assert.equal(response.statusCode, 400, what);
      response.destroy();
    }
  });
});

// A client that sends an upgrade request by hand and then neither reads nor closes its socket,
// as one does that has not got round to it yet. Resolves with the response's status line.
async function heldUpgrade(target, token) {
  const { hostname, port } = new URL(target.httpUrl);
  const socket = connect({ host: hostname, port: Number(port), allowHalfOpen: true });
  socket.on('error', () => {}); // the server cuts it when it stops
  await once(socket, 'connect');
  socket.write(`GET /rtc?access_token=${encodeURIComponent(token)}&protocol=16 HTTP/1.1\r\nHost: ${hostname}:${port}\r\n` +
    'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n');
  const [head] = await once(socket, 'data');
  socket.pause(); // nothing more is read: a close frame gets no answer
  return head.toString('latin1').split('\r\n')[0];
}

describe('stopping', () => {
  const STOP_WITHIN_MS = 3000;

  // Stops the server `how` and returns its exit code and how long it took.
  async function stopped(target, how) {
    const exited = once(target.child, 'exit');
    const started = Date.now();
    if (how === 'SIGTERM') target.child.kill('SIGTERM');
    else target.child.stdin.end();
    const timer = setTimeout(() => target.child.kill('SIGKILL'), 10000);
    const [code, signal] = await exited;
    clearTimeout(timer);
    return { exit: signal ?? code, ms: Date.now() - started };
  }

  const leftovers = [
    ['a refused upgrade still open, then a validate', async (target) => {
      assert.match(await heldUpgrade(target, 'not-a-token'), / 401 /);
      const response = await fetch(`${target.httpUrl}/rtc/validate?access_token=not-a-token`, { signal: AbortSignal.timeout(WAIT_MS) });
      assert.equal(response.status, 401);
      await response.text();
    }],
    ['a participant whose client ignores the closing handshake', async (target) => {
      assert.match(await heldUpgrade(target, target.joinToken('stop', 'deaf')), / 101 /);
      const listed = await target.roomService('ListParticipants', { room: 'stop' });
      assert.deepEqual(listed.body.participants.map((p) => p.identity), ['deaf']);
    }],
  ];
  const runs = [
    // The refused upgrade held the server up only now and then: a handful of tries.
    ...Array.from({ length: 5 }, () => [leftovers[0], 'SIGTERM']),
    [leftovers[0], 'stdin close'],
    [leftovers[1], 'SIGTERM'],
    [leftovers[1], 'stdin close'],
  ];
  for (const [index, [[label, leave], how]] of runs.entries()) {
    test(`the server stops on ${how} within ${STOP_WITHIN_MS} ms after ${label} (run ${index + 1})`, async () => {
      const target = await RoomServerProcess.start();
      await leave(target);
      const { exit, ms } = await stopped(target, how);
      assert.equal(exit, 0, target.stderr);
      assert.ok(ms < STOP_WITHIN_MS, `took ${ms} ms`);
      assert.doesNotMatch(target.stderr, /uncaught/);
    });
  }
});
