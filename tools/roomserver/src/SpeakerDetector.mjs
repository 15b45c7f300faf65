// Active speakers from the audio levels publishers put in their packets (RFC 6464: 0 is the
// loudest, 127 silence, in -dBov). A participant speaks while a loud packet of theirs arrived
// within the hold time. Each listener is told only when who speaks changes for it.

// Quieter than -50 dBov is background: a room's hum, not a voice.
const SPEAKING_LEVEL_DBOV = 50;
const HOLD_MS = 1000;

const linear = (dBov) => 10 ** (-dBov / 20);

export class SpeakerDetector {
  constructor({ speakingLevel = SPEAKING_LEVEL_DBOV, holdMs = HOLD_MS } = {}) {
    this.speakingLevel = speakingLevel;
    this.holdMs = holdMs;
    this.loud = new Map(); // sid -> [{ at, level }] of loud packets within the hold time
  }

  // One packet's level from participant `sid`.
  observe(sid, dBov, now) {
    if (!(dBov <= this.speakingLevel)) return;
    const samples = this.loud.get(sid) ?? [];
    samples.push({ at: now, level: linear(dBov) });
    this.loud.set(sid, samples);
  }

  forget(sid) {
    this.loud.delete(sid);
  }

  // Who speaks now, loudest first: [{ sid, level }] with level in (0, 1].
  speakers(now) {
    const speaking = [];
    for (const [sid, samples] of this.loud) {
      const recent = samples.filter((sample) => now - sample.at <= this.holdMs);
      if (recent.length === 0) {
        this.loud.delete(sid);
        continue;
      }
      this.loud.set(sid, recent);
      speaking.push({ sid, level: Math.max(...recent.map((sample) => sample.level)) });
    }
    return speaking.sort((a, b) => b.level - a.level);
  }
}

// The announcement that takes a listener who was told `heard` (a set of sids) to `speaking`
// ([{ sid, level }], loudest first): speakers as active, those who stopped as inactive (clients
// read it as changes); null when nothing changed for it.
export function speakerChanges(heard, speaking) {
  const now = new Set(speaking.map((speaker) => speaker.sid));
  const stopped = [...heard].filter((sid) => !now.has(sid));
  const started = [...now].filter((sid) => !heard.has(sid));
  if (stopped.length === 0 && started.length === 0) return null;
  return [
    ...speaking.map(({ sid, level }) => ({ sid, level, active: true })),
    ...stopped.map((sid) => ({ sid, level: 0, active: false })),
  ];
}
