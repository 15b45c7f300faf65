// One room server and one browser per test file; the peers a test opens are closed after it.
import assert from 'node:assert/strict';
import { after, afterEach, before } from 'node:test';
import { PeerBrowser } from './Browser.mjs';
import { RoomServerProcess } from './RoomServerProcess.mjs';

export function roomFixture() {
  const fixture = {
    server: null,
    browser: null,
    peers: [],
    rooms: 0,

    // A room name no other test of the file uses.
    newRoom() {
      fixture.rooms += 1;
      return `room-${fixture.rooms}`;
    },

    async openPeer(label) {
      const peer = await fixture.browser.openPeer(label);
      fixture.peers.push(peer);
      return peer;
    },

    // A connected peer; `token` is passed to the join token, `connect` to Room.connect.
    async join(room, identity, { token, connect } = {}) {
      const peer = await fixture.openPeer(identity);
      peer.joined = await peer.connect(fixture.server.url, fixture.server.joinToken(room, identity, token), connect);
      return peer;
    },
  };

  before(async () => {
    fixture.server = await RoomServerProcess.start();
    fixture.browser = await PeerBrowser.launch();
  });
  afterEach(async () => {
    await Promise.all(fixture.peers.splice(0).map((peer) => peer.close()));
  });
  after(async () => {
    await fixture.browser?.close();
    if (fixture.server) {
      const exit = await fixture.server.stop();
      assert.equal(exit, 0, `the room server should stop cleanly on SIGTERM; stderr: ${fixture.server.stderr}`);
      assert.doesNotMatch(fixture.server.stderr, /uncaught/);
    }
  });
  return fixture;
}
