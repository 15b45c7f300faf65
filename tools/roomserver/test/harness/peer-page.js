// Runs in the browser page: one livekit-client Room as an independent peer. Everything it sees is
// recorded in window.peer.events as plain objects for the test to wait on.
(() => {
  const { Room, RoomEvent, DataPacket_Kind, LocalAudioTrack, Track, VideoQuality, createLocalAudioTrack, createLocalVideoTrack } = window.LivekitClient;
  const decoder = new TextDecoder();
  const events = [];
  const decodedFrames = {}; // track sid -> { count, width, height, firstFrameAt, lastFrameAt, longestGapMs }
  const VIDEO_REPORT_MS = 500;
  let room = null;
  let videoTimer = null;
  let joinStartedAt = null;
  let cameraQuality = null; // the layer asked for every remote camera, once set

  // The page clock: milliseconds since the epoch, finer than Date.now(), the same for every page.
  const pageNow = (at = performance.now()) => performance.timeOrigin + at;

  const record = (type, fields = {}) => {
    const event = { type, at: Date.now(), ...fields };
    events.push(event);
    window.peer.onEvent?.(event);
  };
  // Binary payloads cross to Node as base64.
  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const identityOf = (participant) => participant?.identity ?? null;
  const trackFields = (pub, p) => ({ identity: p.identity, trackSid: pub.trackSid, name: pub.trackName, kind: pub.kind, source: pub.source });

  // Counts the frames a video element presents (decoded video, not just packets) and reports
  // them as `video` events: at the first frame, when the size changes, and otherwise at most every
  // VIDEO_REPORT_MS, the newest count always following within that time. longestGapMs is the
  // longest time between two presented frames so far: how long the picture froze at worst.
  function watchFrames(video, pub, p) {
    const frames = { count: 0, width: 0, height: 0, firstFrameAt: null, lastFrameAt: null, longestGapMs: 0 };
    decodedFrames[pub.trackSid] = frames;
    let reportedAt = -Infinity;
    let trailing = null;
    const report = () => {
      trailing = null;
      reportedAt = performance.now();
      record('video', {
        ...trackFields(pub, p), frames: frames.count, width: frames.width, height: frames.height,
        firstFrameAt: frames.firstFrameAt, lastFrameAt: frames.lastFrameAt, longestGapMs: frames.longestGapMs,
      });
    };
    const onFrame = (now, metadata) => {
      const resized = metadata.width !== frames.width || metadata.height !== frames.height;
      frames.count += 1;
      frames.width = metadata.width;
      frames.height = metadata.height;
      const presentedAt = pageNow(metadata.presentationTime ?? now);
      frames.firstFrameAt ??= presentedAt;
      if (frames.lastFrameAt !== null) frames.longestGapMs = Math.max(frames.longestGapMs, presentedAt - frames.lastFrameAt);
      frames.lastFrameAt = presentedAt;
      if (frames.count === 1 || resized || now - reportedAt >= VIDEO_REPORT_MS) {
        clearTimeout(trailing);
        report();
      } else {
        trailing ??= setTimeout(report, VIDEO_REPORT_MS - (now - reportedAt));
      }
      video.requestVideoFrameCallback(onFrame);
    };
    video.requestVideoFrameCallback(onFrame);
  }

  function listen(r) {
    r.on(RoomEvent.ParticipantConnected, (p) => record('participantConnected', { identity: p.identity, metadata: p.metadata, attributes: { ...p.attributes } }))
      .on(RoomEvent.ParticipantActive, (p) => record('participantActive', { identity: p.identity }))
      .on(RoomEvent.ParticipantDisconnected, (p) => record('participantDisconnected', { identity: p.identity }))
      .on(RoomEvent.ParticipantMetadataChanged, (_, p) => record('metadataChanged', { identity: p.identity, metadata: p.metadata }))
      .on(RoomEvent.ParticipantNameChanged, (name, p) => record('nameChanged', { identity: p.identity, name }))
      .on(RoomEvent.ParticipantAttributesChanged, (changed, p) => record('attributesChanged', { identity: p.identity, changed: { ...changed }, attributes: { ...p.attributes } }))
      .on(RoomEvent.ParticipantPermissionsChanged, (_, p) => record('permissionsChanged', { identity: p.identity, canPublishData: p.permissions?.canPublishData ?? null }))
      .on(RoomEvent.DataReceived, (payload, p, kind, topic) => record('data', {
        text: decoder.decode(payload), payload: toBase64(payload), from: identityOf(p), reliable: kind === DataPacket_Kind.RELIABLE, topic: topic ?? null,
      }))
      .on(RoomEvent.ActiveSpeakersChanged, (speakers) => record('activeSpeakers', { identities: speakers.map((p) => p.identity) }))
      .on(RoomEvent.ConnectionQualityChanged, (quality, p) => record('connectionQuality', { identity: p.identity, quality }))
      .on(RoomEvent.Disconnected, (reason) => record('disconnected', { reason: reason ?? null }))
      .on(RoomEvent.Reconnecting, () => record('reconnecting'))
      .on(RoomEvent.Reconnected, () => record('reconnected'))
      .on(RoomEvent.SignalReconnecting, () => record('signalReconnecting'))
      .on(RoomEvent.TrackSubscribed, (track, pub, p) => {
        record('trackSubscribed', { ...trackFields(pub, p), mimeType: pub.mimeType ?? null });
        if (cameraQuality !== null && pub.source === Track.Source.Camera) pub.setVideoQuality(cameraQuality);
        if (track.kind === 'video') {
          const video = document.createElement('video');
          video.muted = true;
          video.autoplay = true;
          video.dataset.trackSid = pub.trackSid;
          document.body.appendChild(video);
          track.attach(video);
          watchFrames(video, pub, p);
        } else {
          // Remote audio is only decoded while something plays it.
          const audio = document.createElement('audio');
          audio.autoplay = true;
          document.body.appendChild(audio);
          track.attach(audio);
        }
      })
      .on(RoomEvent.TrackMuted, (pub, p) => record('trackMuted', trackFields(pub, p)))
      .on(RoomEvent.TrackUnmuted, (pub, p) => record('trackUnmuted', trackFields(pub, p)))
      .on(RoomEvent.TrackUnpublished, (pub, p) => record('trackUnpublished', trackFields(pub, p)))
      .on(RoomEvent.LocalTrackUnpublished, (pub) => record('localTrackUnpublished', { trackSid: pub.trackSid }))
      .on(RoomEvent.TrackUnsubscribed, (_, pub, p) => record('trackUnsubscribed', trackFields(pub, p)));
  }

  window.peer = {
    events,
    decodedFrames,
    onEvent: null, // called with every recorded event, when set

    async connect(url, token, { roomOptions = {}, textTopics = [], byteTopics = [] } = {}) {
      joinStartedAt = pageNow();
      room = new Room({ singlePeerConnection: false, ...roomOptions });
      listen(room);
      for (const topic of textTopics) {
        room.registerTextStreamHandler(topic, async (reader, from) => {
          const text = await reader.readAll();
          record('textStream', { topic, text, from: from.identity, streamId: reader.info.id });
        });
      }
      for (const topic of byteTopics) {
        room.registerByteStreamHandler(topic, async (reader, from) => {
          const chunks = await reader.readAll();
          const bytes = new Uint8Array(chunks.reduce((n, chunk) => n + chunk.length, 0));
          chunks.reduce((offset, chunk) => (bytes.set(chunk, offset), offset + chunk.length), 0);
          record('bytes', { topic, payload: toBase64(bytes), from: from.identity, streamId: reader.info.id });
        });
      }
      try {
        await room.connect(url, token);
      } catch (error) {
        return { error: error.message, status: error.status ?? null, reason: error.reason ?? null };
      }
      // livekit-client keeps speaker updates that come while it connects but raises no event for
      // them: what it was told by now is recorded as one.
      if (room.activeSpeakers.length > 0) record('activeSpeakers', { identities: room.activeSpeakers.map((p) => p.identity) });
      return {
        identity: room.localParticipant.identity,
        sid: room.localParticipant.sid,
        roomSid: await room.getSid(),
        startedAt: joinStartedAt,
        joinedAt: pageNow(),
        remotes: [...room.remoteParticipants.values()].map((p) => ({ identity: p.identity, metadata: p.metadata })),
      };
    },

    remoteIdentities() {
      return [...room.remoteParticipants.keys()].sort();
    },

    state() {
      return room?.state ?? null;
    },

    async publishText(text, options) {
      await room.localParticipant.publishData(new TextEncoder().encode(text), options);
    },

    async publishBytes(payload, options) {
      await room.localParticipant.publishData(fromBase64(payload), options);
    },

    // A byte stream (header, chunks, trailer) to the destinations of `options`.
    async streamBytes(payload, options) {
      const bytes = fromBase64(payload);
      const writer = await room.localParticipant.streamBytes({ ...options, totalSize: bytes.length });
      await writer.write(bytes);
      await writer.close();
      return writer.info.id;
    },

    // A text stream written as a header, several chunks and a trailer.
    async streamText(parts, options) {
      const writer = await room.localParticipant.streamText(options);
      for (const part of parts) await writer.write(part);
      await writer.close();
      return writer.info.id;
    },

    async setMetadata(metadata) {
      await room.localParticipant.setMetadata(metadata);
    },

    async setAttributes(attributes) {
      await room.localParticipant.setAttributes(attributes);
    },

    async setName(name) {
      await room.localParticipant.setName(name);
    },

    // Publishes a canvas that changes every frame, so every frame differs for the encoder.
    async publishVideo() {
      const canvas = document.createElement('canvas');
      canvas.width = 320;
      canvas.height = 240;
      const context = canvas.getContext('2d');
      let n = 0;
      videoTimer = setInterval(() => {
        n += 1;
        context.fillStyle = `hsl(${(n * 7) % 360} 80% 50%)`;
        context.fillRect(0, 0, 320, 240);
        context.fillStyle = '#fff';
        context.fillText(String(n), 20 + (n % 200), 120);
      }, 50);
      const [track] = canvas.captureStream(20).getVideoTracks();
      const publication = await room.localParticipant.publishTrack(track, { simulcast: false, videoCodec: 'vp8', name: 'canvas' });
      return publication.trackSid;
    },

    // Publishes a camera drawn on a canvas at `fps`: a drifting colour and a moving block, so every
    // frame differs for the encoder. The resolution is kept under load, so a subscriber of one
    // layer sees the size asked for. With `source` "screen_share" it is a shared screen named "screen".
    async publishSyntheticCamera({ width = 640, height = 480, fps = 30, codec = 'vp8', simulcast = true, source = 'camera' } = {}) {
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext('2d');
      const side = Math.max(8, Math.round(height / 6));
      let n = 0;
      clearInterval(videoTimer);
      videoTimer = setInterval(() => {
        n += 1;
        context.fillStyle = `hsl(${(n * 3) % 360} 70% 45%)`;
        context.fillRect(0, 0, width, height);
        context.fillStyle = '#fff';
        context.fillRect((n * 7) % (width - side), (n * 3) % (height - side), side, side);
      }, 1000 / fps);
      const [track] = canvas.captureStream(fps).getVideoTracks();
      const publication = await room.localParticipant.publishTrack(track, {
        ...(source === 'screen_share' ? { name: 'screen', source: Track.Source.ScreenShare } : { name: 'camera', source: Track.Source.Camera }),
        videoCodec: codec, simulcast, degradationPreference: 'maintain-resolution',
      });
      return { sid: publication.trackSid, name: publication.trackName };
    },

    // Publishes the fake camera; `options` go to publishTrack (simulcast, videoCodec, ...).
    async publishCamera({ width = 640, height = 480, frameRate = 15, ...options } = {}) {
      const track = await createLocalVideoTrack({ resolution: { width, height, frameRate } });
      const publication = await room.localParticipant.publishTrack(track, { name: 'camera', ...options });
      return publication.trackSid;
    },

    // Publishes the fake microphone (a periodic beep); `options` go to publishTrack (red, dtx).
    async publishMicrophone(options = {}) {
      const track = await createLocalAudioTrack();
      const publication = await room.localParticipant.publishTrack(track, { name: 'microphone', ...options });
      return publication.trackSid;
    },

    // Publishes a steady sine of `hz` made with Web Audio as screen-share sound ("screen-audio").
    async publishScreenAudio({ hz = 440 } = {}) {
      const context = new AudioContext({ sampleRate: 48000 });
      const oscillator = context.createOscillator();
      oscillator.frequency.value = hz;
      const gain = context.createGain();
      gain.gain.value = 0.5;
      const destination = context.createMediaStreamDestination();
      oscillator.connect(gain).connect(destination);
      oscillator.start();
      await context.resume();
      const track = new LocalAudioTrack(destination.stream.getAudioTracks()[0]);
      const publication = await room.localParticipant.publishTrack(track, {
        name: 'screen-audio', source: Track.Source.ScreenShareAudio, dtx: false, red: false,
      });
      return { sid: publication.trackSid, name: publication.trackName };
    },

    remotePublication(trackSid) {
      for (const participant of room.remoteParticipants.values()) {
        const publication = participant.trackPublications.get(trackSid);
        if (publication) return publication;
      }
      return null;
    },

    // The receiving side of a subscribed track, from its inbound-rtp statistics.
    async inboundStats(trackSid) {
      const receiver = window.peer.remotePublication(trackSid)?.track?.receiver;
      if (!receiver) return null;
      const report = await receiver.getStats();
      let inbound = null;
      const codecs = {};
      report.forEach((stat) => {
        if (stat.type === 'inbound-rtp') inbound = stat;
        if (stat.type === 'codec') codecs[stat.id] = stat.mimeType;
      });
      if (!inbound) return null;
      return {
        packetsReceived: inbound.packetsReceived ?? 0,
        bytesReceived: inbound.bytesReceived ?? 0,
        audioLevel: inbound.audioLevel ?? 0,
        totalAudioEnergy: inbound.totalAudioEnergy ?? 0,
        framesDecoded: inbound.framesDecoded ?? 0,
        keyFramesDecoded: inbound.keyFramesDecoded ?? 0,
        frameWidth: inbound.frameWidth ?? 0,
        mimeType: codecs[inbound.codecId] ?? null,
        pliCount: inbound.pliCount ?? 0,
        packetsLost: inbound.packetsLost ?? 0,
      };
    },

    // The quality the room shows for a participant now, the local one included: what the server
    // last reported, also when it came before the room was connected and so raised no event.
    connectionQualityOf(identity) {
      const participant =
        identity === room.localParticipant.identity ? room.localParticipant : room.remoteParticipants.get(identity);
      return participant?.connectionQuality ?? null;
    },

    // The codecs negotiated for a track: [sending, in order] for a local one, [receiving] for a
    // remote one; the first is what a sender sends with.
    negotiatedCodecs(trackSid) {
      const local = room.localParticipant.trackPublications.get(trackSid);
      const rtp = local ? local.track.sender : window.peer.remotePublication(trackSid)?.track?.receiver;
      return rtp ? rtp.getParameters().codecs.map((codec) => codec.mimeType.toLowerCase()) : null;
    },

    // What the publisher's congestion control lets it send, against what all its encodings
    // together may use (maxBitrate).
    async outboundStats(trackSid) {
      const { sender } = room.localParticipant.trackPublications.get(trackSid).track;
      const maxBitrate = sender.getParameters().encodings.reduce((sum, encoding) => sum + (encoding.maxBitrate ?? 0), 0);
      const report = await sender.getStats();
      let availableOutgoingBitrate = 0;
      const layers = {};
      report.forEach((stat) => {
        if (stat.type === 'candidate-pair' && stat.nominated) availableOutgoingBitrate = stat.availableOutgoingBitrate ?? 0;
        if (stat.type === 'outbound-rtp') layers[stat.rid ?? ''] = { frameWidth: stat.frameWidth ?? 0, bytesSent: stat.bytesSent ?? 0, framesEncoded: stat.framesEncoded ?? 0 };
      });
      return { availableOutgoingBitrate, maxBitrate, layers };
    },

    setVideoQuality(trackSid, quality) {
      window.peer.remotePublication(trackSid).setVideoQuality(VideoQuality[quality]);
    },

    // The size the subscriber shows the video at; the server picks the layer that covers it.
    setVideoDimensions(trackSid, width, height) {
      window.peer.remotePublication(trackSid).setVideoDimensions({ width, height });
    },

    // Makes this subscriber send a keyframe request (PLI) for the track, as a decoder that lost
    // its picture would: through an encoded transform that passes frames through unchanged.
    async requestKeyframe(trackSid) {
      const receiver = window.peer.remotePublication(trackSid).track.receiver;
      if (!receiver.keyframeWorker) {
        const source = `onrtctransform = (event) => {
          const transformer = event.transformer;
          transformer.readable.pipeTo(transformer.writable);
          onmessage = () => transformer.sendKeyFrameRequest().then(() => postMessage('sent'), (e) => postMessage(String(e)));
          postMessage('ready');
        };`;
        const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
        const ready = new Promise((resolve) => { worker.onmessage = resolve; });
        receiver.transform = new RTCRtpScriptTransform(worker, {});
        await ready;
        receiver.keyframeWorker = worker;
      }
      const worker = receiver.keyframeWorker;
      return new Promise((resolve) => {
        worker.onmessage = (event) => resolve(event.data);
        worker.postMessage('keyframe');
      });
    },

    async setTracksMuted(muted) {
      for (const publication of room.localParticipant.trackPublications.values()) {
        await (muted ? publication.mute() : publication.unmute());
      }
    },

    // Mutes, unmutes or unpublishes the published camera; throws when there is none.
    // Receives every remote camera, present and later, at the layer named "low", "medium" or "high".
    async receiveCamerasAt(name) {
      const quality = { low: VideoQuality.LOW, medium: VideoQuality.MEDIUM, high: VideoQuality.HIGH }[name];
      if (quality === undefined) throw new Error('the quality must be "low", "medium" or "high"');
      cameraQuality = quality;
      for (const participant of room.remoteParticipants.values())
        for (const pub of participant.videoTrackPublications.values())
          if (pub.source === Track.Source.Camera) pub.setVideoQuality(quality);
    },

    async setCameraState(change) {
      const publication = room.localParticipant.getTrackPublication(Track.Source.Camera);
      if (!publication?.track) throw new Error('no camera is published');
      if (change === 'mute') await publication.mute();
      else if (change === 'unmute') await publication.unmute();
      else if (change === 'unpublish') await room.localParticipant.unpublishTrack(publication.track);
      else throw new Error(`unknown camera change ${change}`);
    },

    async unpublishAll() {
      for (const publication of room.localParticipant.trackPublications.values()) {
        await room.localParticipant.unpublishTrack(publication.track);
      }
      clearInterval(videoTimer);
    },

    async disconnect() {
      clearInterval(videoTimer);
      await room?.disconnect();
    },
  };
})();
