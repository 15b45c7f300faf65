// A client's data channels opening over a lossy link, into the server's own PeerConnection: the
// client may send on a channel before the DCEP ACK, so when the channel's OPEN is lost its first
// messages arrive ahead of it, and the next channel's OPEN between them.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { RTCPeerConnection } from 'werift';
import { PeerTransport } from '../src/PeerTransport.mjs';

const DATA_CHUNK = 0;
const DCEP = 50;
const DATA_CHANNEL_OPEN = 3;

const loopbackConfig = () => ({
  iceAdditionalHostAddresses: ['127.0.0.1'],
  iceInterfaceAddresses: { udp4: '127.0.0.1' },
  iceUseIpv6: false,
  iceServers: [],
});

// The label of the DCEP OPEN an SCTP packet carries (werift sends one chunk a packet), if any.
function openedLabel(packet) {
  const chunk = 12;
  const data = chunk + 16;
  if (packet.length < data + 12 || packet[chunk] !== DATA_CHUNK) return undefined;
  if (packet.readUInt32BE(chunk + 12) !== DCEP || packet[data] !== DATA_CHANNEL_OPEN) return undefined;
  const labelStart = data + 12;
  return packet.subarray(labelStart, labelStart + packet.readUInt16BE(data + 8)).toString('utf8');
}

// The first sending of the OPEN of `label` gets lost, and SCTP sends it again; tells whether it was.
function loseFirstOpen(pc, label) {
  const bridge = pc.sctpTransport.sctp.transport;
  const send = bridge.send;
  let lost = false;
  bridge.send = (packet) => {
    if (!lost && openedLabel(packet) === label) {
      lost = true;
      return Promise.resolve();
    }
    return send(packet);
  };
  return () => lost;
}

function opened(channel) {
  return new Promise((resolve) => {
    if (channel.readyState === 'open') resolve();
    else channel.stateChanged.subscribe((state) => state === 'open' && resolve());
  });
}

async function connect(client, server) {
  const clientCandidates = [];
  client.onIceCandidate.subscribe((candidate) => candidate && clientCandidates.push(candidate.toJSON()));
  await client.setLocalDescription(await client.createOffer());
  const answer = await server.answer(client.localDescription.sdp);
  await client.setRemoteDescription({ type: 'answer', sdp: answer });
  for (const candidate of clientCandidates) await server.addCandidate(candidate);
}

describe('data channels opened by the client under loss', () => {
  const cases = [
    ['one message', ['roll call']],
    ['several, the last in fragments', ['first', 'second', 'x'.repeat(2500)]],
  ];
  for (const [label, messages] of cases) {
    test(`${label} sent before the lost OPEN is resent reach the server's channel, in order`, async () => {
      const client = new RTCPeerConnection(loopbackConfig());
      const server = new PeerTransport({ onCandidate: (candidate) => client.addIceCandidate(candidate) });
      const received = [];
      server.pc.onDataChannel.subscribe((channel) => {
        if (channel.label === '_reliable') channel.onMessage.subscribe((message) => received.push(message.toString()));
      });
      try {
        const reliable = client.createDataChannel('_reliable');
        client.createDataChannel('_lossy', { ordered: false, maxRetransmits: 0 });
        const lost = loseFirstOpen(client, '_reliable');
        for (const message of messages) reliable.send(Buffer.from(message));
        await connect(client, server);
        // The server hands up what came with and after the OPEN before it sends the ACK.
        await opened(reliable);
        assert.ok(lost());
        assert.deepEqual(received, messages);
      } finally {
        await client.close();
        await server.close();
      }
    });
  }
});
