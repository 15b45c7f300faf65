// Layer choice, keyframe detection, the per-subscriber rewriting, keyframe requests after losses,
// NACK parsing, codec answers and speakers, without a server.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { ConnectionQuality, TrackInfo, TrackType, VideoQuality } from '@livekit/protocol';
import { Event, GenericNack, RTCRtpCodecParameters, RtcpPacketConverter, RtcpRrPacket, RtcpTransportLayerFeedback, RtpHeader, RtpPacket } from 'werift';
import { answerCodecs, sendCodecFor } from '../src/Codecs.mjs';
import { LossMeter, qualityFromLoss } from '../src/ConnectionQuality.mjs';
import { KeyframeThrottle } from '../src/KeyframeThrottle.mjs';
import { chooseLayer, qualityOfRid } from '../src/LayerChoice.mjs';
import { LossWatch } from '../src/LossWatch.mjs';
import { PublishedTrack } from '../src/PublishedTrack.mjs';
import { MAX_REQUESTS, NackRequester, RETRY_INTERVAL_MS } from '../src/NackRequester.mjs';
import '../src/PeerTransport.mjs'; // bounds werift's NACK parsing
import { parseVp8Descriptor, readVp8Picture, startsKeyframe } from '../src/RtpPayload.mjs';
import { SpeakerDetector, speakerChanges } from '../src/SpeakerDetector.mjs';
import { TrackForwarder } from '../src/TrackForwarder.mjs';

const { LOW, MEDIUM, HIGH, OFF } = VideoQuality;

describe('layer choice', () => {
  const q = { key: 'q', quality: LOW, width: 320, height: 180 };
  const h = { key: 'h', quality: MEDIUM, width: 640, height: 360 };
  const f = { key: 'f', quality: HIGH, width: 1280, height: 720 };
  const cases = [
    ['no settings: the best layer', [q, h, f], {}, 'f'],
    ['only what arrives counts', [q, h], {}, 'h'],
    ['LOW', [q, h, f], { quality: LOW }, 'q'],
    ['MEDIUM', [f, q, h], { quality: MEDIUM }, 'h'],
    ['MEDIUM while only the top arrives: the nearest', [f], { quality: MEDIUM }, 'f'],
    ['a size picks the smallest layer covering it', [q, h, f], { width: 600, height: 300 }, 'h'],
    ['a size exactly that of a layer', [q, h, f], { width: 320, height: 180 }, 'q'],
    ['a size above every layer: the biggest', [q, h, f], { width: 1920, height: 1080 }, 'f'],
    ['a size wins over the quality field', [q, h, f], { quality: LOW, width: 1280, height: 720 }, 'f'],
    ['a size with layers of unknown size falls back to quality', [{ ...q, width: 0, height: 0 }, { ...f, width: 0, height: 0 }], { width: 100, height: 100 }, 'f'],
    ['disabled', [q, h, f], { disabled: true }, null],
    ['quality OFF', [q, h, f], { quality: OFF }, null],
    ['nothing arrives', [], {}, null],
  ];
  for (const [label, layers, settings, expected] of cases) {
    test(label, () => assert.equal(chooseLayer(layers, settings), expected));
  }

  test('rids map to qualities by the announced layers, else by the usual names', () => {
    assert.equal(qualityOfRid('q'), LOW);
    assert.equal(qualityOfRid('h'), MEDIUM);
    assert.equal(qualityOfRid('f'), HIGH);
    assert.equal(qualityOfRid(undefined), HIGH);
    assert.equal(qualityOfRid('lo', [{ rid: 'lo', quality: LOW }]), LOW);
  });
});

// A VP8 payload with a 15-bit picture id, TL0PICIDX and KEYIDX, then the frame tag byte.
function vp8(pictureId, tl0PicIdx, { keyframe = false, start = true } = {}) {
  return Buffer.from([
    0x80 | (start ? 0x10 : 0), 0xf0, 0x80 | (pictureId >> 8), pictureId & 0xff, tl0PicIdx, 0x20 | 3,
    keyframe ? 0x10 : 0x11, 0xaa,
  ]);
}

function packet(ssrc, sequenceNumber, timestamp, payload) {
  return new RtpPacket(new RtpHeader({ ssrc, sequenceNumber, timestamp, payloadType: 96, extension: true, extensions: [{ id: 1, payload: Buffer.from('0') }] }), payload);
}

