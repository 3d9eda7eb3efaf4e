// Every sound is synthesized with Web Audio on one AudioContext shared by the page. Each
// play* function schedules its graph from the context's current time and returns at once;
// any failure (no Web Audio, a refused context, a node that cannot be made) stays silent.
//
//   if (soundOn(options)) playChime();   // scenes ask only when the flight has sound on
//
// The context is made at the first request and never before, so a page that plays no sound
// never opens an audio device. It is never closed, but it is suspended once the sounds have
// been quiet for a few seconds: a running context keeps the engine's audio output thread and
// audio service waking hundreds of times a second. The next sound resumes it.

export const SUSPEND_AFTER_QUIET_MS = 3000;

let sharedContext = null;
let quietFrom = 0; // Date.now() at which the last sound scheduled so far has ended
let suspendTimer = null;
let suspendAsked = false;

export function getAudioContext() {
  if (!sharedContext) {
    const AudioContextClass = globalThis.AudioContext || globalThis.webkitAudioContext;
    sharedContext = new AudioContextClass();
  }
  // A suspension asked for but not yet done counts as done: the resume is queued after it.
  if (sharedContext.state === 'suspended' || suspendAsked) {
    suspendAsked = false;
    try {
      // Not awaited: the sound is scheduled anyway and plays once the context runs.
      Promise.resolve(sharedContext.resume()).catch(() => {});
    } catch { /* ignored as well */ }
  }
  return sharedContext;
}

function suspendWhenQuiet() {
  suspendTimer = null;
  if (!sharedContext) return;
  suspendAsked = true;
  try {
    Promise.resolve(sharedContext.suspend()).catch(() => {});
  } catch { /* a context that cannot suspend simply keeps running */ }
}

/** Keeps the context running until `seconds` from now, plus the quiet time. */
function keepRunningFor(seconds) {
  const end = Date.now() + seconds * 1000;
  if (suspendTimer !== null && end <= quietFrom) return;
  quietFrom = Math.max(quietFrom, end);
  clearTimeout(suspendTimer);
  suspendTimer = setTimeout(suspendWhenQuiet, quietFrom - Date.now() + SUSPEND_AFTER_QUIET_MS);
}

/** One-shot white noise of the given length, neither started nor connected. */
export function createNoise(context, seconds) {
  const length = Math.ceil(context.sampleRate * seconds);
  const buffer = context.createBuffer(1, length, context.sampleRate);
  const samples = buffer.getChannelData(0);
  for (let i = 0; i < length; i += 1) samples[i] = Math.random() * 2 - 1;
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.loop = false;
  return source;
}

// Schedules are lists of [kind, value, seconds after t0]: "set", "lin" or "exp".
function schedule(param, t0, points) {
  for (const [kind, value, at] of points) {
    if (kind === 'set') param.setValueAtTime(value, t0 + at);
    else if (kind === 'lin') param.linearRampToValueAtTime(value, t0 + at);
    else param.exponentialRampToValueAtTime(value, t0 + at);
  }
}

function oscillator(context, type, frequency) {
  const node = context.createOscillator();
  node.type = type;
  if (typeof frequency === 'number') node.frequency.value = frequency;
  return node;
}

function gainNode(context, value) {
  const node = context.createGain();
  if (typeof value === 'number') node.gain.value = value;
  return node;
}

function biquad(context, type, frequency, q = 1) {
  const node = context.createBiquadFilter();
  node.type = type;
  if (typeof frequency === 'number') node.frequency.value = frequency;
  node.Q.value = q;
  return node;
}

/** A sine at `rate` Hz scaled to `depth`, added to `target`; returns the source to start. */
function modulator(context, target, rate, depth) {
  const source = oscillator(context, 'sine', rate);
  const amount = gainNode(context, depth);
  source.connect(amount);
  amount.connect(target);
  return source;
}

function playBetween(sources, t0, start, stop) {
  for (const source of sources) {
    source.start(t0 + start);
    source.stop(t0 + stop);
  }
}

// `seconds`: how long the sound lasts once scheduled.
function protectedSound(seconds, build) {
  return function play() {
    try {
      const context = getAudioContext();
      keepRunningFor(seconds);
      build(context, context.currentTime);
    } catch {
      // A sound that cannot play stays silent; parts already started play on.
    }
  };
}

/** Rising, then falling sine with vibrato (2.7 s). */
export const playUfoSweep = protectedSound(2.7, (context, t0) => {
  const tone = oscillator(context, 'sine');
  const envelope = gainNode(context);
  const vibrato = modulator(context, tone.frequency, 7, 18);
  tone.connect(envelope);
  envelope.connect(context.destination);
  schedule(tone.frequency, t0, [['set', 280, 0], ['exp', 720, 1.1], ['exp', 380, 2.4]]);
  schedule(envelope.gain, t0, [['set', 0, 0], ['lin', 0.06, 0.15], ['lin', 0.0001, 2.6]]);
  playBetween([tone, vibrato], t0, 0, 2.7);
});

