// One participant of a room: what the others see of it (ParticipantInfo), its signalling socket
// (which may drop and come back on resume), its two PeerConnections and its data channels.
// With the subscriber primary (LiveKit's default) the server offers the subscriber PC at once and
// sends data on channels it opens there; with the publisher primary (a participant that may not
// subscribe, or a server told so) the client's own publisher PC and its channels carry data both
// ways, and the subscriber PC is offered only once there is something to subscribe to.
import {
  AddTrackRequest,
  DataPacket_Kind,
  DisconnectReason,
  LeaveRequest,
  LeaveRequest_Action,
  ParticipantInfo,
  ParticipantInfo_State,
  ParticipantPermission,
  Pong,
  RequestResponse,
  RequestResponse_Reason,
  SessionDescription,
  SignalTarget,
  TrackInfo,
  TrackPublishedResponse,
  TrickleRequest,
  TrackSource,
} from '@livekit/protocol';
import { answerCodecs } from './Codecs.mjs';
import { participantProblem, trackProblem } from './Limits.mjs';
import { PeerTransport } from './PeerTransport.mjs';
import { PublishedTrack } from './PublishedTrack.mjs';
import { newId } from './ids.mjs';

const CHANNEL_KINDS = new Map([
  ['_reliable', DataPacket_Kind.RELIABLE],
  ['_lossy', DataPacket_Kind.LOSSY],
]);
// Reliable packets wait for a downstream channel that is still opening; lossy ones may drop.
const MAX_PENDING_RELIABLE = 1000;
// Server messages kept for a participant whose socket is down, replayed when it resumes.
const MAX_PENDING_SIGNALS = 2000;
// Publishers are told this often how much they may send; Chrome trusts an early estimate at once.
const BANDWIDTH_FEEDBACK_INTERVAL_MS = 500;

// The attributes after `changes`: an empty value deletes its key.
function mergedAttributes(current, changes) {
  const merged = { ...current };
  for (const [key, value] of Object.entries(changes)) {
    if (value === '') delete merged[key];
    else merged[key] = value;
  }
  return merged;
}

export class Participant {
  constructor({ room, identity, name, metadata, attributes, grant, clientProtocol, autoSubscribe, subscriberPrimary, joinQuery = {}, log }) {
    this.room = room;
    this.sid = newId('PA_');
    this.identity = identity;
    this.name = name;
    this.metadata = metadata;
    this.attributes = { ...attributes };
    this.permission = new ParticipantPermission({
      canSubscribe: grant.canSubscribe,
      canPublish: grant.canPublish,
      canPublishData: grant.canPublishData,
      canUpdateMetadata: grant.canUpdateOwnMetadata,
      canPublishSources: grant.canPublishSources
        .map((name) => TrackSource[name.toUpperCase()])
        .filter((source) => typeof source === 'number'),
      hidden: grant.hidden,
    });
    this.clientProtocol = clientProtocol;
    this.autoSubscribe = autoSubscribe;
    this.subscriberPrimary = subscriberPrimary;
    this.joinQuery = joinQuery; // the join URL's parameters but the token, for the test API
    this.announcements = new Map(); // cid -> AddTrackRequest as the client sent it
    this.joinedAtMs = Date.now();
    this.state = ParticipantInfo_State.JOINED;
    this.version = 1;
    this.disconnectReason = 0;
    this.log = (message) => log(`${identity}: ${message}`);

    this.signal = null;
    this.pendingSignals = []; // while the socket is down
    this.resumeTimer = null;
    this.removed = false;
    this.closed = null; // settles once its peer connections are closed

    this.tracks = new Map(); // sid -> PublishedTrack
    this.pendingTracks = new Map(); // cid -> PublishedTrack announced by addTrack, media not yet seen
    this.negotiatedTracks = new Set(); // werift remote tracks of the offer being answered
    this.bandwidthTimer = null;
    this.seenQualities = new Map(); // participant sid -> ConnectionQuality last sent to this one
    this.qualityOverride = null; // a ConnectionQuality the test API set
    this.activeSinceMs = 0; // when its primary connection came up
    this.heardSpeakers = new Set(); // sids it was last told are speaking
    this.lastReliableSequence = 0;

    this.work = Promise.resolve(); // PC operations run one after another
    this.nextOfferId = 1;
    this.subscriberNeedsOffer = false;
    this.subscriberOffer = null; // the SessionDescription last offered on the subscriber PC
    this.downstream = new Map(); // kind -> RTCDataChannel on the primary PC
    this.pendingReliable = [];

    // The participant is active once its primary connection is up.
    const markActiveWhen = (primary) => (state) => {
      if (primary && state === 'connected') this.room.markActive(this);
    };
    this.publisherTransport = new PeerTransport({
      onCandidate: (init) => this.sendCandidate(init, SignalTarget.PUBLISHER),
      onConnectionState: markActiveWhen(!subscriberPrimary),
    });
    this.subscriberTransport = new PeerTransport({
      onCandidate: (init) => this.sendCandidate(init, SignalTarget.SUBSCRIBER),
      onConnectionState: markActiveWhen(subscriberPrimary),
    });
    this.publisherTransport.pc.onDataChannel.subscribe((channel) => this.acceptUpstreamChannel(channel));
    this.publisherTransport.pc.onTrack.subscribe((track) => this.negotiatedTracks.add(track));
    if (subscriberPrimary) this.openDownstreamChannels();
  }