describe('keyframes', () => {
  const cases = [
    ['VP8 keyframe start', 'video/VP8', vp8(1, 1, { keyframe: true }), true],
    ['VP8 delta frame', 'video/VP8', vp8(1, 1), false],
    ['VP8 keyframe continuation', 'video/VP8', vp8(1, 1, { keyframe: true, start: false }), false],
    ['VP8 without extensions', 'video/VP8', Buffer.from([0x10, 0x10, 0]), true],
    ['VP8 truncated', 'video/VP8', Buffer.from([0x90]), false],
    ['H.264 SPS', 'video/H264', Buffer.from([0x67, 0x42]), true],
    ['H.264 IDR', 'video/H264', Buffer.from([0x65, 0x88]), true],
    ['H.264 non-IDR slice', 'video/H264', Buffer.from([0x41, 0x9a]), false],
    ['H.264 STAP-A with SPS and PPS', 'video/H264', Buffer.from([0x78, 0, 2, 0x67, 0x42, 0, 1, 0x68]), true],
    ['H.264 STAP-A with a truncated size', 'video/H264', Buffer.from([0x78, 0, 9, 0x41]), false],
    ['H.264 FU-A starting an IDR', 'video/H264', Buffer.from([0x7c, 0x85, 0]), true],
    ['H.264 FU-A continuing an IDR', 'video/H264', Buffer.from([0x7c, 0x05, 0]), false],
    ['audio needs none', 'audio/opus', Buffer.from([1]), true],
  ];
  for (const [label, mimeType, payload, expected] of cases) {
    test(label, () => assert.equal(startsKeyframe(mimeType, payload), expected));
  }
});

