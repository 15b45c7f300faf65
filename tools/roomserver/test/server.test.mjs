// The server's HTTP and signalling surface driven directly: validate, upgrade refusals, the raw
// v0 exchange, and the room service's errors.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { once } from 'node:events';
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
  SignalRequest,
  SignalResponse,
  TrackSource,
  TrackType,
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
    const deadline = Date.now() + WAIT_MS;
    for (;;) {
      const index = this.queue.findIndex((m) => m.case === kind);
      if (index >= 0) return this.queue.splice(index, 1)[0].value;
      const left = deadline - Date.now();
      if (left <= 0 || this.socket.readyState === WebSocket.CLOSED) assert.fail(`no ${kind} message`);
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
