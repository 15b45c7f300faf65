// Faults for tests, on only with --enable-test-api: POST /__test/<fault> with a JSON body
// {"room", "identity"} and a roomAdmin bearer token for that room.
import { DisconnectReason, LeaveRequest_Action } from '@livekit/protocol';
import { ApiError } from './Http.mjs';
import { authorizeRoomAdmin } from './RoomService.mjs';

export const TEST_API_PREFIX = '/__test/';

export class TestApi {
  constructor(server) {
    this.server = server;
    this.faults = {
      // The signalling socket breaks without a close handshake; the client resumes.
      dropSocket: (participant) => participant.signal?.drop(),
      // The server asks for a full reconnect, as on a node going away.
      forceReconnect: (participant) =>
        participant.sendLeave(DisconnectReason.UNKNOWN_REASON, LeaveRequest_Action.RECONNECT),
    };
  }

  handle(fault, body, token) {
    const run = this.faults[fault];
    if (!run) throw new ApiError('bad_route', `no test fault ${fault}`);
    let request;
    try {
      request = JSON.parse(body || '{}');
    } catch {
      throw new ApiError('malformed', 'the request body is not JSON');
    }
    const { room: roomName, identity } = request ?? {};
    if (typeof roomName !== 'string' || typeof identity !== 'string') {
      throw new ApiError('invalid_argument', 'room and identity are required strings');
    }
    authorizeRoomAdmin(token, roomName, this.server.keys);
    const participant = this.server.rooms.get(roomName)?.participant(identity);
    if (!participant) throw new ApiError('not_found', 'participant not found');
    if (!participant.signal) throw new ApiError('not_found', 'the participant has no live signal connection');
    run(participant);
    return '{}';
  }
}
