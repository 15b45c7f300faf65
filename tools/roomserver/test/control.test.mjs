// What the server does to sessions: removal, room deletion, dropped and forced reconnections,
// and shutdown, as livekit-client peers experience them.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DisconnectReason } from '@livekit/protocol';
import { roomFixture } from './harness/roomFixture.mjs';

const fixture = roomFixture();

describe('server-side endings', { timeout: 150000 }, () => {
  test('RemoveParticipant ends one session with PARTICIPANT_REMOVED; the others see it leave', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob');
    const removed = await fixture.server.roomService('RemoveParticipant', { room, identity: 'bob' });
    assert.equal(removed.status, 200, JSON.stringify(removed.body));
    await bob.waitForEvent('disconnected', { reason: DisconnectReason.PARTICIPANT_REMOVED });
    await alice.waitForEvent('participantDisconnected', { identity: 'bob' });

    const list = await fixture.server.roomService('ListParticipants', { room });
    assert.deepEqual(list.body.participants.map((p) => p.identity), ['alice']);
    const again = await fixture.server.roomService('RemoveParticipant', { room, identity: 'bob' });
    assert.equal(again.status, 404);
    assert.equal(again.body.code, 'not_found');
  });

  test('DeleteRoom ends every session with ROOM_DELETED and forgets the room', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob');
    const list = await fixture.server.roomService('ListParticipants', { room });
    assert.deepEqual(list.body.participants.map((p) => p.identity), ['alice', 'bob']);

    const deleted = await fixture.server.roomService('DeleteRoom', { room });
    assert.equal(deleted.status, 200, JSON.stringify(deleted.body));
    await alice.waitForEvent('disconnected', { reason: DisconnectReason.ROOM_DELETED });
    await bob.waitForEvent('disconnected', { reason: DisconnectReason.ROOM_DELETED });
    assert.equal((await fixture.server.roomService('ListParticipants', { room })).status, 404);
  });
});

describe('faults', { timeout: 150000 }, () => {
  test('a dropped signal socket resumes the same session; nothing is missed meanwhile', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob');
    const dropped = await fixture.server.testCall('dropSocket', { room, identity: 'bob' });
    assert.equal(dropped.status, 200, JSON.stringify(dropped.body));
    // carol may join while bob's socket is down or after it is back: bob sees her either way.
    const carol = await fixture.join(room, 'carol');
    await bob.waitForEvent('reconnected');
    await bob.waitForEvent('participantConnected', { identity: 'carol' });

    await alice.call('publishText', 'to the resumed bob', { reliable: true });
    await bob.waitForEvent('data', { text: 'to the resumed bob', from: 'alice' });
    await bob.call('publishText', 'from the resumed bob', { reliable: true });
    await carol.waitForEvent('data', { text: 'from the resumed bob', from: 'bob' });
    assert.deepEqual(await alice.events('participantDisconnected'), [], 'a resume is not a leave');
    const list = await fixture.server.roomService('ListParticipants', { room });
    assert.equal(list.body.participants.find((p) => p.identity === 'bob').sid, bob.joined.sid);
  });

  test('a forced reconnect brings the participant back through a fresh join', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob');
    const forced = await fixture.server.testCall('forceReconnect', { room, identity: 'bob' });
    assert.equal(forced.status, 200, JSON.stringify(forced.body));
    await bob.waitForEvent('reconnecting');
    await bob.waitForEvent('reconnected');
    await bob.call('publishText', 'back after the reconnect', { reliable: true });
    await alice.waitForEvent('data', { text: 'back after the reconnect', from: 'bob' });
    assert.deepEqual(await alice.call('remoteIdentities'), ['bob']);
  });

  test('speaker and connection-quality updates reach everyone, about the participant named', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob');
    const speakers = await fixture.server.testCall('activeSpeakers', { room, identities: ['bob', 'alice'] });
    assert.equal(speakers.status, 200, JSON.stringify(speakers.body));
    for (const peer of [alice, bob]) await peer.waitForEvent('activeSpeakers', { identities: ['bob', 'alice'] });
    await fixture.server.testCall('activeSpeakers', { room, identities: [] });
    await alice.waitForEvent('activeSpeakers', { identities: [] });

    const quality = await fixture.server.testCall('connectionQuality', { room, identity: 'bob', quality: 'POOR' });
    assert.equal(quality.status, 200, JSON.stringify(quality.body));
    await alice.waitForEvent('connectionQuality', { identity: 'bob', quality: 'poor' });
    await bob.waitForEvent('connectionQuality', { identity: 'bob', quality: 'poor' });
  });

  test('test calls name a live participant and valid values, and need the admin grant', async () => {
    const room = fixture.newRoom();
    await fixture.join(room, 'alice');
    const refusals = [
      ['dropSocket', { room, identity: 'nobody' }, 404],
      ['dropSocket', { room: 'no-such-room', identity: 'alice' }, 404],
      ['noSuchCall', { room, identity: 'alice' }, 404],
      ['activeSpeakers', { room, identities: ['nobody'] }, 404],
      ['activeSpeakers', { room, identities: 'alice' }, 400],
      ['connectionQuality', { room, identity: 'alice', quality: 'SUPERB' }, 400],
    ];
    for (const [name, body, status] of refusals) {
      assert.equal((await fixture.server.testCall(name, body)).status, status, `${name} ${JSON.stringify(body)}`);
    }
    const unauthorised = await fixture.server.post('/__test/dropSocket', { room, identity: 'alice' }, fixture.server.joinToken(room, 'alice'));
    assert.equal(unauthorised.status, 403);
  });

  // Last: it stops the file's server.
  test('SIGTERM tells every participant SERVER_SHUTDOWN and exits 0', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    assert.equal(await fixture.server.stop(), 0);
    await alice.waitForEvent('disconnected', { reason: DisconnectReason.SERVER_SHUTDOWN });
  });
});
