// A video track published by one livekit-client peer and decoded by the others.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { roomFixture } from './harness/roomFixture.mjs';

const fixture = roomFixture();
// Waits until the subscriber's video element has presented `minFrames` frames of the track.
function waitForDecodedFrames(peer, trackSid, minFrames = 10) {
  return peer.waitUntil(([sid, min]) => {
    const frames = window.peer.decodedFrames[sid];
    return frames && frames.count >= min ? { ...frames } : null;
  }, [trackSid, minFrames]);
}

describe('video forwarding', { timeout: 180000 }, () => {
  test('a published video is decoded by a subscriber and by a late joiner, and withdrawn on unpublish', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob');
    const trackSid = await alice.call('publishVideo');
    assert.match(trackSid, /^TR_/);

    const subscribed = await bob.waitForEvent('trackSubscribed', { trackSid });
    assert.equal(subscribed.identity, 'alice');
    assert.equal(subscribed.kind, 'video');
    assert.match(subscribed.mimeType, /^video\/vp8$/i);
    const seenByBob = await waitForDecodedFrames(bob, trackSid);
    assert.equal(seenByBob.width, 320);

    const carol = await fixture.join(room, 'carol');
    await carol.waitForEvent('trackSubscribed', { trackSid, identity: 'alice' });
    await waitForDecodedFrames(carol, trackSid);

    await alice.call('unpublishAll');
    await bob.waitForEvent('trackUnsubscribed', { trackSid });
    await carol.waitForEvent('trackUnsubscribed', { trackSid });
  });

  test('mute reaches the subscribers; revoking canPublish withdraws the track', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob');
    const trackSid = await alice.call('publishVideo');
    await bob.waitForEvent('trackSubscribed', { trackSid });

    await alice.call('setTracksMuted', true);
    await bob.waitForEvent('trackMuted', { identity: 'alice', trackSid });
    await alice.call('setTracksMuted', false);
    await bob.waitForEvent('trackUnmuted', { identity: 'alice', trackSid });

    const revoked = await fixture.server.roomService('UpdateParticipant', {
      room, identity: 'alice', permission: { canSubscribe: true, canPublish: false, canPublishData: true },
    });
    assert.equal(revoked.status, 200, JSON.stringify(revoked.body));
    await bob.waitForEvent('trackUnsubscribed', { identity: 'alice', trackSid });
    await alice.waitForEvent('localTrackUnpublished', { trackSid });
  });
});
