import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeAudio } from '../test-support/fake-audio.js';

const T0 = 5;
const RATE = 48000;
let audio;
let sounds;

beforeEach(async () => {
  audio = installFakeAudio({ currentTime: T0, sampleRate: RATE });
  vi.resetModules();
  sounds = await import('./sounds.js');
});
afterEach(() => { audio.restore(); });

// --- graph matching -------------------------------------------------------------------
// An expected graph names its nodes; a param is a number (fixed value, no schedule) or a
// schedule [[kind, value, seconds after t0], ...]. Params not named must stay untouched.
const close = (a, b) => Math.abs(a - b) < 1e-9;

function paramMatches(param, spec, t0) {
  if (spec === undefined) return param.assigned === undefined && param.events.length === 0;
  if (typeof spec === 'number') return param.events.length === 0 && param.assigned !== undefined && close(param.assigned, spec);
  return param.events.length === spec.length && spec.every(([kind, value, at], i) => {
    const [k, v, t] = param.events[i];
    return k === kind && close(v, value) && close(t - t0, at);
  });
}

const timesMatch = (recorded, expected, t0) => {
  const list = expected === undefined ? [] : [expected];
  return recorded.length === list.length && list.every((at, i) => close(recorded[i] - t0, at));
};

function intrinsicMatch(node, spec, t0) {
  if (node.kind !== spec.kind) return false;
  if (spec.type !== undefined && node.type !== spec.type) return false;
  for (const name of Object.keys(node.params)) {
    if (!paramMatches(node.params[name], spec[name], t0)) return false;
  }
  if (!timesMatch(node.starts, spec.start, t0) || !timesMatch(node.stops, spec.stop, t0)) return false;
  if (spec.kind === 'bufferSource') {
    if (!node.buffer || node.buffer.numberOfChannels !== 1 || node.buffer.length !== spec.frames) return false;
    if (node.loop !== false) return false;
  }
  return true;
}

function targetName(target, nameOf) {
  if (target.kind === 'destination') return 'destination';
  if (target.owner) return `${nameOf.get(target.owner)}.${target.name}`;
  return nameOf.get(target);
}

/** Finds an assignment of recorded nodes to the expected names; returns it or null. */
function matchGraph(nodes, expected, t0) {
  const names = Object.keys(expected);
  if (nodes.length !== names.length) return null;
  const chosen = new Map();
  const used = new Set();
  const connectionsHold = () => {
    const nameOf = new Map([...chosen].map(([name, node]) => [node, name]));
    return names.every((name) => {
      const got = chosen.get(name).connections.map((t) => targetName(t, nameOf)).sort();
      return JSON.stringify(got) === JSON.stringify([...(expected[name].to || [])].sort());
    });
  };
  const search = (i) => {
    if (i === names.length) return connectionsHold();
    for (const node of nodes) {
      if (used.has(node) || !intrinsicMatch(node, expected[names[i]], t0)) continue;
      used.add(node);
      chosen.set(names[i], node);
      if (search(i + 1)) return true;
      used.delete(node);
      chosen.delete(names[i]);
    }
    return false;
  };
  return search(0) ? chosen : null;
}

// --- the eight sounds -----------------------------------------------------------------
const osc = (type, frequency, start, stop, to, extra = {}) => ({ kind: 'oscillator', type, frequency, start, stop, to: [to], ...extra });
const gain = (value, to) => ({ kind: 'gain', gain: value, to: [to] });

