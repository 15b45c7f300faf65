// The HTTP side: the v0 signalling WebSocket at /rtc and its validate probe, the room service,
// and the test API when enabled. Listens on 127.0.0.1 only.
import { once } from 'node:events';
import { STATUS_CODES, createServer } from 'node:http';
import { WebSocketServer } from 'ws';
import { DisconnectReason, LeaveRequest, LeaveRequest_Action } from '@livekit/protocol';
import { TokenError, verifyToken, videoGrant } from './AccessToken.mjs';
import { ApiError, bearerToken, readBody, sendError, sendJson } from './Http.mjs';
import { nameProblem, participantProblem } from './Limits.mjs';
import { Participant } from './Participant.mjs';
import { Room } from './Room.mjs';
import { ROOM_SERVICE_PREFIX, RoomService } from './RoomService.mjs';
import { SignalConnection } from './SignalConnection.mjs';
import { TEST_API_PREFIX, TestApi } from './TestApi.mjs';

const SIGNAL_PATH = '/rtc';
// Clients try the single-PC path first and fall back to /rtc when its validate answers 404.
const V1_SIGNAL_PATH = '/rtc/v1';
const CORS = { 'Access-Control-Allow-Origin': '*' };
// How long stopping waits for closing handshakes and peer connections before it cuts them.
const STOP_GRACE_MS = 1000;

function refuseUpgrade(socket, status, message) {
  const body = `${message}\n`;
  socket.end(
    `HTTP/1.1 ${status} ${STATUS_CODES[status]}\r\nContent-Type: text/plain\r\n` +
      `Content-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n${body}`,
  );
}

// Token attributes as LiveKit keeps them: string keys to string values; anything else is left out.
function stringMap(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return {};
  return Object.fromEntries(Object.entries(value).filter(([, v]) => typeof v === 'string'));
}

// Waits for `promises` to settle, but no longer than `ms`.
async function settleWithin(ms, promises) {
  let timer;
  const elapsed = new Promise((resolve) => {
    timer = setTimeout(resolve, ms);
  });
  await Promise.race([Promise.allSettled(promises), elapsed]);
  clearTimeout(timer);
}

class JoinRefused extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

export class RoomServer {
  constructor(settings, { log = (line) => process.stderr.write(`roomserver: ${line}\n`) } = {}) {
    this.settings = settings;
    this.keys = { apiKey: settings.apiKey, apiSecret: settings.apiSecret };
    this.log = log;
    this.rooms = new Map(); // name -> Room
    this.roomService = new RoomService(this);
    this.testApi = settings.enableTestApi ? new TestApi(this) : null;
    this.http = createServer((request, response) => {
      this.route(request, response).catch((error) => {
        this.log(`request failed: ${error.stack ?? error}`);
        if (!response.headersSent) sendError(response, error);
      });
    });
    // Every TCP connection, upgraded or refused ones too: the HTTP server forgets those, and a
    // client that keeps a refused socket open would otherwise hold the server up when it stops.
    this.sockets = new Set();
    this.http.on('connection', (socket) => {
      this.sockets.add(socket);
      socket.once('close', () => this.sockets.delete(socket));
    });
    this.wss = new WebSocketServer({ noServer: true, maxPayload: 16 << 20 });
    this.http.on('upgrade', (request, socket, head) => {
      try {
        this.upgrade(request, socket, head);
      } catch (error) {
        this.log(`upgrade failed: ${error.stack ?? error}`);
        if (socket.writable) refuseUpgrade(socket, 500, 'internal error');
      }
    });
  }

  listen() {
    return new Promise((resolve, reject) => {
      this.http.once('error', reject);
      this.http.listen(this.settings.port, this.settings.host, () => {
        this.http.off('error', reject);
        resolve(this.http.address().port);
      });
    });
  }

  // Everyone is told the server is going away; closing handshakes and peer connections get a
  // moment to finish, then whatever is still open is cut, whatever state its client left it in.
  async stop() {
    const httpClosed = new Promise((resolve) => this.http.close(resolve));
    const participants = [...this.rooms.values()].flatMap((room) => [...room.participants.values()]);
    for (const room of [...this.rooms.values()]) room.close(DisconnectReason.SERVER_SHUTDOWN);
    const clients = [...this.wss.clients];
    for (const client of clients) client.close(1001, 'server shutting down');
    await settleWithin(STOP_GRACE_MS, [
      ...participants.map((participant) => participant.closed),
      ...clients.map((client) => (client.readyState === client.CLOSED ? null : once(client, 'close'))),
    ]);
    for (const client of this.wss.clients) client.terminate();
    for (const socket of this.sockets) socket.destroy();
    await new Promise((resolve) => this.wss.close(resolve));
    await httpClosed;
  }

  // --- plain HTTP ---

  async route(request, response) {
    const url = new URL(request.url, 'http://127.0.0.1');
    const path = url.pathname;
    if (path === `${SIGNAL_PATH}/validate` || path === `${V1_SIGNAL_PATH}/validate`) {
      this.validate(url, path.startsWith(V1_SIGNAL_PATH), response);
      return;
    }
    const api = path.startsWith(ROOM_SERVICE_PREFIX)
      ? [this.roomService, path.slice(ROOM_SERVICE_PREFIX.length)]
      : path.startsWith(TEST_API_PREFIX) && this.testApi
        ? [this.testApi, path.slice(TEST_API_PREFIX.length)]
        : null;
    if (!api) {
      sendError(response, new ApiError('bad_route', `no route ${path}`));
      return;
    }
    if (request.method !== 'POST') {
      sendError(response, new ApiError('bad_route', 'only POST is supported'));
      return;
    }
    const contentType = (request.headers['content-type'] ?? 'application/json').split(';')[0].trim();
    if (contentType !== 'application/json') {
      sendError(response, new ApiError('malformed', 'only application/json bodies are supported'));
      return;
    }
    const [handler, method] = api;
    try {
      const body = await readBody(request);
      sendJson(response, 200, handler.handle(method, body, bearerToken(request)));
    } catch (error) {
      if (!(error instanceof ApiError)) throw error;
      sendError(response, error);
    }
  }

