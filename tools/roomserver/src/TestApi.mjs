// Faults and server-side signals for tests, on only with --enable-test-api: POST /__test/<name>
// with a JSON body naming the room and a roomAdmin bearer token for that room.
import {
  ConnectionQuality,
  DisconnectReason,
  LeaveRequest,
  LeaveRequest_Action,
} from '@livekit/protocol';
import { ApiError } from './Http.mjs';
import { authorizeRoomAdmin } from './RoomService.mjs';
import { SignalConnection } from './SignalConnection.mjs';

export const TEST_API_PREFIX = '/__test/';

const QUALITIES = ['EXCELLENT', 'GOOD', 'POOR', 'LOST'];

function resumeKey(roomName, identity) {
  return `${roomName}\n${identity}`;
}

function disconnectReason(name) {
  const code = DisconnectReason[name];
  if (typeof name !== 'string' || typeof code !== 'number') throw new ApiError('invalid_argument', 'reason must name a DisconnectReason');
  return code;
}

function connected(room, identity) {
  if (typeof identity !== 'string') throw new ApiError('invalid_argument', 'identity is required');
  const participant = room.participant(identity);
  if (!participant) throw new ApiError('not_found', 'participant not found');
  if (!participant.signal) throw new ApiError('not_found', 'the participant has no live signal connection');
  return participant;
}

// What a held socket waits for; it goes on only if its client is still there.
function proceedIfOpen({ ws, proceed }) {
  if (ws.readyState === ws.OPEN) proceed();
}

// A released join goes on after a ping round trip: a client that gave up while held has sent its
// close before it could answer, so its socket is no longer open by then.
function proceedAfterPing(held) {
  if (held.ws.readyState !== held.ws.OPEN) return;
  held.ws.once('pong', () => proceedIfOpen(held));
  held.ws.ping();
}

export class TestApi {
  constructor(server) {
    this.server = server;
    this.failNextJoin = new Map(); // room name -> DisconnectReason for the next join
    this.heldJoins = new Map(); // room name -> joins waiting for releaseJoins
    this.heldResumes = new Map(); // "room\nidentity" -> the resume waiting, or null before it came
    this.publisherPrimary = new Map(); // room name -> whether its joins make the publisher PC primary
    // Calls about joins still to come: the room need not exist yet.
    this.roomlessCalls = {
      // {primary: "publisher" | "subscriber"}: which PC later joins to the room make primary (and
      // so carry the data), overriding the server's setting; the subscriber only where allowed.
      primaryConnection: (roomName, { primary }) => {
        if (primary !== 'publisher' && primary !== 'subscriber') {
          throw new ApiError('invalid_argument', 'primary must be "publisher" or "subscriber"');
        }
        this.publisherPrimary.set(roomName, primary === 'publisher');
      },
    };
    this.calls = {
      // {reason}: the next join to the room is answered with a leave of that DisconnectReason name.
      failNextJoin: (room, { reason }) => this.failNextJoin.set(room.name, disconnectReason(reason)),
      // Joins to the room wait, unanswered, until releaseJoins; those whose client left are dropped.
      holdJoins: (room) => {
        if (!this.heldJoins.has(room.name)) this.heldJoins.set(room.name, []);
      },
      releaseJoins: (room) => {
        const held = this.heldJoins.get(room.name) ?? [];
        this.heldJoins.delete(room.name);
        held.forEach(proceedAfterPing);
      },
      // {identity}: the signalling socket breaks and the client's resume waits for `resume`.
      interrupt: (room, { identity }) => {
        const participant = connected(room, identity);
        this.heldResumes.set(resumeKey(room.name, identity), null);
        participant.signal.drop();
      },
      resume: (room, { identity }) => this.releaseResume(room, identity),
      // {identity, reason}: the server ends the session with a leave of that DisconnectReason
      // name; a resume held for it goes on and finds no session.
      disconnect: (room, { identity, reason }) => {
        const code = disconnectReason(reason);
        const participant = room.participant(identity);
        if (!participant) throw new ApiError('not_found', 'participant not found');
        room.remove(participant, code);
        this.releaseResume(room, identity);
      },
      // {identity}: the signalling socket breaks without a closing handshake; the client resumes.
      dropSocket: (room, { identity }) => connected(room, identity).signal.drop(),
      // {identity}: the server asks for a full reconnect, as when a node goes away.
      forceReconnect: (room, { identity }) =>
        connected(room, identity).sendLeave(DisconnectReason.UNKNOWN_REASON, LeaveRequest_Action.RECONNECT),
      // {identities}: who is speaking now, loudest first; an empty list means nobody.
      activeSpeakers: (room, { identities }) => {
        if (!Array.isArray(identities)) throw new ApiError('invalid_argument', 'identities must be a list');
        const speaking = identities.map((identity, index) => {
          const participant = room.participant(identity);
          if (!participant) throw new ApiError('not_found', `participant ${identity} not found`);
          return { sid: participant.sid, level: 1 - index / (identities.length + 1) };
        });
        room.announceSpeakers(speaking);
      },
      // {identity, trackSid}: the server withdraws one of the participant's tracks, as a moderator would.
      unpublishTrack: (room, { identity, trackSid }) => {
        const participant = room.participant(identity);
        const track = participant?.tracks.get(trackSid);
        if (!track) throw new ApiError('not_found', 'track not found');
        room.unpublish(participant, track);
      },
      // {identity}: what the participant's client sent: its join URL's parameters but the token
      // (`join`), and each addTrack request (`addTrack`, protobuf JSON) in the order they came.
      clientRequests: (room, { identity }) => {
        const participant = room.participant(identity);
        if (!participant) throw new ApiError('not_found', 'participant not found');
        return {
          join: participant.joinQuery,
          addTrack: [...participant.announcements.values()].map((request) => request.toJson()),
        };
      },
      // {identity, quality: EXCELLENT | GOOD | POOR | LOST}: the participant's connection quality
      // from now on, instead of the measured one.
      connectionQuality: (room, { identity, quality }) => {
        if (!QUALITIES.includes(quality)) throw new ApiError('invalid_argument', 'quality must be EXCELLENT, GOOD, POOR or LOST');
        const participant = room.participant(identity);
        if (!participant) throw new ApiError('not_found', 'participant not found');
        participant.qualityOverride = ConnectionQuality[quality];
        room.updateConnectionQuality();
      },
    };
  }