  get isVisible() {
    return !this.permission.hidden;
  }

  info() {
    return new ParticipantInfo({
      sid: this.sid,
      identity: this.identity,
      name: this.name,
      metadata: this.metadata,
      attributes: this.attributes,
      state: this.state,
      tracks: [...this.tracks.values()].filter((t) => t.hasMedia).map((t) => t.toInfo()),
      joinedAt: BigInt(Math.floor(this.joinedAtMs / 1000)),
      joinedAtMs: BigInt(this.joinedAtMs),
      version: this.version,
      permission: new ParticipantPermission(this.permission),
      isPublisher: this.tracks.size > 0,
      disconnectReason: this.disconnectReason,
      clientProtocol: this.clientProtocol,
    });
  }

  changed() {
    this.version += 1;
  }

  // --- signalling socket ---

  attach(signal) {
    clearTimeout(this.resumeTimer);
    this.resumeTimer = null;
    if (this.signal && this.signal !== signal) this.signal.close(1000, 'replaced by a resumed session');
    this.signal = signal;
  }

  // Sent after the first message of a resumed session: what the socket missed while down.
  flushPendingSignals() {
    const pending = this.pendingSignals;
    this.pendingSignals = [];
    for (const [kind, value] of pending) this.send(kind, value);
    // An offer sent just before the socket went may never have arrived, or its answer may have
    // gone with the socket: without it again, every later negotiation would wait behind it.
    if (!pending.some(([kind]) => kind === 'offer')) this.enqueue(() => this.reofferSubscriber());
  }

  async reofferSubscriber() {
    if (this.removed || this.subscriberTransport.signalingState !== 'have-local-offer') return;
    if (this.subscriberOffer) this.send('offer', this.subscriberOffer);
  }

  send(kind, value) {
    if (this.signal?.send(kind, value)) return;
    if (this.removed) return;
    if (this.pendingSignals.length < MAX_PENDING_SIGNALS) this.pendingSignals.push([kind, value]);
    else this.log(`signal backlog full while disconnected; dropped ${kind}`);
  }

  sendLeave(reason, action = LeaveRequest_Action.DISCONNECT) {
    const canReconnect = action !== LeaveRequest_Action.DISCONNECT;
    this.signal?.send('leave', new LeaveRequest({ reason, action, canReconnect }));
  }

  socketLost(resumeWindowMs, onExpired) {
    this.signal = null;
    clearTimeout(this.resumeTimer);
    this.resumeTimer = setTimeout(onExpired, resumeWindowMs);
    this.resumeTimer.unref();
  }

  // --- requests from the client ---

