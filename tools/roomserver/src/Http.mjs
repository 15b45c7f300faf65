// Small HTTP pieces shared by the room service and the test API: bounded JSON bodies and errors
// in Twirp's shape ({"code","msg"} with the matching status).
const MAX_BODY_BYTES = 1 << 20;
// A body over the limit is still read to its end, up to this much, so that the client can take in
// the refusal instead of a reset; past this the connection is cut.
const MAX_DRAINED_BYTES = 16 << 20;

const TWIRP_STATUS = {
  bad_route: 404,
  not_found: 404,
  malformed: 400,
  invalid_argument: 400,
  unauthenticated: 401,
  permission_denied: 403,
  internal: 500,
};

export class ApiError extends Error {
  // `status` and `headers` for the few answers whose HTTP form Twirp's code does not say.
  constructor(code, message, { status = TWIRP_STATUS[code] ?? 500, headers = {} } = {}) {
    super(message);
    this.code = code;
    this.status = status;
    this.headers = headers;
  }
}

function tooLarge() {
  return new ApiError('resource_exhausted', `the request body is larger than ${MAX_BODY_BYTES} bytes`, {
    status: 413,
    headers: { Connection: 'close' },
  });
}

// The body as text, or ApiError once it has all arrived (413 for one over MAX_BODY_BYTES).
export function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    if (Number(request.headers['content-length']) > MAX_DRAINED_BYTES) {
      reject(tooLarge());
      request.destroy();
      return;
    }
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_DRAINED_BYTES) {
        reject(tooLarge());
        request.destroy();
      } else if (size <= MAX_BODY_BYTES) {
        chunks.push(chunk);
      } else {
        chunks.length = 0;
      }
    });
    request.on('end', () => {
      if (size > MAX_BODY_BYTES) reject(tooLarge());
      else resolve(Buffer.concat(chunks).toString('utf8'));
    });
    request.on('error', reject);
  });
}

export function sendJson(response, status, body, headers = {}) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  response.writeHead(status, { ...headers, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  response.end(text);
}

export function sendError(response, error) {
  const apiError = error instanceof ApiError ? error : new ApiError('internal', 'internal error');
  sendJson(response, apiError.status, { code: apiError.code, msg: apiError.message }, apiError.headers);
}

export function bearerToken(request) {
  const match = /^Bearer\s+(\S+)$/i.exec(request.headers.authorization ?? '');
  return match ? match[1] : '';
}
