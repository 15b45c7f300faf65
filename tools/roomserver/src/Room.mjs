// A room: its participants in join order, the updates they see of each other, data relay and
// track forwarding between them.
import {
  ConnectionQualityInfo,
  ConnectionQualityUpdate,
  DataPacket,
  DataPacket_Kind,
  DisconnectReason,
  JoinResponse,
  ParticipantInfo_State,
  ParticipantUpdate,
  ReconnectResponse,
  Room as RoomInfo,
  ServerInfo,
  ServerInfo_Edition,
  SpeakerInfo,
  SpeakersChanged,
  TrackUnpublishedResponse,
  UserPacket,
} from '@livekit/protocol';
import { LossMeter, qualityFromLoss, qualityScore } from './ConnectionQuality.mjs';
import { SpeakerDetector, speakerChanges } from './SpeakerDetector.mjs';
import { newId } from './ids.mjs';

export const SERVER_VERSION = '1.9.0';
const SERVER_PROTOCOL = 16;
const PING_INTERVAL_SECONDS = 5;
const PING_TIMEOUT_SECONDS = 15;
// Speakers are re-evaluated this often, so listeners get at most four updates a second.
const SPEAKER_CHECK_INTERVAL_MS = 250;
const CONNECTION_QUALITY_INTERVAL_MS = 2000;
// A client that was still joining when it got a quality may have dropped it (livekit-client passes
// it on only once connected), and an unchanged quality is not sent again: every this many updates
// each listener gets the whole set once more. Clients report changes only.
const CONNECTION_QUALITY_REFRESH_EVERY = 5;
// A client still joining takes speaker and quality updates in without events; this long after its
// connection came up it has finished.
const SETTLE_MS = 2000;

export class Room {
  constructor(name, { log, onEmpty }) {
    this.name = name;
    this.sid = newId('RM_');
    this.createdAtMs = Date.now();
    this.metadata = '';
    this.participants = new Map(); // identity -> Participant, in join order
    this.log = (message) => log(`room ${name}: ${message}`);
    this.onEmpty = onEmpty;
    this.speakerDetector = new SpeakerDetector();
    this.speakerTimer = null; // runs once audio levels arrive
    this.lossMeter = new LossMeter();
    this.qualityTimer = null; // runs while anyone is in the room
    this.qualityUpdates = 0; // quality updates so far, for the periodic whole set
  }

  get isEmpty() {
    return this.participants.size === 0;
  }

  participant(identity) {
    return this.participants.get(identity);
  }

  others(participant) {
    return [...this.participants.values()].filter((p) => p !== participant);
  }

  info() {
    return new RoomInfo({
      sid: this.sid,
      name: this.name,
      metadata: this.metadata,
      creationTime: BigInt(Math.floor(this.createdAtMs / 1000)),
      creationTimeMs: BigInt(this.createdAtMs),
      numParticipants: [...this.participants.values()].filter((p) => p.isVisible).length,
      numPublishers: [...this.participants.values()].filter((p) => p.tracks.size > 0).length,
      emptyTimeout: 300,
      departureTimeout: 20,
    });
  }

  serverInfo() {
    return new ServerInfo({
      edition: ServerInfo_Edition.Standard,
      version: SERVER_VERSION,
      protocol: SERVER_PROTOCOL,
      nodeId: 'ND_loopback',
    });
  }

  // --- joining and leaving ---