  handleRequest(request) {
    const { case: kind, value } = request.message;
    switch (kind) {
      case 'offer':
        this.enqueue(() => this.answerPublisher(value));
        break;
      case 'answer':
        this.enqueue(() => this.acceptSubscriberAnswer(value));
        break;
      case 'trickle':
        this.enqueue(() => this.addRemoteCandidate(value));
        break;
      case 'addTrack':
        this.announceTrack(value);
        break;
      case 'trackSetting':
        this.room.updateTrackSettings(this, value);
        break;
      case 'subscription':
        this.room.updateSubscription(this, value);
        break;
      case 'mute':
        this.room.setTrackMuted(this, value.sid, value.muted);
        break;
      case 'updateMetadata':
        this.updateOwnMetadata(value);
        break;
      case 'ping':
        this.send('pong', BigInt(Date.now()));
        break;
      case 'pingReq':
        this.send('pongResp', new Pong({ lastPingTimestamp: value.timestamp, timestamp: BigInt(Date.now()) }));
        break;
      case 'leave':
        this.room.remove(this, DisconnectReason.CLIENT_INITIATED, { notify: false });
        break;
      default:
        // layers, sync state and the like change nothing here
        break;
    }
  }

  enqueue(task) {
    this.work = this.work.then(task).catch((error) => {
      if (!this.removed) this.log(`peer connection: ${error.message}`);
    });
    return this.work;
  }

  async answerPublisher(offer) {
    const sdp = await this.publisherTransport.answer(offer.sdp, (transceiver) => this.answerCodecsFor(transceiver));
    this.send('answer', new SessionDescription({ type: 'answer', sdp, id: offer.id }));
    // Tracks start once the answer fixed their codec.
    const negotiated = [...this.negotiatedTracks];
    this.negotiatedTracks.clear();
    for (const remoteTrack of negotiated) this.acceptTrack(remoteTrack);
    this.room.publisherRenegotiated(this);
  }

  // The codec the track was announced with first; RED for audio unless it asked for plain Opus.
  answerCodecsFor(transceiver) {
    const cid = transceiver.receiver.remoteTrackId;
    const track = this.pendingTracks.get(cid) ?? [...this.tracks.values()].find((t) => t.receiver === transceiver.receiver);
    return answerCodecs(transceiver.codecs, { preferredMimeType: track?.requestedMimeType ?? '', preferRed: !track?.info.disableRed });
  }

  async acceptSubscriberAnswer(answer) {
    // An offer sent again after a resume can be answered twice; only the first answer counts
    // (a client that numbers no answers gives id 0).
    const stale = answer.id !== 0 && answer.id !== this.subscriberOffer?.id;
    if (this.subscriberTransport.signalingState !== 'have-local-offer' || stale) return;
    await this.subscriberTransport.acceptAnswer(answer.sdp);
    this.room.subscriberNegotiated(this);
    if (this.subscriberNeedsOffer) await this.offerSubscriber();
  }

  async addRemoteCandidate(trickle) {
    let init;
    try {
      init = JSON.parse(trickle.candidateInit);
    } catch {
      this.log('unparsable ICE candidate dropped');
      return;
    }
    const transport = trickle.target === SignalTarget.SUBSCRIBER ? this.subscriberTransport : this.publisherTransport;
    await transport.addCandidate(init);
  }

  sendCandidate(init, target) {
    this.send('trickle', new TrickleRequest({ candidateInit: JSON.stringify(init), target }));
  }

  // --- the subscriber PC ---

  openDownstreamChannels() {
    const pc = this.subscriberTransport.pc;
    const channels = [
      ['_reliable', { ordered: true }],
      ['_lossy', { ordered: false, maxRetransmits: 0 }],
      ['_data_track', { ordered: false, maxRetransmits: 0 }],
    ];
    for (const [label, options] of channels) {
      const channel = pc.createDataChannel(label, options);
      const kind = CHANNEL_KINDS.get(label);
      if (kind !== undefined) this.useDownstreamChannel(kind, channel);
    }
  }

  // Data for the client goes out on `channel`; reliable packets that waited for it follow once open.
  useDownstreamChannel(kind, channel) {
    this.downstream.set(kind, channel);
    if (kind !== DataPacket_Kind.RELIABLE) return;
    if (channel.readyState === 'open') {
      this.flushPendingReliable(channel);
      return;
    }
    channel.stateChanged.subscribe((state) => {
      if (state === 'open') this.flushPendingReliable(channel);
    });
  }

