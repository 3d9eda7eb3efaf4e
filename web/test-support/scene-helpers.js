// What the character scene tests share: the overlay size and meeting link they fly with, the
// page and clock every test starts from, the flight options, and readers for what a scene did.
//
//   let stageElement, dim, clock;
//   beforeEach(() => { ({ stageElement, dim, clock } = setUpStage(NOW)); /* sounds, character */ });
//   afterEach(() => { vi.useRealTimers(); });
//   const flight = flightBuilder(NOW + 5 * 60_000);
//   const state = tracked(character.fly(stageElement, dim, flight({ stage: 'hover' }), {}));
//   clock.frameAt(9000); await flush(); state.settled   // true once the scene ended
import { vi } from 'vitest';
import { createSceneClock } from './scene-clock.js';

export const W = 1920;
export const H = 1080;
export const MEET = 'https://meet.google.com/abc-defg-hij';

/**
 * Fake timers with Date.now() at `now`, a page holding only #dim and #stage, and a fresh scene
 * clock. Call it from beforeEach, and go back to real timers in afterEach.
 */
export function setUpStage(now) {
  vi.useFakeTimers({ now });
  document.body.innerHTML = '<div id="dim"></div><div id="stage"></div>';
  return {
    stageElement: document.getElementById('stage'),
    dim: document.getElementById('dim'),
    clock: createSceneClock(),
  };
}

/**
 * Makes `flight(overrides, event)`: the options of a flyby for the "Standup" call starting at
 * `eventStart`, with sound on and speed 1. `extras()` gives a character's own extra options,
 * made afresh for every flight so no test sees another's arrays; `overrides` win over
 * everything, `event` over the call's fields.
 */
export function flightBuilder(eventStart, extras = () => ({})) {
  return function flight(overrides = {}, event = {}) {
    return {
      event: { id: 'e1-1', title: 'Standup', start: eventStart, link: MEET, ...event },
      stage: 'flyby',
      soundEnabled: true,
      speedFactor: 1,
      ...extras(),
      ...overrides,
    };
  };
}

const NUMBER = '(-?[\\d.e+-]+)';
const TRANSFORM = new RegExp(`^translate\\(${NUMBER}px, ${NUMBER}px\\)(?: rotate\\(${NUMBER}deg\\))?$`);

/** Reads an inline `translate(x, y)`, optionally followed by `rotate(a deg)` (`rotate` is then undefined without it). */
export function readTransform(element) {
  const match = TRANSFORM.exec(element.style.transform);
  if (!match) throw new Error(`unexpected transform ${element.style.transform}`);
  return { x: Number(match[1]), y: Number(match[2]), rotate: match[3] === undefined ? undefined : Number(match[3]) };
}

/** Reads an inline transform that must be a bare `translate(x, y)`. */
export function translation(element) {
  const { x, y, rotate } = readTransform(element);
  if (rotate !== undefined) throw new Error(`unexpected transform ${element.style.transform}`);
  return { x, y };
}

/** Lets a test see whether a scene's completion promise has settled yet. */
export function tracked(promise) {
  const state = { settled: false };
  promise.then(() => { state.settled = true; });
  return state;
}

/** Runs the microtasks a scene needs to settle after its end. */
export const flush = () => Promise.resolve().then(() => Promise.resolve());
