// Tokens, settings and the candidate filter, without a server.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { signToken, verifyToken, videoGrant } from '../src/AccessToken.mjs';
import { DEV_API_KEY, readSettings } from '../src/Settings.mjs';
import { isLoopbackCandidate } from '../src/PeerTransport.mjs';

const keys = { apiKey: 'k1', apiSecret: 's1-long-enough-for-hmac' };
const now = Date.UTC(2030, 0, 1);

function tamper(token, edit) {
  const [header, payload, signature] = token.split('.');
  const parts = { header: JSON.parse(Buffer.from(header, 'base64url')), payload: JSON.parse(Buffer.from(payload, 'base64url')) };
  edit(parts);
  const encode = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
  return `${encode(parts.header)}.${encode(parts.payload)}.${signature}`;
}

describe('access tokens', () => {
  test('a signed token verifies to its claims and grant', () => {
    const token = signToken({ sub: 'alice', name: '小明', video: { room: 'r', roomJoin: true, canPublish: false } }, { ...keys, now });
    const claims = verifyToken(token, { ...keys, now: now + 60000 });
    assert.equal(claims.sub, 'alice');
    assert.equal(claims.name, '小明');
    const grant = videoGrant(claims);
    assert.equal(grant.room, 'r');
    assert.equal(grant.roomJoin, true);
    assert.equal(grant.canPublish, false);
    assert.equal(grant.canSubscribe, true, 'LiveKit defaults apply where the token is silent');
    assert.equal(grant.roomAdmin, false);
  });

  const good = signToken({ sub: 'alice', video: { room: 'r', roomJoin: true } }, { ...keys, now, ttlSeconds: 600 });
  const refusals = [
    ['empty', '', /no access token/],
    ['not three parts', 'a.b', /malformed/],
    ['unparsable payload', `${good.split('.')[0]}.%%%.${good.split('.')[2]}`, /malformed/],
    ['signed with another secret', signToken({ sub: 'alice' }, { apiKey: 'k1', apiSecret: 'other', now }), /signature/],
    ['another API key', signToken({ sub: 'alice' }, { apiKey: 'k2', apiSecret: keys.apiSecret, now }), /API key/],
    ['algorithm none', tamper(good, (p) => { p.header.alg = 'none'; }), /algorithm/],
    ['claims changed after signing', tamper(good, (p) => { p.payload.sub = 'mallory'; }), /signature/],
    ['expired', signToken({ sub: 'alice' }, { ...keys, now: now - 3600_000, ttlSeconds: 60 }), /expired/],
    ['not yet valid', signToken({ sub: 'alice' }, { ...keys, now: now + 3600_000 }), /not yet valid/],
  ];
  for (const [label, token, message] of refusals) {
    test(`refused: ${label}`, () => {
      assert.throws(() => verifyToken(token, { ...keys, now }), message);
    });
  }
});

describe('settings', () => {
  test('defaults are the loopback development ones', () => {
    const settings = readSettings([], {});
    assert.equal(settings.host, '127.0.0.1');
    assert.equal(settings.port, 7880);
    assert.equal(settings.apiKey, DEV_API_KEY);
    assert.equal(settings.enableTestApi, false);
  });

  test('flags win over the environment, which wins over the defaults', () => {
    const env = { QUORVANE_ROOMSERVER_PORT: '9000', QUORVANE_ROOMSERVER_API_KEY: 'env-key', QUORVANE_ROOMSERVER_API_SECRET: 'env-secret' };
    const fromEnv = readSettings([], env);
    assert.deepEqual([fromEnv.port, fromEnv.apiKey, fromEnv.apiSecret], [9000, 'env-key', 'env-secret']);
    const fromFlags = readSettings(['--port=0', '--api-key', 'flag-key', '--enable-test-api', '--resume-window-ms', '500'], env);
    assert.deepEqual([fromFlags.port, fromFlags.apiKey, fromFlags.apiSecret, fromFlags.enableTestApi, fromFlags.resumeWindowMs],
      [0, 'flag-key', 'env-secret', true, 500]);
    assert.equal(readSettings([], { QUORVANE_ROOMSERVER_STOP_ON_STDIN_CLOSE: '1' }).stopOnStdinClose, true);
    assert.equal(readSettings([], {}).publisherPrimary, false);
    assert.equal(readSettings([], { QUORVANE_ROOMSERVER_PUBLISHER_PRIMARY: '1' }).publisherPrimary, true);
    assert.equal(readSettings(['--publisher-primary'], {}).publisherPrimary, true);
  });

  const bad = [
    [['--port', 'eighty'], /whole number/],
    [['--port', '70000'], /between/],
    [['--port'], /needs a value/],
    [['--api-secret='], /must not be empty/],
    [['--verbose'], /unknown argument/],
  ];
  for (const [argv, message] of bad) {
    test(`refused: ${argv.join(' ')}`, () => assert.throws(() => readSettings(argv, {}), message));
  }
});

test('only loopback ICE candidates are used', () => {
  const cases = [
    ['candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host', true],
    ['candidate:2 1 udp 1686052607 127.0.0.1 61000 typ prflx raddr 0.0.0.0 rport 0', true],
    ['candidate:3 1 udp 2122260223 192.168.1.20 50000 typ host', false],
    ['candidate:4 1 udp 2122260223 abc.local 50000 typ host', false],
    ['candidate:5 1 udp 2122260223 ::1 50000 typ host', false],
    ['', false],
    [undefined, false],
  ];
  for (const [candidate, expected] of cases) assert.equal(isLoopbackCandidate(candidate), expected, String(candidate));
});
