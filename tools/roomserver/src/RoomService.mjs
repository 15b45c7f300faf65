// The business side's calls in the shape of LiveKit's RoomService: Twirp JSON POSTs under
// /twirp/livekit.RoomService/, each authorised by a token with the roomAdmin grant for its room.
import {
  DeleteRoomRequest,
  DeleteRoomResponse,
  DisconnectReason,
  ListParticipantsRequest,
  ListParticipantsResponse,
  RemoveParticipantResponse,
  RoomParticipantIdentity,
  SendDataRequest,
  SendDataResponse,
  UpdateParticipantRequest,
} from '@livekit/protocol';
import { TokenError, verifyToken, videoGrant } from './AccessToken.mjs';
import { ApiError } from './Http.mjs';

export const ROOM_SERVICE_PREFIX = '/twirp/livekit.RoomService/';

// Checks the bearer token's admin grant for `room`; returns nothing or throws ApiError.
export function authorizeRoomAdmin(token, room, keys) {
  let claims;
  try {
    claims = verifyToken(token, keys);
  } catch (error) {
    if (error instanceof TokenError) throw new ApiError('unauthenticated', error.message);
    throw error;
  }
  const grant = videoGrant(claims);
  if (!grant.roomAdmin || grant.room !== room) {
    throw new ApiError('permission_denied', 'the token does not grant roomAdmin for this room');
  }
}

function parse(Type, body) {
  try {
    return Type.fromJsonString(body || '{}', { ignoreUnknownFields: true });
  } catch (error) {
    throw new ApiError('malformed', `the request body is not a valid ${Type.typeName}: ${error.message}`);
  }
}

export class RoomService {
  constructor(server) {
    this.server = server;
    this.methods = {
      SendData: [SendDataRequest, (req) => this.sendData(req)],
      RemoveParticipant: [RoomParticipantIdentity, (req) => this.removeParticipant(req)],
      DeleteRoom: [DeleteRoomRequest, (req) => this.deleteRoom(req)],
      UpdateParticipant: [UpdateParticipantRequest, (req) => this.updateParticipant(req)],
      ListParticipants: [ListParticipantsRequest, (req) => this.listParticipants(req)],
    };
  }

  // Returns the response's JSON text, or throws ApiError.
  handle(method, body, token) {
    const entry = this.methods[method];
    if (!entry) throw new ApiError('bad_route', `no RoomService method ${method}`);
    const [Type, run] = entry;
    const request = parse(Type, body);
    if (!request.room) throw new ApiError('invalid_argument', 'room is required');
    authorizeRoomAdmin(token, request.room, this.server.keys);
    return run(request).toJsonString();
  }

  room(name) {
    const room = this.server.rooms.get(name);
    if (!room) throw new ApiError('not_found', 'room not found');
    return room;
  }

  participant(roomName, identity) {
    const participant = this.room(roomName).participant(identity);
    if (!participant) throw new ApiError('not_found', 'participant not found');
    return participant;
  }

  sendData(request) {
    if (request.data.length === 0) throw new ApiError('invalid_argument', 'data is required');
    this.room(request.room).sendServerData({
      payload: request.data,
      topic: request.topic,
      kind: request.kind,
      destinationIdentities: request.destinationIdentities,
      destinationSids: request.destinationSids,
      nonce: request.nonce,
    });
    return new SendDataResponse();
  }

  removeParticipant(request) {
    const participant = this.participant(request.room, request.identity);
    participant.room.remove(participant, DisconnectReason.PARTICIPANT_REMOVED);
    return new RemoveParticipantResponse();
  }

  deleteRoom(request) {
    this.room(request.room).close(DisconnectReason.ROOM_DELETED);
    return new DeleteRoomResponse();
  }

  updateParticipant(request) {
    const participant = this.participant(request.room, request.identity);
    const changes = {
      metadata: request.metadata || undefined,
      name: request.name || undefined,
      attributes: request.attributes,
      permission: request.permission,
    };
    const problem = participant.changeProblem(changes);
    if (problem) throw new ApiError('invalid_argument', problem);
    participant.room.updateParticipant(participant, changes);
    return participant.info();
  }

  listParticipants(request) {
    const room = this.room(request.room);
    return new ListParticipantsResponse({ participants: [...room.participants.values()].map((p) => p.info()) });
  }
}
