// Joining, leaving and participant state, seen by real livekit-client peers in Chromium.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DisconnectReason } from '@livekit/protocol';
import { signToken } from '../src/AccessToken.mjs';
import { roomFixture } from './harness/roomFixture.mjs';

const fixture = roomFixture();

describe('joining and leaving', { timeout: 150000 }, () => {
  test('each side sees the other join and leave; a late joiner sees those already there', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice', { token: { metadata: 'alice-meta' } });
    const bob = await fixture.join(room, 'bob');
    assert.deepEqual(bob.joined.remotes, [{ identity: 'alice', metadata: 'alice-meta' }]);
    assert.equal(bob.joined.roomSid, alice.joined.roomSid);
    await alice.waitForEvent('participantConnected', { identity: 'bob' });
    await alice.waitForEvent('participantActive', { identity: 'bob' });

    const carol = await fixture.join(room, 'carol', { token: { attributes: { seat: '3' } } });
    assert.deepEqual(carol.joined.remotes.map((p) => p.identity).sort(), ['alice', 'bob']);
    await alice.waitForEvent('participantConnected', { identity: 'carol', attributes: { seat: '3' } });
    await bob.waitForEvent('participantConnected', { identity: 'carol' });

    await bob.call('disconnect');
    await alice.waitForEvent('participantDisconnected', { identity: 'bob' });
    await carol.waitForEvent('participantDisconnected', { identity: 'bob' });
    assert.deepEqual(await carol.call('remoteIdentities'), ['alice']);
  });

  test('a second session with the same identity ends the first with DUPLICATE_IDENTITY', async () => {
    const room = fixture.newRoom();
    const first = await fixture.join(room, 'dana');
    const observer = await fixture.join(room, 'erin');
    const second = await fixture.join(room, 'dana');
    await first.waitForEvent('disconnected', { reason: DisconnectReason.DUPLICATE_IDENTITY });
    assert.notEqual(second.joined.sid, first.joined.sid);
    assert.equal(await second.call('state'), 'connected');

    // The observer's dana is now the second session: its data arrives.
    await second.call('publishText', 'from the second session', { reliable: true });
    await observer.waitForEvent('data', { text: 'from the second session', from: 'dana' });
    assert.deepEqual(await observer.call('remoteIdentities'), ['dana']);
  });

  test('tokens the server did not sign, or that grant no room, are refused with 401', async () => {
    const room = fixture.newRoom();
    const forged = signToken({ sub: 'mallory', video: { room, roomJoin: true } }, { apiKey: 'test-key', apiSecret: 'not-the-secret' });
    const noJoin = fixture.server.joinToken(room, 'mallory', { grant: { roomJoin: false } });
    for (const [label, token] of [['forged', forged], ['without roomJoin', noJoin]]) {
      const peer = await fixture.openPeer(label);
      const result = await peer.connect(fixture.server.url, token, { expectFailure: true });
      assert.equal(result.status, 401, `${label}: ${JSON.stringify(result)}`);
    }
  });

  test('a client on its single-PC default falls back to /rtc and joins', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob', { connect: { roomOptions: { singlePeerConnection: true } } });
    await alice.waitForEvent('participantConnected', { identity: 'bob' });
    await bob.call('publishText', 'after fallback', { reliable: true });
    await alice.waitForEvent('data', { text: 'after fallback', from: 'bob' });
  });
});

describe('participant state', { timeout: 150000 }, () => {
  test('metadata, name and attributes set by a participant reach the others', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice', { token: { attributes: { keep: 'yes', drop: 'x' } } });
    const bob = await fixture.join(room, 'bob');

    await alice.call('setMetadata', '{"hand":"up"}');
    await bob.waitForEvent('metadataChanged', { identity: 'alice', metadata: '{"hand":"up"}' });
    await alice.call('setName', 'Alice A.');
    await bob.waitForEvent('nameChanged', { identity: 'alice', name: 'Alice A.' });
    await alice.call('setAttributes', { mic: 'on', drop: '' });
    const changed = await bob.waitForEvent('attributesChanged', { identity: 'alice' });
    assert.deepEqual(changed.attributes, { keep: 'yes', mic: 'on' });
  });

  test('a participant without the metadata grant is refused and nobody sees a change', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice', { token: { grant: { canUpdateOwnMetadata: false } } });
    const bob = await fixture.join(room, 'bob');
    await assert.rejects(alice.call('setMetadata', 'not allowed'));
    await alice.call('publishText', 'marker', { reliable: true });
    await bob.waitForEvent('data', { text: 'marker' });
    assert.deepEqual(await bob.events('metadataChanged'), []);
  });

  test('the room service updates metadata, attributes and permissions as the business side asks', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob');

    const update = await fixture.server.roomService('UpdateParticipant', {
      room, identity: 'bob', metadata: 'set by the server', attributes: { role: 'host' },
    });
    assert.equal(update.status, 200, JSON.stringify(update.body));
    assert.equal(update.body.identity, 'bob');
    assert.equal(update.body.metadata, 'set by the server');
    await alice.waitForEvent('metadataChanged', { identity: 'bob', metadata: 'set by the server' });
    await alice.waitForEvent('attributesChanged', { identity: 'bob', attributes: { role: 'host' } });
    await bob.waitForEvent('metadataChanged', { identity: 'bob', metadata: 'set by the server' });

    // Without canPublishData, the server drops what bob sends; with it back, data flows again. Bob's
    // data channel is up first, so what he sends while muted reaches the server while he is muted.
    await bob.call('publishText', 'before', { reliable: true });
    await alice.waitForEvent('data', { text: 'before' });
    const mute = await fixture.server.roomService('UpdateParticipant', {
      room, identity: 'bob', permission: { canSubscribe: true, canPublish: true, canPublishData: false },
    });
    assert.equal(mute.status, 200);
    await bob.waitForEvent('permissionsChanged', { identity: 'bob', canPublishData: false });
    await bob.call('publishText', 'while muted', { reliable: true });
    // It takes its own road to the server: the permission comes back once the server dropped it.
    await fixture.server.waitForLine(/data from bob dropped: it may not publish data$/);
    await fixture.server.roomService('UpdateParticipant', {
      room, identity: 'bob', permission: { canSubscribe: true, canPublish: true, canPublishData: true },
    });
    await bob.waitForEvent('permissionsChanged', { identity: 'bob', canPublishData: true });
    await bob.call('publishText', 'allowed again', { reliable: true });
    await alice.waitForEvent('data', { text: 'allowed again' });
    assert.deepEqual((await alice.events('data')).map((e) => e.text), ['before', 'allowed again']);
  });
});
