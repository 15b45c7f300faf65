// Tokens, settings and the candidate filter, without a server.
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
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

// A token signed with `keys` whose parts are spelt as given: `encode` turns each part's JSON text
// into its first two parts, `spellSignature` the signature's base64url.
function craft(header, payload, { encode = (text) => Buffer.from(text).toString('base64url'), spellSignature = (text) => text } = {}) {
  const signingInput = `${encode(JSON.stringify(header))}.${encode(JSON.stringify(payload))}`;
  const signature = createHmac('sha256', keys.apiSecret).update(signingInput).digest('base64url');
  return `${signingInput}.${spellSignature(signature)}`;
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
  // Signed with the right secret, yet not a token this server issues.
  const header = { alg: 'HS256', typ: 'JWT' };
  const seconds = now / 1000;
  const claims = (extra) => ({ sub: 'alice', iss: keys.apiKey, nbf: seconds - 60, exp: seconds + 600, ...extra });
  const padded = (text) => text + '='.repeat((4 - (text.length % 4)) % 4);
  const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
  // The 32-byte signature's last character carries two unused bits: another spelling, same bytes.
  const strayBits = (text) => `${text.slice(0, -1)}${ALPHABET[ALPHABET.indexOf(text.at(-1)) ^ 1]}`;
  refusals.push(
    ['no exp', craft(header, { sub: 'alice', iss: keys.apiKey }), /no exp/],
    ['exp as text', craft(header, claims({ exp: String(seconds + 600) })), /exp is not a time/],
    ['exp too far ahead', craft(header, claims({ exp: 1e308 })), /exp is not a time/],
    ['exp before 1970', craft(header, claims({ exp: -1 })), /exp is not a time/],
    ['nbf as text', craft(header, claims({ nbf: String(seconds + 3600) })), /nbf is not a time/],
    ['nbf as null', craft(header, claims({ nbf: null })), /nbf is not a time/],
    ['iat as an object', craft(header, claims({ iat: {} })), /iat is not a time/],
    ['iat too far ahead', craft(header, claims({ iat: 1e20 })), /iat is not a time/],
    ['signature with a trailing =', craft(header, claims(), { spellSignature: (text) => `${text}=` }), /malformed/],
    ['signature in base64 with its padding', craft(header, claims(), { spellSignature: (text) => padded(text) }), /malformed/],
    ['signature with stray bits', craft(header, claims(), { spellSignature: strayBits }), /malformed/],
    ['signature with a character outside base64url', craft(header, claims(), { spellSignature: (text) => `${text.slice(0, 10)}*${text.slice(11)}` }), /malformed/],
    // 22 bytes of JSON, which base64 pads with "==".
    ['padded header', craft({ alg: 'HS256', x: 10 }, claims(), { encode: (text) => padded(Buffer.from(text).toString('base64url')) }), /malformed/],
    ['claims in base64 instead of base64url', craft(header, claims({ name: '??>' }), { encode: (text) => Buffer.from(text).toString('base64') }), /malformed/],
    ['claims with a space inside', craft(header, claims(), { encode: (text) => { const b = Buffer.from(text).toString('base64url'); return `${b.slice(0, 4)} ${b.slice(4)}`; } }), /malformed/],
  );
  test('a crafted token that follows the rules verifies', () => {
    assert.equal(verifyToken(craft(header, claims({ iat: seconds, exp: seconds + 0.5 })), { ...keys, now }).sub, 'alice');
  });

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
