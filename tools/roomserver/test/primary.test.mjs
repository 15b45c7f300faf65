// A room whose joins make the publisher PC primary, as livekit-client peers experience it: the
// clients offer first and open the data channels, which then carry data both ways.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { roomFixture } from './harness/roomFixture.mjs';

const fixture = roomFixture();

async function publisherPrimaryRoom() {
  const room = fixture.newRoom();
  const set = await fixture.server.testCall('primaryConnection', { room, primary: 'publisher' });
  assert.equal(set.status, 200, JSON.stringify(set.body));
  return room;
}

describe('the publisher PC as primary', { timeout: 150000 }, () => {
  test('data from peers and from the server, a video track and a leave all arrive', async () => {
    const room = await publisherPrimaryRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob');
    await alice.waitForEvent('participantConnected', { identity: 'bob' });

    await alice.call('publishText', 'to bob', { reliable: true, topic: 'qv-room' });
    assert.equal((await bob.waitForEvent('data', { text: 'to bob' })).from, 'alice');
    await bob.call('publishText', 'to alice, lossy', { reliable: false, topic: 'qv-room' });
    assert.equal((await alice.waitForEvent('data', { text: 'to alice, lossy' })).from, 'bob');
    const sent = await fixture.server.roomService('SendData', {
      room, data: Buffer.from('from the server').toString('base64'), kind: 'RELIABLE',
    });
    assert.equal(sent.status, 200, JSON.stringify(sent.body));
    assert.equal((await bob.waitForEvent('data', { text: 'from the server' })).from, null);

    const trackSid = await alice.call('publishVideo');
    await bob.waitForEvent('trackSubscribed', { trackSid, identity: 'alice' });

    await bob.call('disconnect');
    await alice.waitForEvent('participantDisconnected', { identity: 'bob' });
  });

  test('one who may not subscribe still gets data, on its own publisher channels', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const recorder = await fixture.join(room, 'recorder', { token: { grant: { canSubscribe: false } } });
    await alice.waitForEvent('participantConnected', { identity: 'recorder' });
    await alice.call('publishText', 'to the recorder', { reliable: true });
    assert.equal((await recorder.waitForEvent('data', { text: 'to the recorder' })).from, 'alice');
  });
});
