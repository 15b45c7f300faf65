// Faults and server-side signals for tests, on only with --enable-test-api: POST /__test/<name>
// with a JSON body naming the room and a roomAdmin bearer token for that room.
import {
  ConnectionQuality,
  DisconnectReason,
  LeaveRequest_Action,
} from '@livekit/protocol';
import { ApiError } from './Http.mjs';
import { authorizeRoomAdmin } from './RoomService.mjs';

export const TEST_API_PREFIX = '/__test/';

const QUALITIES = ['EXCELLENT', 'GOOD', 'POOR', 'LOST'];

function connected(room, identity) {
  if (typeof identity !== 'string') throw new ApiError('invalid_argument', 'identity is required');
  const participant = room.participant(identity);
  if (!participant) throw new ApiError('not_found', 'participant not found');
  if (!participant.signal) throw new ApiError('not_found', 'the participant has no live signal connection');
  return participant;
}

export class TestApi {
  constructor(server) {
    this.server = server;
    this.calls = {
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

  handle(name, body, token) {
    const run = this.calls[name];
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
    const room = this.server.rooms.get(request.room);
    if (!room) throw new ApiError('not_found', 'room not found');
    run(room, request);
    return '{}';
  }
}