/** Two slightly detuned sawtooths rising together under a slow tremolo (3.5 s). */
export const playAbductionHum = protectedSound(3.5, (context, t0) => {
  const master = gainNode(context);
  const tones = [0, 12].map((detune) => {
    const tone = oscillator(context, 'sawtooth');
    tone.detune.value = detune;
    tone.connect(master);
    schedule(tone.frequency, t0, [['set', 110, 0], ['lin', 180, 3.0]]);
    return tone;
  });
  const tremolo = modulator(context, master.gain, 3.2, 0.02);
  master.connect(context.destination);
  schedule(master.gain, t0, [['set', 0, 0], ['lin', 0.05, 0.4], ['lin', 0.0001, 3.4]]);
  playBetween([...tones, tremolo], t0, 0, 3.5);
});

const HORN_TONES = [
  { frequency: 311, offset: 0, length: 0.35 },
  { frequency: 311, offset: 0.5, length: 0.9 },
  { frequency: 415, offset: 0.5, length: 0.9 },
];

/** A short toot, then a two-note chord (1.5 s). */
export const playTrainHorn = protectedSound(1.5, (context, t0) => {
  for (const { frequency, offset, length } of HORN_TONES) {
    const tone = oscillator(context, 'triangle', frequency);
    const envelope = gainNode(context);
    tone.connect(envelope);
    envelope.connect(context.destination);
    schedule(envelope.gain, t0, [
      ['set', 0, offset], ['lin', 0.05, offset + 0.06], ['lin', 0.0001, offset + length],
    ]);
    playBetween([tone], t0, offset, offset + length + 0.1);
  }
});

/** A falling sine with fast vibrato (0.5 s). */
export const playMeow = protectedSound(0.5, (context, t0) => {
  const tone = oscillator(context, 'sine');
  const envelope = gainNode(context);
  const vibrato = modulator(context, tone.frequency, 9, 22);
  tone.connect(envelope);
  envelope.connect(context.destination);
  schedule(tone.frequency, t0, [['set', 680, 0], ['exp', 340, 0.42]]);
  schedule(envelope.gain, t0, [['set', 0, 0], ['lin', 0.07, 0.06], ['lin', 0.0001, 0.45]]);
  playBetween([tone, vibrato], t0, 0, 0.5);
});

/** A dull knock of filtered noise (0.15 s). */
export const playThud = protectedSound(0.15, (context, t0) => {
  const noise = createNoise(context, 0.15);
  const filter = biquad(context, 'lowpass', 220, 1);
  const envelope = gainNode(context);
  noise.connect(filter);
  filter.connect(envelope);
  envelope.connect(context.destination);
  schedule(envelope.gain, t0, [['set', 0.18, 0], ['exp', 0.0001, 0.14]]);
  noise.start(t0);
});

/** Noise swept upward (0.6 s). */
export const playWhoosh = protectedSound(0.6, (context, t0) => {
  const noise = createNoise(context, 0.6);
  const filter = biquad(context, 'bandpass', undefined, 1.4);
  const envelope = gainNode(context);
  noise.connect(filter);
  filter.connect(envelope);
  envelope.connect(context.destination);
  schedule(filter.frequency, t0, [['set', 300, 0], ['exp', 2200, 0.5]]);
  schedule(envelope.gain, t0, [['set', 0, 0], ['lin', 0.09, 0.12], ['lin', 0.0001, 0.55]]);
  noise.start(t0);
});

/** A low sawtooth drone with a fast tremolo over muffled noise (2.9 s). */
export const playPlaneEngine = protectedSound(2.9, (context, t0) => {
  const engine = oscillator(context, 'sawtooth');
  const engineEnvelope = gainNode(context);
  const tremolo = modulator(context, engineEnvelope.gain, 26, 0.02);
  engine.connect(engineEnvelope);
  engineEnvelope.connect(context.destination);
  schedule(engine.frequency, t0, [['set', 82, 0], ['lin', 96, 1.2], ['lin', 78, 2.6]]);
  schedule(engineEnvelope.gain, t0, [['set', 0, 0], ['lin', 0.05, 0.2], ['lin', 0.0001, 2.8]]);

  const noise = createNoise(context, 2.8);
  const noiseFilter = biquad(context, 'lowpass', 500, 1);
  const noiseEnvelope = gainNode(context);
  noise.connect(noiseFilter);
  noiseFilter.connect(noiseEnvelope);
  noiseEnvelope.connect(context.destination);
  schedule(noiseEnvelope.gain, t0, [['set', 0, 0], ['lin', 0.03, 0.3], ['lin', 0.0001, 2.7]]);

  playBetween([engine, tremolo], t0, 0, 2.9);
  noise.start(t0);
});

const CHIME_NOTES = [
  { frequency: 880, offset: 0 },
  { frequency: 1174, offset: 0.18 },
];

/** Two bell notes (0.73 s). */
export const playChime = protectedSound(0.73, (context, t0) => {
  for (const { frequency, offset } of CHIME_NOTES) {
    const note = oscillator(context, 'sine', frequency);
    const envelope = gainNode(context);
    note.connect(envelope);
    envelope.connect(context.destination);
    schedule(envelope.gain, t0, [['set', 0.08, offset], ['exp', 0.0001, offset + 0.5]]);
    playBetween([note], t0, offset, offset + 0.55);
  }
});