describe('a subscriber\'s forwarded stream', () => {
  function forwarder(mimeType = 'video/VP8') {
    const sent = [];
    let now = 1000;
    const f = new TrackForwarder({ mimeType, clockRate: 90000, write: (p) => sent.push(p), now: () => now });
    return { f, sent, advance: (ms) => { now += ms; } };
  }
  const picture = (p) => readVp8Picture(p.payload, parseVp8Descriptor(p.payload));

  test('starts at a keyframe, without the publisher\'s header extensions', () => {
    const { f, sent } = forwarder();
    f.setTarget(1);
    assert.equal(f.forward(packet(1, 10, 900, vp8(5, 2))), false, 'a delta frame cannot start a stream');
    assert.equal(f.waitingForKeyframe, true);
    const original = packet(1, 11, 1800, vp8(6, 3, { keyframe: true }));
    assert.equal(f.forward(original), true);
    assert.equal(f.forward(packet(1, 12, 2700, vp8(7, 3))), true);
    assert.equal(f.waitingForKeyframe, false);
    assert.deepEqual(sent.map((p) => p.header.sequenceNumber), [11, 12]);
    assert.deepEqual(sent[0].header.extensions, []);
    assert.equal(original.header.extensions.length, 1, 'the publisher\'s packet is left alone');
  });

  test('a layer switch waits for the new layer\'s keyframe and continues every counter', () => {
    const { f, sent, advance } = forwarder();
    f.setTarget(1);
    f.forward(packet(1, 100, 5000, vp8(300, 40, { keyframe: true })));
    f.forward(packet(1, 101, 8000, vp8(301, 40)));
    f.forward(packet(1, 102, 8000, Buffer.alloc(0))); // padding: no picture numbers
    f.setTarget(2);
    assert.equal(f.forward(packet(2, 7000, 90000, vp8(20000, 200))), false, 'no switch on a delta frame');
    assert.equal(f.forward(packet(1, 103, 11000, vp8(302, 41))), true, 'the old layer flows meanwhile');
    f.forward(packet(1, 104, 11000, Buffer.alloc(0)));
    advance(33);
    assert.equal(f.forward(packet(2, 7001, 93000, vp8(20001, 201, { keyframe: true }))), true);
    assert.equal(f.forward(packet(1, 105, 14000, vp8(303, 41))), false, 'the old layer stops');
    assert.equal(f.forward(packet(2, 7000, 90000, vp8(20000, 200))), false, 'older than the switch');
    f.forward(packet(2, 7002, 96000, vp8(20002, 201)));

    const [, , , pictureBefore, last, first, next] = sent;
    assert.equal(first.header.sequenceNumber, last.header.sequenceNumber + 1);
    assert.equal(next.header.sequenceNumber, first.header.sequenceNumber + 1);
    assert.equal(first.header.timestamp, last.header.timestamp + 33 * 90);
    assert.equal(next.header.timestamp - first.header.timestamp, 3000);
    assert.deepEqual([picture(first).pictureId, picture(first).tl0PicIdx], [picture(pictureBefore).pictureId + 1, picture(pictureBefore).tl0PicIdx + 1]);
    assert.equal(picture(next).pictureId, picture(first).pictureId + 1);
    assert.equal(picture(first).keyIdx, (picture(pictureBefore).keyIdx + 1) % 32);
  });

  test('counters wrap around', () => {
    const { f, sent } = forwarder();
    f.setTarget(1);
    f.forward(packet(1, 65535, 4294967000, vp8(32767, 255, { keyframe: true })));
    f.setTarget(2);
    f.forward(packet(2, 500, 1000, vp8(10, 10, { keyframe: true })));
    assert.equal(sent[1].header.sequenceNumber, 0);
    assert.ok(sent[1].header.timestamp < 4294967296);
    assert.deepEqual([picture(sent[1]).pictureId, picture(sent[1]).tl0PicIdx], [0, 0]);
  });

  test('a stream starts only once the subscriber can receive it, at a keyframe after that', () => {
    const sent = [];
    let ready = false;
    const f = new TrackForwarder({ mimeType: 'video/VP8', clockRate: 90000, write: (p) => sent.push(p), canSend: () => ready });
    f.setTarget(1);
    assert.equal(f.forward(packet(1, 1, 0, vp8(1, 1, { keyframe: true }))), false);
    ready = true;
    assert.equal(f.forward(packet(1, 2, 3000, vp8(2, 1))), false, 'the keyframe went nowhere: wait for the next');
    assert.equal(f.waitingForKeyframe, true);
    assert.equal(f.forward(packet(1, 3, 6000, vp8(3, 2, { keyframe: true }))), true);
    assert.deepEqual(sent.map((p) => p.header.sequenceNumber), [3]);
  });

  test('no target, nothing forwarded; audio needs no keyframe', () => {
    const { f, sent } = forwarder('audio/opus');
    f.setTarget(1);
    assert.equal(f.forward(packet(1, 1, 960, Buffer.from([1]))), true);
    f.setTarget(null);
    assert.equal(f.forward(packet(1, 2, 1920, Buffer.from([1]))), false);
    assert.equal(sent.length, 1);
  });

  test('numbers skipped on purpose close up, whatever order the packets come in', () => {
    const cases = [
      // [label, steps: ['f', n] forwards n, ['s', n] skips n; the numbers the subscriber sees]
      ['two probes', [['f', 10], ['f', 11], ['s', 12], ['s', 13], ['f', 14], ['f', 15]], [10, 11, 12, 13]],
      ['a packet claiming a probe\'s number is a duplicate', [['f', 10], ['s', 11], ['f', 11], ['f', 12]], [10, 11]],
      ['a late packet before a probe keeps its place', [['f', 10], ['s', 12], ['f', 13], ['f', 11], ['f', 14]], [10, 12, 11, 13]],
      ['a probe before the stream began changes nothing', [['s', 9], ['f', 10], ['f', 11]], [10, 11]],
      ['across the wrap', [['f', 65534], ['s', 65535], ['s', 0], ['f', 1], ['f', 2]], [65534, 65535, 0]],
      ['far behind, folded into the offset', [['f', 10], ['s', 11], ['f', 12], ['f', 5000], ['f', 5001]], [10, 11, 4999, 5000]],
    ];
    for (const [label, steps, expected] of cases) {
      const { f, sent } = forwarder('audio/opus');
      f.setTarget(1);
      for (const [kind, seq] of steps) {
        const p = packet(1, seq, seq * 960, Buffer.from([1]));
        if (kind === 's') f.skip(p.header);
        else f.forward(p);
      }
      assert.deepEqual(sent.map((p) => p.header.sequenceNumber), expected, label);
    }
  });
});

