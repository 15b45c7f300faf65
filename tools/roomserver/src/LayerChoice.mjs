// Which simulcast layer a subscriber gets, from the layers now arriving and what it asked for.
import { VideoQuality } from '@livekit/protocol';

// LiveKit clients name their layers q, h and f, lowest first.
const QUALITY_BY_RID = { q: VideoQuality.LOW, h: VideoQuality.MEDIUM, f: VideoQuality.HIGH };

// The quality of the stream with this rid, from the publisher's announced layers (which may
// name their rid) or the usual names; a stream without rid is the whole track.
export function qualityOfRid(rid, announcedLayers = []) {
  if (!rid) return VideoQuality.HIGH;
  const named = announcedLayers.find((layer) => layer.rid === rid);
  if (named) return named.quality;
  return QUALITY_BY_RID[rid] ?? VideoQuality.HIGH;
}

// The announced size of the layer of `quality`, or 0 x 0 when unknown.
export function sizeOfQuality(quality, announcedLayers = []) {
  const layer = announcedLayers.find((l) => l.quality === quality);
  return { width: layer?.width ?? 0, height: layer?.height ?? 0 };
}

// layers: [{ key, quality, width, height }] of the streams arriving now. settings: the
// subscriber's { disabled, quality, width, height }, all optional. Returns the key of the layer
// to forward, or null for none.
// A size asks for the smallest layer that covers it; a quality for the best layer at or below it;
// neither for the best layer there is. Nothing suitable arriving falls back to the nearest.
export function chooseLayer(layers, settings = {}) {
  if (settings.disabled || settings.quality === VideoQuality.OFF || layers.length === 0) return null;
  const ordered = [...layers].sort((a, b) => a.quality - b.quality || a.width - b.width);
  const width = settings.width ?? 0;
  const height = settings.height ?? 0;
  if (width > 0 || height > 0) {
    const sized = ordered.filter((layer) => layer.width > 0 || layer.height > 0);
    if (sized.length > 0) {
      const covering = sized.find((layer) => layer.width >= width && layer.height >= height);
      return (covering ?? sized[sized.length - 1]).key;
    }
  }
  const quality = settings.quality ?? VideoQuality.HIGH;
  const atOrBelow = ordered.filter((layer) => layer.quality <= quality);
  return (atOrBelow.length > 0 ? atOrBelow[atOrBelow.length - 1] : ordered[0]).key;
}
