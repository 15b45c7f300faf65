// How much client-given state the server keeps: each request is bounded, so that thousands of
// tracks or names of a megabyte cannot grow the server without end. Metadata and attributes are
// bounded as on LiveKit (64 KiB each).
export const LIMITS = Object.freeze({
  tracksPerParticipant: 32,
  layersPerTrack: 3, // one per video quality
  nameCharacters: 256, // room names, identities, participant and track names, track cids
  metadataBytes: 64 << 10,
  attributesBytes: 64 << 10, // keys and values together
});

function characters(text) {
  // Counting code points costs a copy; most texts are short enough to pass on their length alone.
  return text.length <= LIMITS.nameCharacters ? text.length : [...text].length;
}

function bytes(text) {
  return Buffer.byteLength(text, 'utf8');
}

// The first of `names` ([what, text] pairs) longer than a name may be, as a message; '' if none.
export function nameProblem(names) {
  const long = names.find(([, text]) => typeof text === 'string' && characters(text) > LIMITS.nameCharacters);
  return long ? `the ${long[0]} is longer than ${LIMITS.nameCharacters} characters` : '';
}

// What a participant's state ({ identity, name, metadata, attributes }, any of them left out)
// exceeds, as a message; '' if nothing.
export function participantProblem({ identity, name, metadata, attributes }) {
  const problem = nameProblem([['identity', identity], ['participant name', name]]);
  if (problem) return problem;
  if (typeof metadata === 'string' && bytes(metadata) > LIMITS.metadataBytes) {
    return `the metadata is larger than ${LIMITS.metadataBytes} bytes`;
  }
  const attributesSize = Object.entries(attributes ?? {}).reduce((sum, [key, value]) => sum + bytes(key) + bytes(value), 0);
  if (attributesSize > LIMITS.attributesBytes) return `the attributes are larger than ${LIMITS.attributesBytes} bytes together`;
  return '';
}

// What an AddTrackRequest from a participant with `trackCount` tracks exceeds; '' if nothing.
export function trackProblem(request, trackCount) {
  if (trackCount >= LIMITS.tracksPerParticipant) return `a participant publishes at most ${LIMITS.tracksPerParticipant} tracks`;
  if (request.layers.length > LIMITS.layersPerTrack) return `a track has at most ${LIMITS.layersPerTrack} layers`;
  return nameProblem([
    ['track name', request.name],
    ['track cid', request.cid],
    ['track stream', request.stream],
    ['track codec', request.simulcastCodecs[0]?.codec],
    ...request.layers.map((layer) => ['layer rid', layer.rid]),
  ]);
}
