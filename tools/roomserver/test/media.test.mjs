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

describe('codecs and keyframes', { timeout: 120000 }, () => {
  test('an H.264 camera is answered with H.264 and decoded by a subscriber', async (t) => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob');
    const canH264 = await alice.page.evaluate(() => RTCRtpSender.getCapabilities('video').codecs.some((c) => /h264/i.test(c.mimeType))
      && RTCRtpReceiver.getCapabilities('video').codecs.some((c) => /h264/i.test(c.mimeType)));
    if (!canH264) {
      t.skip('this Chromium has no H.264 encoder or decoder');
      return;
    }
    const trackSid = await alice.call('publishCamera', { videoCodec: 'h264', simulcast: false });
    assert.equal((await alice.call('negotiatedCodecs', trackSid))[0], 'video/h264');
    const subscribed = await bob.waitForEvent('trackSubscribed', { trackSid });
    assert.match(subscribed.mimeType, /^video\/h264$/i);
    const stats = await bob.inboundWhen(trackSid, (s) => s.framesDecoded >= 10);
    assert.match(stats.mimeType, /^video\/h264$/i);
    assert.equal(stats.frameWidth, 640);
  });

  test('a keyframe request from a subscriber reaches the publisher, and decoding goes on', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob');
    const trackSid = await alice.call('publishCamera', { videoCodec: 'vp8', simulcast: false });
    await bob.waitForEvent('trackSubscribed', { trackSid });
    const before = await bob.inboundWhen(trackSid, (s) => s.framesDecoded >= 10);
    assert.equal(await bob.call('requestKeyframe', trackSid), 'sent');
    const after = await bob.inboundWhen(trackSid, (s) => s.keyFramesDecoded > before.keyFramesDecoded);
    await bob.inboundWhen(trackSid, (s) => s.framesDecoded > after.framesDecoded + 10);
  });
});

describe('simulcast', { timeout: 150000 }, () => {
  test('a 720p simulcast subscriber gets the top layer after ramp-up, the low one when it asks, the one its size needs, and the top one again', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob');
    const trackSid = await alice.call('publishCamera', { width: 1280, height: 720, videoCodec: 'vp8', simulcast: true });
    // The server's bandwidth feedback lets the publisher use all its layers at once; left to
    // itself, Chrome starts at 1 Mbps and gains 8 % a second.
    const outbound = await alice.callUntil('outboundStats', [trackSid], (s) => s.maxBitrate > 0 && s.availableOutgoingBitrate >= s.maxBitrate, 6000);
    assert.deepEqual(Object.keys(outbound.layers).sort(), ['f', 'h', 'q']);
    await bob.waitForEvent('trackSubscribed', { trackSid });
    // The subscriber gets the top layer (the encoder may still scale it down on a busy machine,
    // never to the middle size).
    const top = await bob.inboundWhen(trackSid, (s) => s.frameWidth > 640, 60000);

    await bob.call('setVideoQuality', trackSid, 'LOW');
    const low = await bob.inboundWhen(trackSid, (s) => s.frameWidth > 0 && s.frameWidth <= 320 && s.framesDecoded > top.framesDecoded);
    await bob.inboundWhen(trackSid, (s) => s.framesDecoded > low.framesDecoded + 10);

    await bob.call('setVideoDimensions', trackSid, 600, 300);
    await bob.inboundWhen(trackSid, (s) => s.frameWidth > 320 && s.frameWidth <= 640);

    await bob.call('setVideoQuality', trackSid, 'HIGH');
    await bob.inboundWhen(trackSid, (s) => s.frameWidth > 640);
  });

  test('two simulcast tracks of one publisher each reach the subscriber as themselves', async () => {
    const room = fixture.newRoom();
    const alice = await fixture.join(room, 'alice');
    const bob = await fixture.join(room, 'bob');
    // Both send rids q and h, negotiated together: only the MID tells their streams apart.
    const [camera, second] = await Promise.all([
      alice.call('publishCamera', { width: 1280, height: 720, simulcast: true }),
      alice.call('publishCamera', { width: 480, height: 270, simulcast: true, source: 'screen_share', name: 'second' }),
    ]);
    await bob.waitForEvent('trackSubscribed', { trackSid: camera });
    await bob.waitForEvent('trackSubscribed', { trackSid: second });
    await bob.call('setVideoQuality', camera, 'LOW');
    await bob.inboundWhen(camera, (s) => s.frameWidth > 0 && s.frameWidth <= 320 && s.framesDecoded >= 10, 60000);
    await bob.inboundWhen(second, (s) => s.frameWidth > 320 && s.frameWidth <= 480 && s.framesDecoded >= 10, 60000);
  });
});
