// Small HTTP pieces shared by the room service and the test API: bounded JSON bodies and errors
// in Twirp's shape ({"code","msg"} with the matching status).
const MAX_BODY_BYTES = 1 << 20;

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
  constructor(code, message) {
    super(message);
    this.code = code;
  }

  get status() {
    return TWIRP_STATUS[this.code] ?? 500;
  }
}

export function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new ApiError('malformed', 'request body too large'));
        request.destroy();
        return;
      }
      chunks.push(chunk);
    });
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    request.on('error', reject);
  });
}

export function sendJson(response, status, body) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  response.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  response.end(text);
}

export function sendError(response, error) {
  const apiError = error instanceof ApiError ? error : new ApiError('internal', 'internal error');
  sendJson(response, apiError.status, { code: apiError.code, msg: apiError.message });
}

export function bearerToken(request) {
  const match = /^Bearer\s+(\S+)$/i.exec(request.headers.authorization ?? '');
  return match ? match[1] : '';
}
