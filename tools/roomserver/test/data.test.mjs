// Data packets and text streams between livekit-client peers, and data sent by the server.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { roomFixture } from './harness/roomFixture.mjs';

const fixture = roomFixture();

async function threePeers() {
  const room = fixture.newRoom();
  const connect = { textTopics: ['notes'] };
  const alice = await fixture.join(room, 'alice', { connect });
  const bob = await fixture.join(room, 'bob', { connect });
  const carol = await fixture.join(room, 'carol', { connect });
  await alice.waitForEvent('participantConnected', { identity: 'carol' });
  return { room, alice, bob, carol };
}

describe('data relay', { timeout: 150000 }, () => {
  test('data on a topic reaches everyone else, or only the named identity, with the sender', async () => {
    const { alice, bob, carol } = await threePeers();
    const cases = [
      { text: 'to all, reliable', options: { reliable: true, topic: 'qv-room' }, receivers: [bob, carol], reliable: true },
      { text: 'to all, lossy', options: { reliable: false, topic: 'classroom' }, receivers: [bob, carol], reliable: false },
      { text: 'to bob only', options: { reliable: true, topic: 'qv-room', destinationIdentities: ['bob'] }, receivers: [bob], reliable: true },
    ];
    for (const { text, options, receivers, reliable } of cases) {
      await alice.call('publishText', text, options);
      for (const receiver of receivers) {
        const event = await receiver.waitForEvent('data', { text });
        assert.equal(event.from, 'alice', text);
        assert.equal(event.topic, options.topic, text);
        assert.equal(event.reliable, reliable, text);
      }
    }
    // carol's stream from alice is ordered: once a later message is in, the one to bob alone
    // would have been too.
    await alice.call('publishText', 'last to all', { reliable: true, topic: 'qv-room' });
    await carol.waitForEvent('data', { text: 'last to all' });
    assert.ok(!(await carol.events('data')).some((e) => e.text === 'to bob only'));
    assert.deepEqual(await alice.events('data'), [], 'a sender does not hear itself');
  });

  test('reliable packets keep their order and none is dropped as a duplicate', async () => {
    const { alice, bob } = await threePeers();
    const texts = Array.from({ length: 30 }, (_, i) => `n${i}`);
    for (const text of texts) await alice.call('publishText', text, { reliable: true, topic: 'seq' });
    await bob.waitForEvent('data', { text: 'n29' });
    assert.deepEqual((await bob.events('data')).map((e) => e.text), texts);
  });

  test('a text stream to one identity arrives whole, from its sender', async () => {
    const { alice, bob, carol } = await threePeers();
    const parts = ['第一段，', 'second part, ', 'x'.repeat(20000), ' end'];
    const streamId = await alice.call('streamText', parts, { topic: 'notes', destinationIdentities: ['carol'] });
    const received = await carol.waitForEvent('textStream', { streamId });
    assert.equal(received.text, parts.join(''));
    assert.equal(received.from, 'alice');
    assert.equal(received.topic, 'notes');
    await alice.call('publishText', 'after the stream', { reliable: true, destinationIdentities: ['bob'] });
    await bob.waitForEvent('data', { text: 'after the stream' });
    assert.deepEqual(await bob.events('textStream'), []);
  });

  test('SendData from the room service reaches participants with no sender', async () => {
    const { room, bob, carol } = await threePeers();
    const toAll = await fixture.server.roomService('SendData', {
      room, data: Buffer.from('class ended').toString('base64'), kind: 'RELIABLE', topic: 'classroom',
    });
    assert.equal(toAll.status, 200, JSON.stringify(toAll.body));
    for (const peer of [bob, carol]) {
      const event = await peer.waitForEvent('data', { text: 'class ended' });
      assert.equal(event.from, null);
      assert.equal(event.topic, 'classroom');
    }
    const toOne = await fixture.server.roomService('SendData', {
      room, data: Buffer.from('only carol').toString('base64'), kind: 'RELIABLE', destinationIdentities: ['carol'],
    });
    assert.equal(toOne.status, 200);
    await carol.waitForEvent('data', { text: 'only carol' });
    await fixture.server.roomService('SendData', { room, data: Buffer.from('everyone again').toString('base64') });
    await bob.waitForEvent('data', { text: 'everyone again' });
    assert.ok(!(await bob.events('data')).some((e) => e.text === 'only carol'));
  });
});
