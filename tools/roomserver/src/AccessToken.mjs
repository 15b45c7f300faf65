// HS256 JSON Web Tokens in LiveKit's claim layout: `iss` is the API key, `sub` the identity, the
// `video` grant says what the bearer may do. Only HS256 is accepted, so a token cannot pick a
// weaker or asymmetric algorithm for itself.
import { createHmac, timingSafeEqual } from 'node:crypto';

const CLOCK_SKEW_SECONDS = 10;
// NumericDate claims are seconds since 1970; beyond the year 9999 a time is nonsense, not "never".
const LATEST_SECONDS = 253402300799;
const BASE64URL = /^[A-Za-z0-9_-]*$/;

function base64url(input) {
  return Buffer.from(input).toString('base64url');
}

function signature(signingInput, secret) {
  return createHmac('sha256', secret).update(signingInput).digest();
}

// The bytes of a part in canonical base64url (no padding, nothing outside the alphabet, no stray
// bits), or null. Buffer skips what it does not understand, which would let one token be spelt
// many ways.
function decodePart(part) {
  if (!BASE64URL.test(part)) return null;
  const bytes = Buffer.from(part, 'base64url');
  return bytes.toString('base64url') === part ? bytes : null;
}

function decodeJsonPart(part) {
  const bytes = decodePart(part);
  if (!bytes) return null;
  try {
    const value = JSON.parse(bytes.toString('utf8'));
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

export class TokenError extends Error {}

// A NumericDate claim as seconds, or undefined when absent; anything else refuses the token.
function timeClaim(claims, name) {
  const value = claims[name];
  if (value === undefined) return undefined;
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0 || value > LATEST_SECONDS) {
    throw new TokenError(`malformed token: ${name} is not a time`);
  }
  return value;
}

// `claims` are LiveKit's: { sub, name?, metadata?, attributes?, video: { room, roomJoin, ... } }.
export function signToken(claims, { apiKey, apiSecret, ttlSeconds = 3600, now = Date.now() }) {
  const issuedAt = Math.floor(now / 1000);
  const header = { alg: 'HS256', typ: 'JWT' };
  const payload = { ...claims, iss: apiKey, nbf: issuedAt, exp: issuedAt + ttlSeconds };
  const signingInput = `${base64url(JSON.stringify(header))}.${base64url(JSON.stringify(payload))}`;
  return `${signingInput}.${signature(signingInput, apiSecret).toString('base64url')}`;
}

// Returns the token's claims, or throws TokenError saying why it is refused.
export function verifyToken(token, { apiKey, apiSecret, now = Date.now() }) {
  if (typeof token !== 'string' || token.length === 0) throw new TokenError('no access token');
  const parts = token.split('.');
  if (parts.length !== 3) throw new TokenError('malformed token');
  const header = decodeJsonPart(parts[0]);
  const claims = decodeJsonPart(parts[1]);
  if (!header || !claims) throw new TokenError('malformed token');
  if (header.alg !== 'HS256') throw new TokenError('unsupported token algorithm');

  const expected = signature(`${parts[0]}.${parts[1]}`, apiSecret);
  const given = decodePart(parts[2]);
  if (!given) throw new TokenError('malformed token');
  if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
    throw new TokenError('invalid token signature');
  }
  if (claims.iss !== apiKey) throw new TokenError('unknown API key');
  const expires = timeClaim(claims, 'exp');
  const notBefore = timeClaim(claims, 'nbf');
  timeClaim(claims, 'iat');
  const seconds = now / 1000;
  if (expires === undefined) throw new TokenError('malformed token: no exp');
  if (expires + CLOCK_SKEW_SECONDS < seconds) throw new TokenError('token expired');
  if (notBefore !== undefined && notBefore - CLOCK_SKEW_SECONDS > seconds) {
    throw new TokenError('token not yet valid');
  }
  return claims;
}

// The grant as the server applies it; LiveKit's defaults where the token is silent.
export function videoGrant(claims) {
  const video = claims.video !== null && typeof claims.video === 'object' ? claims.video : {};
  const flag = (name, fallback) => (typeof video[name] === 'boolean' ? video[name] : fallback);
  return {
    room: typeof video.room === 'string' ? video.room : '',
    roomJoin: flag('roomJoin', false),
    roomAdmin: flag('roomAdmin', false),
    canPublish: flag('canPublish', true),
    canSubscribe: flag('canSubscribe', true),
    canPublishData: flag('canPublishData', true),
    canUpdateOwnMetadata: flag('canUpdateOwnMetadata', false),
    hidden: flag('hidden', false),
    // Source names as LiveKit writes them ("camera", "microphone", "screen_share", ...); none means every source.
    canPublishSources: Array.isArray(video.canPublishSources)
      ? video.canPublishSources.filter((source) => typeof source === 'string')
      : [],
  };
}