const GRAPHS = {
  playUfoSweep: {
    tone: osc('sine', [['set', 280, 0], ['exp', 720, 1.1], ['exp', 380, 2.4]], 0, 2.7, 'envelope'),
    vibrato: osc('sine', 7, 0, 2.7, 'vibratoDepth'),
    vibratoDepth: gain(18, 'tone.frequency'),
    envelope: gain([['set', 0, 0], ['lin', 0.06, 0.15], ['lin', 0.0001, 2.6]], 'destination'),
  },
  playAbductionHum: {
    tone1: osc('sawtooth', [['set', 110, 0], ['lin', 180, 3.0]], 0, 3.5, 'master', { detune: 0 }),
    tone2: osc('sawtooth', [['set', 110, 0], ['lin', 180, 3.0]], 0, 3.5, 'master', { detune: 12 }),
    master: gain([['set', 0, 0], ['lin', 0.05, 0.4], ['lin', 0.0001, 3.4]], 'destination'),
    tremolo: osc('sine', 3.2, 0, 3.5, 'tremoloDepth'),
    tremoloDepth: gain(0.02, 'master.gain'),
  },
  playTrainHorn: {
    toot: osc('triangle', 311, 0, 0.45, 'tootEnvelope'),
    tootEnvelope: gain([['set', 0, 0], ['lin', 0.05, 0.06], ['lin', 0.0001, 0.35]], 'destination'),
    low: osc('triangle', 311, 0.5, 1.5, 'lowEnvelope'),
    lowEnvelope: gain([['set', 0, 0.5], ['lin', 0.05, 0.56], ['lin', 0.0001, 1.4]], 'destination'),
    high: osc('triangle', 415, 0.5, 1.5, 'highEnvelope'),
    highEnvelope: gain([['set', 0, 0.5], ['lin', 0.05, 0.56], ['lin', 0.0001, 1.4]], 'destination'),
  },
  playMeow: {
    tone: osc('sine', [['set', 680, 0], ['exp', 340, 0.42]], 0, 0.5, 'envelope'),
    vibrato: osc('sine', 9, 0, 0.5, 'vibratoDepth'),
    vibratoDepth: gain(22, 'tone.frequency'),
    envelope: gain([['set', 0, 0], ['lin', 0.07, 0.06], ['lin', 0.0001, 0.45]], 'destination'),
  },
  playThud: {
    noise: { kind: 'bufferSource', frames: 7200, start: 0, to: ['filter'] },
    filter: { kind: 'biquad', type: 'lowpass', frequency: 220, Q: 1, to: ['envelope'] },
    envelope: gain([['set', 0.18, 0], ['exp', 0.0001, 0.14]], 'destination'),
  },
  playWhoosh: {
    noise: { kind: 'bufferSource', frames: 28800, start: 0, to: ['filter'] },
    filter: { kind: 'biquad', type: 'bandpass', frequency: [['set', 300, 0], ['exp', 2200, 0.5]], Q: 1.4, to: ['envelope'] },
    envelope: gain([['set', 0, 0], ['lin', 0.09, 0.12], ['lin', 0.0001, 0.55]], 'destination'),
  },
  playPlaneEngine: {
    engine: osc('sawtooth', [['set', 82, 0], ['lin', 96, 1.2], ['lin', 78, 2.6]], 0, 2.9, 'engineEnvelope'),
    engineEnvelope: gain([['set', 0, 0], ['lin', 0.05, 0.2], ['lin', 0.0001, 2.8]], 'destination'),
    tremolo: osc('sine', 26, 0, 2.9, 'tremoloDepth'),
    tremoloDepth: gain(0.02, 'engineEnvelope.gain'),
    noise: { kind: 'bufferSource', frames: 134400, start: 0, to: ['noiseFilter'] },
    noiseFilter: { kind: 'biquad', type: 'lowpass', frequency: 500, Q: 1, to: ['noiseEnvelope'] },
    noiseEnvelope: gain([['set', 0, 0], ['lin', 0.03, 0.3], ['lin', 0.0001, 2.7]], 'destination'),
  },
  playChime: {
    first: osc('sine', 880, 0, 0.55, 'firstEnvelope'),
    firstEnvelope: gain([['set', 0.08, 0], ['exp', 0.0001, 0.5]], 'destination'),
    second: osc('sine', 1174, 0.18, 0.73, 'secondEnvelope'),
    secondEnvelope: gain([['set', 0.08, 0.18], ['exp', 0.0001, 0.68]], 'destination'),
  },
};