  // Called by the server for each join; true when the test API answered or held it.
  interceptJoin(roomName, ws, proceed) {
    if (this.failNextJoin.has(roomName)) {
      const reason = this.failNextJoin.get(roomName);
      this.failNextJoin.delete(roomName);
      const signal = new SignalConnection(ws, { onRequest: () => {}, onClose: () => {}, log: this.server.log });
      signal.send('leave', new LeaveRequest({ reason, action: LeaveRequest_Action.DISCONNECT }));
      signal.close(1000, 'join refused');
      return true;
    }
    const held = this.heldJoins.get(roomName);
    if (!held) return false;
    held.push({ ws, proceed });
    return true;
  }

  interceptResume(roomName, identity, ws, proceed) {
    const key = resumeKey(roomName, identity);
    if (!this.heldResumes.has(key)) return false;
    this.heldResumes.set(key, { ws, proceed });
    return true;
  }

  releaseResume(room, identity) {
    const key = resumeKey(room.name, identity);
    const held = this.heldResumes.get(key);
    this.heldResumes.delete(key);
    if (held) proceedIfOpen(held);
  }

  handle(name, body, token) {
    const run = this.calls[name] ?? this.roomlessCalls[name];
    if (!run) throw new ApiError('bad_route', `no test call ${name}`);
    let request;
    try {
      request = JSON.parse(body || '{}');
    } catch {
      throw new ApiError('malformed', 'the request body is not JSON');
    }
    if (request === null || typeof request !== 'object' || typeof request.room !== 'string') {
      throw new ApiError('invalid_argument', 'room is required');
    }
    authorizeRoomAdmin(token, request.room, this.server.keys);
    if (this.roomlessCalls[name]) {
      this.roomlessCalls[name](request.room, request);
      return '{}';
    }
    const room = this.server.rooms.get(request.room);
    if (!room) throw new ApiError('not_found', 'room not found');
    return JSON.stringify(run(room, request) ?? {});
  }
}