  // (Re)offers the subscriber PC; while an offer is unanswered the next one waits for the answer.
  requestSubscriberOffer() {
    this.subscriberNeedsOffer = true;
    this.enqueue(() => this.offerSubscriber());
  }

  async offerSubscriber() {
    if (this.removed || !this.subscriberNeedsOffer) return;
    if (this.subscriberTransport.signalingState !== 'stable') return; // the answer re-offers
    this.subscriberNeedsOffer = false;
    const sdp = await this.subscriberTransport.offer();
    const midToTrackId = this.room.subscribedMids(this);
    this.subscriberOffer = new SessionDescription({ type: 'offer', sdp, id: this.nextOfferId++, midToTrackId });
    this.send('offer', this.subscriberOffer);
  }

  sendData(bytes, kind) {
    const channel = this.downstream.get(kind);
    if (channel?.readyState === 'open') {
      channel.send(Buffer.from(bytes));
    } else if (kind === DataPacket_Kind.RELIABLE && this.pendingReliable.length < MAX_PENDING_RELIABLE) {
      this.pendingReliable.push(Buffer.from(bytes));
    }
  }

  flushPendingReliable(channel) {
    const pending = this.pendingReliable;
    this.pendingReliable = [];
    for (const bytes of pending) channel.send(bytes);
  }

  // --- the publisher PC ---

  acceptUpstreamChannel(channel) {
    const kind = CHANNEL_KINDS.get(channel.label);
    if (kind === undefined) return; // data tracks are not relayed
    if (!this.subscriberPrimary) this.useDownstreamChannel(kind, channel);
    channel.onMessage.subscribe((message) => {
      if (typeof message === 'string') return;
      try {
        this.room.relayData(this, message, kind);
      } catch (error) {
        this.log(`data relay failed: ${error.stack ?? error}`);
      }
    });
  }

  announceTrack(request) {
    this.announcements.set(request.cid, request);
    const sources = this.permission.canPublishSources;
    if (!this.permission.canPublish || (sources.length > 0 && !sources.includes(request.source))) {
      this.refuse('addTrack', new AddTrackRequest(request), 'no permission to publish');
      return;
    }
    const problem = trackProblem(request, this.tracks.size);
    if (problem) {
      this.refuse('addTrack', new AddTrackRequest(request), problem, { reason: RequestResponse_Reason.LIMIT_EXCEEDED });
      return;
    }
    const info = new TrackInfo({
      sid: newId('TR_'),
      type: request.type,
      name: request.name,
      muted: request.muted,
      width: request.width,
      height: request.height,
      simulcast: request.layers.length > 1,
      source: request.source,
      layers: request.layers,
      disableDtx: request.disableDtx,
      disableRed: request.disableRed,
      stereo: request.stereo,
      stream: request.stream,
    });
    const track = new PublishedTrack(this, info);
    // Clients name the video codec they want to send in the track's first simulcast codec.
    const codec = request.simulcastCodecs[0]?.codec ?? '';
    if (codec) track.requestedMimeType = `${track.kind}/${codec}`;
    this.pendingTracks.set(request.cid, track);
    this.tracks.set(info.sid, track);
    this.send('trackPublished', new TrackPublishedResponse({ cid: request.cid, track: track.toInfo() }));
  }

  acceptTrack(remoteTrack) {
    const transceiver = this.publisherTransport.pc.getTransceivers().find((t) => t.receiver.tracks.includes(remoteTrack));
    if (!transceiver) return;
    const already = [...this.tracks.values()].find((t) => t.receiver === transceiver.receiver);
    if (already) {
      already.listenToLayers();
      return;
    }
    // The section's msid names the track the client announced (its cid).
    const track = this.pendingTracks.get(transceiver.receiver.remoteTrackId) ?? this.firstPendingOfKind(remoteTrack.kind);
    if (!track) {
      this.log(`media for an unannounced ${remoteTrack.kind} track ignored`);
      return;
    }
    for (const [cid, pending] of this.pendingTracks) if (pending === track) this.pendingTracks.delete(cid);
    track.attachSource(transceiver, transceiver.codecs[0]);
    this.startBandwidthFeedback();
    this.room.trackStarted(this, track);
  }

