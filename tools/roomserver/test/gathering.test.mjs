// A PeerConnection's first offer or answer waits for its ICE gathering. On loopback its host
// candidates are all there is to gather, so neither may wait on the name resolver, which now and
// then takes seconds to answer (or never does).
import assert from 'node:assert/strict';
import { promises as dns } from 'node:dns';
import { describe, test } from 'node:test';
import { RTCPeerConnection } from 'werift';
import { PeerTransport } from '../src/PeerTransport.mjs';

// A resolver that answers nothing until released: `asked` lists the names looked up, `firstAsked`
// settles with the first.
function holdNameLookups() {
  const lookup = dns.lookup;
  const asked = [];
  const held = [];
  let notice;
  const firstAsked = new Promise((resolve) => {
    notice = resolve;
  });
  dns.lookup = (host) => {
    asked.push(host);
    notice(host);
    return new Promise((resolve, reject) => held.push(reject));
  };
  const release = () => {
    dns.lookup = lookup;
    for (const reject of held) reject(Object.assign(new Error('getaddrinfo ENOTFOUND'), { code: 'ENOTFOUND' }));
  };
  return { asked, firstAsked, release };
}

describe('a first description with the name resolver silent', () => {
  const cases = [
    ['the subscriber side offers', async (transport) => {
      transport.pc.createDataChannel('_reliable');
      return transport.offer();
    }],
    ['the publisher side answers', async (transport) => {
      // A client's offer as it comes; its own gathering has not begun.
      const client = new RTCPeerConnection();
      try {
        client.createDataChannel('_reliable');
        client.addTransceiver('video', { direction: 'sendonly' });
        const offer = await client.createOffer();
        return await transport.answer(offer.sdp);
      } finally {
        await client.close();
      }
    }],
  ];
  for (const [label, describeSession] of cases) {
    test(`${label} without looking up a name`, async () => {
      const lookups = holdNameLookups();
      const transport = new PeerTransport({ onCandidate: () => {} });
      const described = describeSession(transport);
      try {
        const first = await Promise.race([
          described.then((sdp) => (sdp.includes('a=candidate:') ? 'description' : 'no candidates')),
          lookups.firstAsked.then((host) => `a lookup of ${host}`),
        ]);
        assert.equal(first, 'description');
        assert.deepEqual(lookups.asked, []);
      } finally {
        // werift would go on connecting a PeerConnection closed while its description was pending.
        lookups.release();
        await described.catch(() => {});
        await transport.close();
      }
    });
  }
});