  // A newcomer with an identity already present ends the older session.
  admit(participant) {
    const older = this.participants.get(participant.identity);
    // The room stays while the older session goes: the newcomer is about to be in it.
    if (older) this.remove(older, DisconnectReason.DUPLICATE_IDENTITY, { closeIfEmpty: false });
    this.participants.set(participant.identity, participant);
    if (!this.qualityTimer) {
      this.qualityTimer = setInterval(() => this.updateConnectionQuality(), CONNECTION_QUALITY_INTERVAL_MS);
      this.qualityTimer.unref();
    }

    participant.send('join', new JoinResponse({
      room: this.info(),
      participant: participant.info(),
      otherParticipants: this.others(participant).filter((p) => p.isVisible).map((p) => p.info()),
      serverVersion: SERVER_VERSION,
      serverInfo: this.serverInfo(),
      subscriberPrimary: participant.subscriberPrimary,
      pingInterval: PING_INTERVAL_SECONDS,
      pingTimeout: PING_TIMEOUT_SECONDS,
      iceServers: [],
      fastPublish: true,
    }));
    this.broadcast(participant, { includeSelf: false });
    for (const other of this.others(participant)) {
      for (const track of other.tracks.values()) {
        if (track.hasMedia) this.subscribe(participant, track);
      }
    }
    // With the subscriber primary the client needs its offer even without tracks: it carries the
    // data channels. Otherwise the client offers its publisher PC, and subscriptions bring the offer.
    if (participant.subscriberPrimary) participant.requestSubscriberOffer();
  }

  resumed(participant) {
    participant.send('reconnect', new ReconnectResponse({
      iceServers: [],
      serverInfo: this.serverInfo(),
      lastMessageSeq: participant.lastReliableSequence,
    }));
    participant.flushPendingSignals();
  }

  markActive(participant) {
    if (participant.removed || participant.state === ParticipantInfo_State.ACTIVE) return;
    participant.state = ParticipantInfo_State.ACTIVE;
    participant.activeSinceMs = Date.now();
    participant.changed();
    this.broadcast(participant);
  }

  // Ends the participant's session. `notify` sends it a leave with the reason first;
  // `closeIfEmpty` lets the room go when nobody is left.
  remove(participant, reason, { notify = true, closeIfEmpty = true } = {}) {
    if (participant.removed || this.participants.get(participant.identity) !== participant) return;
    if (notify) participant.sendLeave(reason);
    this.participants.delete(participant.identity);
    for (const track of [...participant.tracks.values()]) this.unpublish(participant, track, { tellPublisher: false });
    for (const other of this.participants.values()) {
      for (const track of other.tracks.values()) {
        track.unsubscribe(participant);
      }
    }
    participant.close();
    participant.state = ParticipantInfo_State.DISCONNECTED;
    participant.disconnectReason = reason;
    participant.changed();
    this.broadcast(participant, { includeSelf: false });
    this.speakerDetector.forget(participant.sid);
    if (this.isEmpty) {
      clearInterval(this.speakerTimer);
      clearInterval(this.qualityTimer);
      this.speakerTimer = null;
      this.qualityTimer = null;
    }
    if (closeIfEmpty && this.isEmpty) this.onEmpty(this);
  }

  // Everyone gets `reason`, then the room is gone.
  close(reason) {
    for (const participant of [...this.participants.values()]) this.remove(participant, reason);
  }

  // --- participant state ---

  broadcast(participant, { includeSelf = true } = {}) {
    const update = new ParticipantUpdate({ participants: [participant.info()] });
    for (const other of this.participants.values()) {
      if (other === participant ? includeSelf : participant.isVisible) other.send('update', update);
    }
  }

  updateParticipant(participant, changes) {
    const couldPublish = participant.permission.canPublish;
    const couldSubscribe = participant.permission.canSubscribe;
    participant.apply(changes);
    if (couldPublish && !participant.permission.canPublish) {
      for (const track of [...participant.tracks.values()]) this.unpublish(participant, track);
    }
    if (couldSubscribe && !participant.permission.canSubscribe) {
      let renegotiate = false;
      for (const other of this.others(participant)) {
        for (const track of other.tracks.values()) renegotiate = track.unsubscribe(participant) || renegotiate;
      }
      if (renegotiate) participant.requestSubscriberOffer();
    }
    this.broadcast(participant);
  }