  // REMB to the publisher, high enough for every layer it announced: on loopback there is no
  // congestion to measure, and without feedback Chrome never leaves its lowest layer.
  startBandwidthFeedback() {
    if (this.bandwidthTimer) return;
    this.bandwidthTimer = setInterval(() => this.sendBandwidthFeedback(), BANDWIDTH_FEEDBACK_INTERVAL_MS);
    this.bandwidthTimer.unref();
  }

  // Also sent the moment a stream of the publisher begins: libwebrtc trusts a REMB at once only
  // while no loss has been reported. Kept at its start rate, a publisher's pacer sends the first
  // frames slower than they were taken; receivers learn from them a wrong clock for the stream
  // and hold the frame after the encoder's first pause for a second.
  sendBandwidthFeedback() {
    const media = [...this.tracks.values()].filter((t) => t.hasMedia);
    const ssrcs = media.flatMap((t) => [...t.sources.keys()]);
    const bitrate = media.reduce((sum, t) => sum + t.wantedBitrate, 0);
    this.publisherTransport.sendReceiverEstimate(bitrate, ssrcs).catch(() => {});
  }

  firstPendingOfKind(kind) {
    return [...this.pendingTracks.values()].find((t) => t.kind === kind);
  }

  // Tracks whose publisher section the last offer no longer sends on.
  stoppedTracks() {
    const stopped = [];
    for (const track of this.tracks.values()) {
      if (!track.hasMedia) continue;
      const transceiver = this.publisherTransport.pc.getTransceivers().find((t) => t.receiver === track.receiver);
      const direction = transceiver?.currentDirection;
      if (!transceiver || direction === 'inactive' || direction === 'sendonly' || direction === 'stopped') {
        stopped.push(track);
      }
    }
    return stopped;
  }

  // --- metadata ---

  updateOwnMetadata(request) {
    const { requestId } = request;
    if (!this.permission.canUpdateMetadata) {
      this.refuse('updateMetadata', request, 'no permission to update metadata', { requestId });
      return;
    }
    const changes = { metadata: request.metadata || undefined, name: request.name || undefined, attributes: request.attributes };
    const problem = this.changeProblem(changes);
    if (problem) {
      this.refuse('updateMetadata', request, problem, { requestId, reason: RequestResponse_Reason.LIMIT_EXCEEDED });
      return;
    }
    this.room.updateParticipant(this, changes);
    this.send('requestResponse', new RequestResponse({ requestId: request.requestId, reason: RequestResponse_Reason.OK }));
  }

  refuse(kind, request, message, { requestId = 0, reason = RequestResponse_Reason.NOT_ALLOWED } = {}) {
    this.send('requestResponse', new RequestResponse({
      requestId,
      reason,
      message,
      request: { case: kind, value: request },
    }));
  }

  // What a change of metadata, name or attributes would take past the limits; '' if nothing.
  changeProblem({ metadata, name, attributes }) {
    return participantProblem({ metadata, name, attributes: attributes && mergedAttributes(this.attributes, attributes) });
  }

  // Applies a metadata, name, attributes or permission change; empty attribute values delete.
  apply({ metadata, name, attributes, permission }) {
    if (metadata !== undefined) this.metadata = metadata;
    if (name !== undefined) this.name = name;
    if (attributes) this.attributes = mergedAttributes(this.attributes, attributes);
    if (permission) this.permission = new ParticipantPermission(permission);
    this.changed();
  }

  // --- the end ---

  close() {
    this.removed = true;
    clearTimeout(this.resumeTimer);
    clearInterval(this.bandwidthTimer);
    for (const track of this.tracks.values()) track.stop();
    this.closed = Promise.all([this.publisherTransport.close(), this.subscriberTransport.close()]);
    this.signal?.close(1000, 'left');
    this.signal = null;
    this.pendingSignals = [];
  }
}