  // The client asks here why an upgrade failed: 401 for a refused token, 404 for the v1 path.
  validate(url, isV1, response) {
    let status = 200;
    let message = 'success';
    try {
      this.admission(url.searchParams);
      if (isV1) [status, message] = [404, 'single peer connection signalling is not supported'];
    } catch (error) {
      if (!(error instanceof JoinRefused)) throw error;
      [status, message] = [error.status, error.message];
    }
    response.writeHead(status, { ...CORS, 'Content-Type': 'text/plain' });
    response.end(message);
  }

  // Who the query's token admits, or JoinRefused.
  admission(query) {
    let claims;
    try {
      claims = verifyToken(query.get('access_token') ?? '', this.keys);
    } catch (error) {
      if (error instanceof TokenError) throw new JoinRefused(401, error.message);
      throw error;
    }
    const grant = videoGrant(claims);
    const identity = typeof claims.sub === 'string' ? claims.sub : '';
    if (!grant.roomJoin || grant.room === '') throw new JoinRefused(401, 'the token does not grant joining a room');
    if (identity === '') throw new JoinRefused(401, 'the token names no identity');
    const problem = nameProblem([['room name', grant.room]]) || participantProblem({
      identity,
      name: claims.name,
      metadata: claims.metadata,
      attributes: stringMap(claims.attributes),
    });
    if (problem) throw new JoinRefused(400, `the token is refused: ${problem}`);
    return { claims, grant, identity };
  }

  // --- signalling ---

  upgrade(request, socket, head) {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname !== SIGNAL_PATH) {
      refuseUpgrade(socket, 404, 'not found');
      return;
    }
    let admitted;
    try {
      admitted = this.admission(url.searchParams);
    } catch (error) {
      if (!(error instanceof JoinRefused)) throw error;
      refuseUpgrade(socket, error.status, error.message);
      return;
    }
    this.wss.handleUpgrade(request, socket, head, (ws) => {
      if (url.searchParams.get('reconnect') === '1') this.resume(ws, admitted, url.searchParams.get('sid') ?? '');
      else this.join(ws, admitted, url.searchParams);
    });
  }

  join(ws, admitted, query) {
    if (this.testApi?.interceptJoin(admitted.grant.room, ws, () => this.admit(ws, admitted, query))) return;
    this.admit(ws, admitted, query);
  }

  admit(ws, { claims, grant, identity }, query) {
    let room = this.rooms.get(grant.room);
    if (!room) {
      room = new Room(grant.room, { log: this.log, onEmpty: (empty) => this.roomEmptied(empty) });
      this.rooms.set(room.name, room);
    }
    const clientProtocol = Number.parseInt(query.get('client_protocol') ?? '0', 10);
    const joinQuery = Object.fromEntries([...query].filter(([key]) => key !== 'access_token'));
    const participant = new Participant({
      room,
      identity,
      name: typeof claims.name === 'string' ? claims.name : '',
      metadata: typeof claims.metadata === 'string' ? claims.metadata : '',
      attributes: stringMap(claims.attributes),
      grant,
      clientProtocol: Number.isSafeInteger(clientProtocol) ? clientProtocol : 0,
      autoSubscribe: query.get('auto_subscribe') !== '0',
      // As on LiveKit, one who may not subscribe has the publisher PC as its primary.
      subscriberPrimary: grant.canSubscribe && !this.publisherPrimary(grant.room),
      joinQuery,
      log: this.log,
    });
    participant.attach(this.signalFor(ws, participant));
    room.admit(participant);
  }

  // Whether joins to the room make the publisher PC primary for everyone: the test API's choice for
  // the room, else the server's setting.
  publisherPrimary(roomName) {
    return this.testApi?.publisherPrimary.get(roomName) ?? this.settings.publisherPrimary;
  }

  // A client whose socket broke comes back to the same session, PCs and all.
  resume(ws, admitted, sid) {
    const proceed = () => this.readmit(ws, admitted, sid);
    if (this.testApi?.interceptResume(admitted.grant.room, admitted.identity, ws, proceed)) return;
    proceed();
  }

  readmit(ws, { grant, identity }, sid) {
    const room = this.rooms.get(grant.room);
    const participant = room?.participant(identity);
    if (!participant || participant.sid !== sid) {
      // Nothing to resume: the client must join afresh.
      const signal = new SignalConnection(ws, { onRequest: () => {}, onClose: () => {}, log: this.log });
      signal.send('leave', new LeaveRequest({
        reason: DisconnectReason.STATE_MISMATCH,
        action: LeaveRequest_Action.RECONNECT,
        canReconnect: true,
      }));
      signal.close(1000, 'session not found');
      return;
    }
    participant.attach(this.signalFor(ws, participant));
    room.resumed(participant);
  }

  signalFor(ws, participant) {
    const signal = new SignalConnection(ws, {
      onRequest: (request) => participant.handleRequest(request),
      onClose: () => {
        if (participant.signal !== signal || participant.removed) return;
        participant.socketLost(this.settings.resumeWindowMs, () =>
          participant.room.remove(participant, DisconnectReason.SIGNAL_CLOSE, { notify: false }),
        );
      },
      log: participant.log,
    });
    return signal;
  }

  roomEmptied(room) {
    if (this.rooms.get(room.name) === room) this.rooms.delete(room.name);
  }
}
