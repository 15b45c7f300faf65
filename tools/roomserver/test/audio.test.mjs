// Audio from one livekit-client peer heard by another, and the speaker it makes.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { roomFixture } from './harness/roomFixture.mjs';

const fixture = roomFixture();

// Updates come on change only: no two in a row say the same.
function assertChangesOnly(values, what) {
  for (let i = 1; i < values.length; i += 1) {
    assert.notDeepEqual(values[i], values[i - 1], `${what} repeated: ${JSON.stringify(values)}`);
  }
}

describe('audio forwarding', { timeout: 120000 }, () => {
  const cases = [
    ['Opus with RED', { red: true }, 'audio/red'],
    ['plain Opus', { red: false }, 'audio/opus'],
  ];
  for (const [label, options, codec] of cases) {
    test(`${label}: the microphone is heard by a subscriber, and its publisher is the active speaker`, async () => {
      const room = fixture.newRoom();
      const alice = await fixture.join(room, 'alice');
      const bob = await fixture.join(room, 'bob');
      const trackSid = await alice.call('publishMicrophone', options);
      const subscribed = await bob.waitForEvent('trackSubscribed', { trackSid });
      assert.equal(subscribed.kind, 'audio');

      // The publisher sends with the first codec of the server's answer; the subscriber gets it offered.
      assert.equal((await alice.call('negotiatedCodecs', trackSid))[0], codec);
      assert.ok((await bob.call('negotiatedCodecs', trackSid)).includes(codec));
      const first = await bob.inboundWhen(trackSid, (s) => s.packetsReceived > 0 && s.totalAudioEnergy > 0);
      const later = await bob.inboundWhen(trackSid, (s) => s.packetsReceived > first.packetsReceived + 20);
      assert.ok(later.bytesReceived > first.bytesReceived);
      assert.ok(later.totalAudioEnergy > first.totalAudioEnergy, 'what arrives decodes to sound');
      // The publisher's bandwidth probes are not forwarded; their numbers must not look lost.
      assert.equal(later.packetsLost, 0, 'nothing is lost on loopback');

      // The beep makes alice the speaker, for everyone, and for a newcomer too; bob says nothing.
      for (const peer of [alice, bob]) await peer.waitForEvent('activeSpeakers', { identities: ['alice'] });
      const carol = await fixture.join(room, 'carol');
      await carol.waitForEvent('activeSpeakers', { identities: ['alice'] });
      // Muted, she falls silent and stops being the speaker.
      await alice.call('setTracksMuted', true);
      await bob.waitForEvent('activeSpeakers', { identities: [] });
      assertChangesOnly((await bob.events('activeSpeakers')).map((e) => e.identities), 'speakers');

      // Nothing is lost on loopback: both connections are excellent. The room raises a remote
      // participant's quality as an event only once it is connected, and the server's first report
      // may come before (a slow page): the quality is read off the participants.
      for (const identity of ['alice', 'bob']) {
        await bob.callUntil('connectionQualityOf', [identity], (quality) => quality === 'excellent');
      }
      for (const identity of ['alice', 'bob']) {
        const qualities = (await bob.events('connectionQuality')).filter((e) => e.identity === identity).map((e) => e.quality);
        assertChangesOnly(qualities, `${identity}'s quality`);
      }
    });
  }
});