  setTrackMuted(participant, trackSid, muted) {
    const track = participant.tracks.get(trackSid);
    if (!track || track.info.muted === muted) return;
    track.info.muted = muted;
    participant.changed();
    this.broadcast(participant);
  }

  // --- tracks ---

  trackStarted(publisher, track) {
    publisher.changed();
    this.broadcast(publisher);
    for (const subscriber of this.others(publisher)) this.subscribe(subscriber, track);
  }

  subscribe(subscriber, track) {
    if (subscriber.autoSubscribe) this.subscribeByHand(subscriber, track);
  }

  subscribeByHand(subscriber, track) {
    if (!subscriber.permission.canSubscribe || !track.hasMedia) return;
    track.subscribe(subscriber);
    subscriber.requestSubscriberOffer();
  }

  // UpdateSubscription: the subscriber takes or drops the listed tracks.
  updateSubscription(subscriber, { trackSids, subscribe }) {
    for (const trackSid of trackSids) {
      for (const other of this.others(subscriber)) {
        const track = other.tracks.get(trackSid);
        if (!track) continue;
        if (subscribe) this.subscribeByHand(subscriber, track);
        else if (track.unsubscribe(subscriber)) subscriber.requestSubscriberOffer();
      }
    }
  }

  // UpdateTrackSettings: which layer (or none) the subscriber wants of each listed track.
  updateTrackSettings(subscriber, settings) {
    for (const trackSid of settings.trackSids) {
      for (const other of this.others(subscriber)) other.tracks.get(trackSid)?.updateSettings(subscriber, settings);
    }
  }

  subscriberNegotiated(subscriber) {
    for (const other of this.others(subscriber)) {
      for (const track of other.tracks.values()) track.configureSender(subscriber);
    }
  }

  publisherRenegotiated(publisher) {
    for (const track of publisher.stoppedTracks()) this.unpublish(publisher, track);
  }

  unpublish(publisher, track, { tellPublisher = true } = {}) {
    track.stop();
    for (const { participant } of [...track.subscribers.values()]) {
      if (track.unsubscribe(participant)) participant.requestSubscriberOffer();
    }
    publisher.tracks.delete(track.sid);
    if (!tellPublisher) return;
    publisher.send('trackUnpublished', new TrackUnpublishedResponse({ trackSid: track.sid }));
    publisher.changed();
    this.broadcast(publisher);
  }

  // mid -> track sid for the subscriber PC's current offer.
  subscribedMids(subscriber) {
    const mids = {};
    for (const other of this.others(subscriber)) {
      for (const track of other.tracks.values()) {
        const mid = track.midFor(subscriber);
        if (mid !== null) mids[mid] = track.sid;
      }
    }
    return mids;
  }

  // --- speakers ---

  audioLevel(publisher, dBov, now) {
    this.speakerDetector.observe(publisher.sid, dBov, now);
    if (this.speakerTimer) return;
    this.speakerTimer = setInterval(() => this.checkSpeakers(), SPEAKER_CHECK_INTERVAL_MS);
    this.speakerTimer.unref();
  }

  isSettled(participant, now) {
    return participant.state === ParticipantInfo_State.ACTIVE && now - participant.activeSinceMs >= SETTLE_MS;
  }

  // A newcomer is told of those already speaking once it has settled.
  checkSpeakers() {
    this.announceSpeakers(this.speakerDetector.speakers(Date.now()), { settledOnly: true });
  }

  // speaking: [{ sid, level }], loudest first. Each listener hears of a change in who speaks from
  // what it was told last.
  announceSpeakers(speaking, { settledOnly = false } = {}) {
    const now = Date.now();
    for (const listener of this.participants.values()) {
      if (settledOnly && !this.isSettled(listener, now)) continue;
      const changes = speakerChanges(listener.heardSpeakers, speaking);
      if (!changes) continue;
      listener.heardSpeakers = new Set(speaking.map((speaker) => speaker.sid));
      listener.send('speakersChanged', new SpeakersChanged({ speakers: changes.map((change) => new SpeakerInfo(change)) }));
    }
  }