describe('publisher answers', () => {
  const codec = (mimeType, parameters) => new RTCRtpCodecParameters({ mimeType, clockRate: mimeType.startsWith('audio') ? 48000 : 90000, parameters });
  const mimes = (codecs) => codecs.map((c) => `${c.mimeType.toLowerCase()}${c.parameters ? ` ${c.parameters}` : ''}`);
  const offeredVideo = [
    codec('video/VP8'),
    codec('video/H264', 'level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f'),
    codec('video/H264', 'level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42e01f'),
    codec('video/H264', 'level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f'),
    codec('video/H264', 'level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=640c1f'),
  ];
  const offeredAudio = [codec('audio/opus'), codec('audio/red', '111/111')];

  test('H.264 is kept only in forms every subscriber decodes, and first when asked for', () => {
    assert.deepEqual(mimes(answerCodecs(offeredVideo, { preferredMimeType: 'video/h264' })), [
      'video/h264 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f',
      'video/h264 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f',
      'video/vp8',
    ]);
    assert.equal(mimes(answerCodecs(offeredVideo))[0], 'video/vp8', 'the publisher\'s own order otherwise');
  });

  test('transport-wide congestion control is not answered; the other feedback is', () => {
    const offered = new RTCRtpCodecParameters({ mimeType: 'video/VP8', clockRate: 90000, rtcpFeedback: [{ type: 'transport-cc' }, { type: 'goog-remb' }, { type: 'nack', parameter: 'pli' }] });
    const [answered] = answerCodecs([offered]);
    assert.deepEqual(answered.rtcpFeedback, [{ type: 'goog-remb' }, { type: 'nack', parameter: 'pli' }]);
    assert.equal(answered.mimeType, 'video/VP8');
  });

  test('RED goes first unless the track disabled it', () => {
    assert.deepEqual(mimes(answerCodecs(offeredAudio)), ['audio/red 111/111', 'audio/opus']);
    assert.deepEqual(mimes(answerCodecs(offeredAudio, { preferRed: false })), ['audio/opus']);
  });

  test('a subscriber without RED gets Opus; one with it gets RED', () => {
    assert.equal(sendCodecFor('audio/red', [codec('audio/opus')]).mimeType, 'audio/opus');
    assert.equal(sendCodecFor('audio/red', offeredAudio).mimeType, 'audio/red');
    assert.equal(sendCodecFor('audio/opus', offeredAudio).mimeType, 'audio/opus');
    assert.equal(sendCodecFor('video/h264', [codec('video/VP8')]), null);
  });
});

describe('connection quality', () => {
  test('from the loss since the last sample, LOST without signalling', () => {
    const meter = new LossMeter();
    assert.equal(meter.sample('a', 100, 100), 0);
    assert.equal(meter.sample('a', 200, 195), 0.05, 'only the new interval counts');
    assert.equal(meter.sample('a', 200, 195), 0, 'nothing expected, nothing lost');
    const cases = [
      [0, {}, ConnectionQuality.EXCELLENT],
      [0.02, {}, ConnectionQuality.EXCELLENT],
      [0.05, {}, ConnectionQuality.GOOD],
      [0.2, {}, ConnectionQuality.POOR],
      [0, { connected: false }, ConnectionQuality.LOST],
    ];
    for (const [loss, options, expected] of cases) assert.equal(qualityFromLoss(loss, options), expected, `${loss} ${JSON.stringify(options)}`);
  });
});

describe('active speakers', () => {
  test('a loud participant speaks until the hold time passes, loudest first', () => {
    const detector = new SpeakerDetector({ speakingLevel: 50, holdMs: 1000 });
    detector.observe('PA_a', 127, 0); // silence
    assert.deepEqual(detector.speakers(0), []);
    detector.observe('PA_a', 20, 100);
    detector.observe('PA_b', 40, 120);
    const speaking = detector.speakers(200);
    assert.deepEqual(speaking.map((s) => s.sid), ['PA_a', 'PA_b']);
    assert.ok(speaking[0].level > speaking[1].level && speaking[0].level <= 1);
    detector.observe('PA_b', 10, 900);
    assert.deepEqual(detector.speakers(1500).map((s) => s.sid), ['PA_b']);
    detector.forget('PA_b');
    assert.deepEqual(detector.speakers(1500), []);
  });

  test('a listener is told what changed from what it heard', () => {
    const a = { sid: 'PA_a', level: 0.5 };
    const b = { sid: 'PA_b', level: 0.2 };
    const cases = [
      ['a newcomer hears everyone speaking', [], [a, b], [['PA_a', true], ['PA_b', true]]],
      ['nothing changed', ['PA_a', 'PA_b'], [b, a], null],
      ['one stopped', ['PA_a', 'PA_b'], [b], [['PA_b', true], ['PA_a', false]]],
      ['everyone stopped', ['PA_b'], [], [['PA_b', false]]],
      ['silence stays silence', [], [], null],
    ];
    for (const [label, heard, speaking, expected] of cases) {
      const changes = speakerChanges(new Set(heard), speaking);
      assert.deepEqual(changes && changes.map((c) => [c.sid, c.active]), expected, label);
    }
    assert.equal(speakerChanges(new Set(['PA_a']), [b]).find((c) => c.sid === 'PA_a').level, 0);
  });
});