describe('the eight sounds', () => {
  it.each(Object.keys(GRAPHS))('%s builds, connects, schedules and starts its graph from t0', (name) => {
    expect(sounds[name]()).toBeUndefined();
    expect(audio.contexts).toHaveLength(1);
    const [context] = audio.contexts;
    expect(context.args).toEqual([]); // default options
    expect(matchGraph(context.nodes, GRAPHS[name], T0)).not.toBeNull();
  });

  it('the matcher rejects a graph that differs in one value', () => {
    sounds.playChime();
    const wrong = structuredClone(GRAPHS.playChime);
    wrong.second.start = 0.2;
    expect(matchGraph(audio.contexts[0].nodes, wrong, T0)).toBeNull();
  });

  it('fills noise buffers with fresh uniform samples in [-1, 1)', () => {
    sounds.playWhoosh();
    sounds.playWhoosh();
    const buffers = audio.contexts[0].nodes.filter((n) => n.kind === 'bufferSource').map((n) => n.buffer);
    expect(buffers).toHaveLength(2);
    const [a, b] = buffers.map((buffer) => buffer.getChannelData(0));
    for (const samples of [a, b]) {
      expect(Math.min(...samples)).toBeGreaterThanOrEqual(-1);
      expect(Math.max(...samples)).toBeLessThan(1);
      expect(Math.min(...samples)).toBeLessThan(-0.9);
      expect(Math.max(...samples)).toBeGreaterThan(0.9);
    }
    expect(a).not.toEqual(b);
  });
});

describe('createNoise', () => {
  it.each([
    [44100, 0.15, 6615],
    [44100, 2.8, 123480],
    [48000, 0.6, 28800],
    [22050, 0.0001, 3],
  ])('at %i Hz, %f s gives %i frames, unstarted and unconnected', (rate, seconds, frames) => {
    const context = new audio.AudioContext();
    context.sampleRate = rate;
    const source = sounds.createNoise(context, seconds);
    expect(source.buffer.length).toBe(frames);
    expect(source.buffer.sampleRate).toBe(rate);
    expect(source.buffer.numberOfChannels).toBe(1);
    expect(source.loop).toBe(false);
    expect(source.starts).toEqual([]);
    expect(source.connections).toEqual([]);
  });
});

describe('the shared context', () => {
  it('is made at the first request, not before, and reused afterwards', () => {
    expect(audio.constructAttempts).toBe(0);
    sounds.playMeow();
    sounds.playMeow();
    sounds.playChime();
    expect(audio.constructAttempts).toBe(1);
    expect(sounds.getAudioContext()).toBe(audio.contexts[0]);
    // Two close requests of one sound play two full copies.
    const oscillators = audio.contexts[0].nodes.filter((n) => n.kind === 'oscillator');
    expect(oscillators).toHaveLength(2 * 2 + 2);
  });

  it('asks a suspended context to resume at every request, without waiting', () => {
    audio.state = 'suspended';
    sounds.playThud();
    sounds.playThud();
    expect(audio.contexts[0].resumeCalls).toBe(2);
    // Still scheduled on the suspended context.
    expect(audio.contexts[0].nodes.filter((n) => n.kind === 'bufferSource')).toHaveLength(2);
  });

  it('does not ask a running context to resume', () => {
    sounds.playThud();
    expect(audio.contexts[0].resumeCalls).toBe(0);
  });

  it('ignores a refused resume', async () => {
    audio.state = 'suspended';
    audio.failResume = true;
    expect(() => sounds.playChime()).not.toThrow();
    await new Promise((resolve) => { setTimeout(resolve, 0); }); // an unhandled rejection would fail the run
    expect(audio.contexts[0].nodes).toHaveLength(4);
  });

  it('stays silent when no context can be made, and tries again at the next request', () => {
    audio.failConstruct = true;
    expect(() => sounds.playUfoSweep()).not.toThrow();
    expect(audio.contexts).toHaveLength(0);
    audio.failConstruct = false;
    sounds.playUfoSweep();
    expect(audio.constructAttempts).toBe(2);
    expect(matchGraph(audio.contexts[0].nodes, GRAPHS.playUfoSweep, T0)).not.toBeNull();
  });

  it('stays silent without Web Audio at all', () => {
    delete globalThis.AudioContext;
    expect(() => sounds.playChime()).not.toThrow();
  });

  it('ends a sound silently when one of its parts fails, and the next sound plays', () => {
    const errors = vi.spyOn(console, 'error');
    sounds.getAudioContext().createBiquadFilter = () => { throw new Error('not supported'); };
    expect(() => sounds.playPlaneEngine()).not.toThrow();
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
    const before = audio.contexts[0].nodes.length;
    sounds.playChime();
    expect(audio.contexts[0].nodes.length).toBe(before + 4);
  });

  it('falls back to the prefixed constructor', () => {
    globalThis.webkitAudioContext = globalThis.AudioContext;
    delete globalThis.AudioContext;
    sounds.playMeow();
    expect(audio.contexts).toHaveLength(1);
  });
});