  // --- connection quality ---

  // Everyone hears of each participant's quality once and then when it changes. A quality set
  // through the test API stands instead of the measured one.
  updateConnectionQuality() {
    const current = new Map();
    for (const participant of this.participants.values()) {
      if (!participant.isVisible) continue;
      let loss = 0;
      for (const track of participant.tracks.values()) loss = Math.max(loss, track.inboundLoss(this.lossMeter));
      for (const other of this.others(participant)) {
        for (const track of other.tracks.values()) loss = Math.max(loss, track.outboundLoss(participant));
      }
      const measured = qualityFromLoss(loss, { connected: participant.signal !== null });
      current.set(participant.sid, participant.qualityOverride ?? measured);
    }
    const now = Date.now();
    this.qualityUpdates += 1;
    const refresh = this.qualityUpdates % CONNECTION_QUALITY_REFRESH_EVERY === 0;
    for (const listener of this.participants.values()) {
      if (!this.isSettled(listener, now)) continue;
      if (refresh) listener.seenQualities.clear();
      const updates = [];
      for (const [sid, quality] of current) {
        if (listener.seenQualities.get(sid) === quality) continue;
        listener.seenQualities.set(sid, quality);
        updates.push(new ConnectionQualityInfo({ participantSid: sid, quality, score: qualityScore(quality) }));
      }
      if (updates.length > 0) listener.send('connectionQuality', new ConnectionQualityUpdate({ updates }));
    }
  }

  // --- data ---

  // A packet from a participant's publisher channel, relayed with the sender's identity.
  relayData(sender, bytes, kind) {
    if (!sender.permission.canPublishData) {
      this.log(`data from ${sender.identity} dropped: it may not publish data`);
      return;
    }
    let packet;
    try {
      packet = DataPacket.fromBinary(new Uint8Array(bytes));
    } catch (error) {
      this.log(`malformed data packet from ${sender.identity} dropped: ${error.message}`);
      return;
    }
    // Speaker updates are the server's to send; a packet with nothing in it carries nothing.
    if (packet.value.case === 'speaker' || packet.value.case === undefined) {
      this.log(`data packet of kind ${packet.value.case ?? 'none'} from ${sender.identity} not relayed`);
      return;
    }
    packet.kind = kind;
    packet.participantIdentity = sender.identity;
    packet.participantSid = sender.sid;
    if (kind === DataPacket_Kind.RELIABLE && packet.sequence > sender.lastReliableSequence) {
      sender.lastReliableSequence = packet.sequence;
    }
    let destinations = packet.destinationIdentities;
    if (packet.value.case === 'user') {
      const user = packet.value.value;
      user.participantIdentity = sender.identity;
      user.participantSid = sender.sid;
      if (destinations.length === 0) destinations = user.destinationIdentities;
      if (packet.destinationIdentities.length === 0) packet.destinationIdentities = [...user.destinationIdentities];
    }
    this.deliver(packet, sender, destinations);
  }

  // Data from the server itself: no sender identity or sid.
  sendServerData({ payload, topic, kind, destinationIdentities, destinationSids, nonce }) {
    const identities = [...destinationIdentities];
    for (const sid of destinationSids) {
      const match = [...this.participants.values()].find((p) => p.sid === sid);
      if (match) identities.push(match.identity);
    }
    const packet = new DataPacket({
      kind,
      destinationIdentities: identities,
      value: {
        case: 'user',
        value: new UserPacket({ payload, topic, destinationIdentities: identities, nonce }),
      },
    });
    this.deliver(packet, null, identities);
  }

  deliver(packet, sender, destinations) {
    const wire = packet.toBinary();
    for (const participant of this.participants.values()) {
      if (participant === sender) continue;
      if (destinations.length > 0 && !destinations.includes(participant.identity)) continue;
      participant.sendData(wire, packet.kind);
    }
  }
}