describe('keyframe requests', () => {
  // A throttle on a clock of the test's own, with the timers it holds.
  function throttle() {
    const clock = { now: 0, timers: [] };
    const sent = [];
    const requests = new KeyframeThrottle({
      send: (ssrc) => sent.push([ssrc, clock.now]),
      intervalMs: 400,
      now: () => clock.now,
      schedule: (fn, ms) => {
        const timer = { at: clock.now + ms, fn };
        clock.timers.push(timer);
        return timer;
      },
      cancel: (timer) => { clock.timers = clock.timers.filter((t) => t !== timer); },
    });
    const advance = (to) => {
      clock.now = to;
      for (const timer of clock.timers.filter((t) => t.at <= to)) {
        clock.timers = clock.timers.filter((t) => t !== timer);
        timer.fn();
      }
    };
    return { requests, sent, advance, clock };
  }

  test('one request per stream per interval; one that comes sooner is held, not dropped', () => {
    const { requests, sent, advance } = throttle();
    requests.request(7);
    requests.request(9); // another stream has its own interval
    advance(100);
    requests.request(7);
    advance(250);
    requests.request(7); // served by the held one
    assert.deepEqual(sent, [[7, 0], [9, 0]]);
    advance(400);
    assert.deepEqual(sent, [[7, 0], [9, 0], [7, 400]]);
    advance(900);
    requests.request(7);
    assert.deepEqual(sent.at(-1), [7, 900], 'after a quiet interval a request goes at once');
  });

  test('a keyframe that begins to arrive answers the request held back', () => {
    const { requests, sent, advance, clock } = throttle();
    requests.request(7);
    advance(100);
    requests.request(7);
    requests.served(9); // another stream's keyframe
    advance(300);
    requests.served(7);
    assert.equal(clock.timers.length, 0);
    advance(1000);
    assert.deepEqual(sent, [[7, 0]], 'no second keyframe right after the one that came');
    requests.request(7);
    assert.deepEqual(sent.at(-1), [7, 1000]);
    advance(1100);
    requests.served(7); // nothing held
    requests.request(7);
    advance(1400);
    assert.deepEqual(sent.at(-1), [7, 1400], 'the interval still counts from the last request sent');
  });

  // A video track with subscribers that can receive, whose keyframe requests go through a throttle
  // on the test's clock.
  function publishedTrack(subscriberCount, { canSend = () => true } = {}) {
    const publisher = { sid: 'PA_p', isVisible: true, room: { audioLevel() {} }, sendBandwidthFeedback() {} };
    const track = new PublishedTrack(publisher, new TrackInfo({ sid: 'TR_v', type: TrackType.VIDEO, width: 640, height: 480 }));
    track.codec = { mimeType: 'video/VP8', clockRate: 90000 };
    track.receiver = {};
    const keyframes = throttle();
    track.keyframes.stop();
    track.keyframes = keyframes.requests;
    const forwarders = [];
    for (let i = 0; i < subscriberCount; ++i) {
      const forwarder = new TrackForwarder({ mimeType: 'video/VP8', clockRate: 90000, write() {}, canSend });
      forwarders.push(forwarder);
      track.subscribers.set(`PA_${i}`, { participant: { sid: `PA_${i}` }, forwarder });
    }
    const receive = (seq, payload) => track.receive({ rid: undefined }, packet(1, seq, seq * 3000, payload));
    return { track, forwarders, receive, ...keyframes };
  }

  test('a stream that starts with a keyframe starts its subscribers without asking for another', (t) => {
    const { track, forwarders, receive, sent } = publishedTrack(2);
    t.after(() => track.stop());
    receive(100, vp8(1, 1, { keyframe: true }));
    assert.deepEqual(forwarders.map((f) => f.waitingForKeyframe), [false, false]);
    assert.deepEqual(sent, [], 'the publisher is not asked for a keyframe it has just sent');

    const late = publishedTrack(1);
    t.after(() => late.track.stop());
    late.receive(100, vp8(1, 1)); // its keyframe lost on the way in
    assert.deepEqual(late.sent, [[1, 0]], 'one that starts without a keyframe is asked for one');
  });

  test('a new keyframe answers the subscribers\' requests held back; a resent piece of an old one does not', (t) => {
    const { track, receive, sent, advance } = publishedTrack(2);
    t.after(() => track.stop());
    receive(100, vp8(1, 1, { keyframe: true }));
    receive(102, vp8(3, 1));
    track.requestKeyframe(1); // one subscriber lost a picture
    advance(50);
    track.requestKeyframe(1); // and the other, a little later
    receive(101, vp8(2, 1, { keyframe: true })); // an old keyframe's packet, resent
    advance(400);
    assert.deepEqual(sent, [[1, 0], [1, 400]]);

    track.requestKeyframe(1);
    advance(500);
    receive(103, vp8(4, 2, { keyframe: true })); // the keyframe asked for at 400
    advance(1000);
    assert.deepEqual(sent, [[1, 0], [1, 400]], 'the keyframe that came served the request held back');
  });

  // A subscriber joining a stream already flowing: its PC as werift makes it, reduced to what
  // subscribing touches; `connect()` brings its transport up, `answer()` brings its answer in.
  function joiningSubscriber(track, sid) {
    const dtlsTransport = { state: 'new', onStateChange: new Event() };
    const transceiver = { sender: { dtlsTransport, onPictureLossIndication: new Event(), onGenericNack: new Event() } };
    const vp8Codec = new RTCRtpCodecParameters({ mimeType: 'video/VP8', clockRate: 90000 });
    const subscriber = { sid, subscriberTransport: { pc: { config: { codecs: { video: [vp8Codec] } }, addTransceiver: () => transceiver } } };
    track.subscribe(subscriber);
    return {
      connect() {
        dtlsTransport.state = 'connected';
        dtlsTransport.onStateChange.execute('connected');
      },
      answer: () => track.configureSender(subscriber),
    };
  }

  test('a joining subscriber is asked a keyframe for once it has answered and its transport is up', (t) => {
    for (const [label, steps] of [['transport last', ['answer', 'connect']], ['answer last', ['connect', 'answer']]]) {
      const { track, sent, receive } = publishedTrack(0);
      t.after(() => track.stop());
      receive(100, vp8(1, 1, { keyframe: true }));
      const joining = joiningSubscriber(track, 'PA_late');
      joining[steps[0]]();
      assert.deepEqual(sent, [], `${label}: nothing it could not receive yet`);
      joining[steps[1]]();
      assert.deepEqual(sent, [[1, 0]], `${label}: at once, not at the next layer check`);
    }
  });

  test('stopping drops what is held', () => {
    const { requests, sent, advance, clock } = throttle();
    requests.request(7);
    requests.request(7);
    requests.stop();
    advance(1000);
    assert.deepEqual(sent, [[7, 0]]);
    assert.equal(clock.timers.length, 0);
  });

  test('a packet the sender never had, asked for past the grace period, needs a keyframe', () => {
    let now = 0;
    const watch = new LossWatch({ graceMs: 250, now: () => now });
    const held = new Set([100, 101, 103]);
    const canResend = (seq) => held.has(seq);
    assert.equal(watch.onNack([101, 102], canResend, 110), false, 'first ask: the publisher may still resend it');
    now = 120;
    assert.equal(watch.onNack([102], canResend, 114), false);
    now = 260;
    held.add(102); // the publisher's retransmission came and was forwarded
    assert.equal(watch.onNack([102], canResend, 118), false, 'recovered');
    now = 300;
    assert.equal(watch.onNack([104], canResend, 120), false);
    now = 560;
    assert.equal(watch.onNack([104], canResend, 130), true, 'still missing after the grace period');
    now = 600;
    assert.equal(watch.onNack([104], canResend, 131), false, 'asked again only after another grace period');
    now = 860;
    assert.equal(watch.onNack([104], canResend, 140), true);
  });

  test('numbers that are no packet of the stream\'s recent past are ignored, across the wrap', () => {
    let now = 0;
    const watch = new LossWatch({ graceMs: 0, now: () => now });
    const never = () => false;
    const cases = [
      ['the newest sent cannot be missing', [5], 5, false],
      ['ahead of what was sent', [6], 5, false],
      ['far behind', [40000], 5, false],
      ['just before the wrap', [65534], 5, true],
    ];
    for (const [label, lost, newest, expected] of cases) {
      watch.onNack(lost, never, newest);
      now += 1;
      assert.equal(watch.onNack(lost, never, newest), expected, label);
    }
  });

  test('a NACK is read to its own end, not into the packets after it in a compound packet', () => {
    const nack = (mediaSourceSsrc, lost) => new RtcpTransportLayerFeedback({ feedback: new GenericNack({ senderSsrc: 1, mediaSourceSsrc, lost }) }).serialize();
    const report = new RtcpRrPacket({ ssrc: 5 }).serialize();
    // PID 65535 with the next packet's bit set: the next packet is 0, past the wrap.
    const acrossTheWrap = Buffer.from([0x81, 205, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0xff, 0xff, 0, 1]);
    const [first, rr, second] = RtcpPacketConverter.deSerialize(Buffer.concat([acrossTheWrap, report, nack(3, [40000])]));
    assert.deepEqual(first.feedback.lost, [65535, 0]);
    assert.equal(rr.ssrc, 5);
    assert.deepEqual(second.feedback.lost, [40000]);
  });

  // A requester on the test's clock; tick() stands in for its timer.
  function requester() {
    const clock = { now: 0, running: false };
    const sent = [];
    const nacks = new NackRequester({
      send: (ssrc, lost) => sent.push([ssrc, lost, clock.now]),
      now: () => clock.now,
      every: () => { clock.running = true; return 1; },
      stop: () => { clock.running = false; },
    });
    const runUntil = (to) => {
      for (; clock.now <= to; clock.now += 10) if (clock.running) nacks.tick();
    };
    return { nacks, sent, clock, runUntil };
  }

  test('a lost packet is asked for again each retry interval until it comes or the requests run out', () => {
    const { nacks, sent, clock, runUntil } = requester();
    for (const seq of [100, 101, 103, 104]) nacks.onPacket(1, seq);
    runUntil(RETRY_INTERVAL_MS * 2);
    assert.deepEqual(sent.map(([, lost, at]) => [lost, at]), [[[102], 0], [[102], 50], [[102], 100]]);
    nacks.onPacket(1, 102); // the retransmission
    runUntil(1000);
    assert.equal(sent.length, 3);
    assert.equal(clock.running, false, 'nothing left to ask for stops the timer');

    nacks.onPacket(1, 106);
    runUntil(clock.now + 2000);
    assert.equal(sent.length, 3 + MAX_REQUESTS, 'a packet that never comes is given up');
  });

  test('only the newest packet of a stream reads as new', () => {
    const { nacks } = requester();
    const cases = [
      ['the first', 1, 65534, true],
      ['the next', 1, 65535, true],
      ['after a loss, across the wrap', 1, 1, true],
      ['the lost one, resent', 1, 0, false],
      ['a repeat', 1, 1, false],
      ['another stream\'s first', 2, 7, true],
      ['far ahead: a restart', 1, 30000, true],
    ];
    for (const [label, ssrc, seq, expected] of cases) assert.equal(nacks.onPacket(ssrc, seq), expected, label);
  });

  test('each stream counts for itself, across the wrap, and a restart is no loss', () => {
    const { nacks, sent, runUntil } = requester();
    // Two simulcast streams interleaved, one wrapping with a loss on each side of it.
    for (const [ssrc, seq] of [[1, 65533], [2, 7000], [1, 65534], [2, 7001], [1, 0], [2, 7002], [1, 2]]) nacks.onPacket(ssrc, seq);
    nacks.onPacket(2, 30000); // a restarted stream: far ahead
    runUntil(0);
    assert.deepEqual(sent.map(([ssrc, lost]) => [ssrc, lost]), [[1, [65535, 1]]]);
    nacks.onPacket(2, 30002);
    nacks.onPacket(2, 29000); // far behind: no packet of the recent past, nothing to forget
    runUntil(10);
    assert.deepEqual(sent.at(-1).slice(0, 2), [2, [30001]]);
  });
});