describe('suspending the shared context when quiet', () => {
  beforeEach(() => { vi.useFakeTimers(); });
  afterEach(() => { vi.useRealTimers(); });

  const QUIET = 3000;
  const context = () => audio.contexts[0];

  // [what, sounds as [ms from the start, sound name], ms from the start at which it suspends]
  it.each([
    ['one sweep: 2.7 s after it starts, plus the quiet time', [[0, 'playUfoSweep']], 2700 + QUIET],
    ['a second sweep pushes the suspension back', [[0, 'playUfoSweep'], [2000, 'playUfoSweep']], 4700 + QUIET],
    ['a short knock inside a long sweep does not bring it forward', [[0, 'playUfoSweep'], [100, 'playThud']],
      2700 + QUIET],
    ['a knock after a hum that is still playing', [[0, 'playAbductionHum'], [3400, 'playThud']], 3550 + QUIET],
  ])('%s', async (what, plays, suspendAt) => {
    let at = 0;
    for (const [when, name] of plays) {
      await vi.advanceTimersByTimeAsync(when - at);
      at = when;
      sounds[name]();
    }
    await vi.advanceTimersByTimeAsync(suspendAt - at - 1);
    expect(context().suspendCalls).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(context().suspendCalls).toBe(1);
    expect(context().state).toBe('suspended');
    // Nothing more to do until the next sound.
    await vi.advanceTimersByTimeAsync(60000);
    expect(context().suspendCalls).toBe(1);
  });

  it('the next sound resumes the same context, which is suspended again once quiet', async () => {
    sounds.playChime();
    await vi.advanceTimersByTimeAsync(730 + QUIET);
    expect(context().state).toBe('suspended');

    sounds.playMeow();
    expect(context().resumeCalls).toBe(1);
    expect(audio.constructAttempts).toBe(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(context().state).toBe('running');
    await vi.advanceTimersByTimeAsync(500 + QUIET);
    expect(context().suspendCalls).toBe(2);
    expect(context().state).toBe('suspended');
  });

  it('a sound that comes while the suspension is still under way resumes after it', async () => {
    sounds.playThud();
    vi.advanceTimersByTime(150 + QUIET); // the suspension asked for, its promise not yet settled
    expect(context().suspendCalls).toBe(1);
    expect(context().state).toBe('running');
    sounds.playThud();
    expect(context().resumeCalls).toBe(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(context().state).toBe('running');
  });

  it('ignores a refused suspension and keeps playing', async () => {
    audio.failSuspend = true;
    sounds.playThud();
    await vi.advanceTimersByTimeAsync(150 + QUIET);
    expect(context().suspendCalls).toBe(1);
    expect(() => sounds.playChime()).not.toThrow();
    expect(context().nodes.filter((n) => n.kind === 'oscillator')).toHaveLength(2);
  });
});
