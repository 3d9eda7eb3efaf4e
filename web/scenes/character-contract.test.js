// The life of a scene that every character shares, run over the five characters: how a crossing
// ends and cleans up, what a click on it does, what the card's buttons and its time-out do, that
// sound off means silence, and that the mouse passes through everything but the clickable
// elements. Each character's own file keeps its positions, timings and texts.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { UfoCharacter } from './ufo.js';
import { TrainCharacter } from './train.js';
import { CatCharacter } from './cat.js';
import { SnailCharacter } from './snail.js';
import { PlaneCharacter } from './plane.js';
import { charactersById } from '../overlay/characters.js';
import {
  H, MEET, W, flightBuilder, flush, setUpStage, tracked,
} from '../test-support/scene-helpers.js';

const NOW = Date.UTC(2025, 2, 3, 9, 0);
const FPS60 = 1000 / 60;

const twoLaterCalls = () => [
  { id: 'n1', title: 'Call 1', start: NOW + 3_600_000, link: null },
  { id: 'n2', title: 'Call 2', start: NOW + 7_500_000, link: null },
];

// What differs between the characters. `crossing` lists the lengths of each stage by speed;
// `transient` is the decoration that fades out on its own after the scene; `final` says how the
// final scene reaches its card and what the dim layer shows then.
const CHARACTERS = [
  {
    id: 'ufo',
    Character: UfoCharacter,
    sounds: ['playUfoSweep', 'playAbductionHum'],
    crossingSound: 'playUfoSweep',
    eventAhead: 5 * 60_000,
    element: '.convoy',
    clickInside: '.banner-title',
    clickAt: 3000,
    crossing: {
      flyby: [[1, 9000], [1.4, 12_600], [0.7, 6300], [undefined, 9000]],
      hover: [[1, 11_800], [1.4, 15_400], [0.7, 9100]],
    },
    transient: null,
    final: {
      options: { stage: 'abduction' },
      start: NOW + 60_000,
      beforeCard: (clock) => clock.frameAt(1999),
      cardAt: 2000,
      inert: ['.ufo', '.beam'],
      timeout: 120_000,
      dim: 'on',
    },
    style: {
      sheets: [],
      setUp: (fly, clock) => { fly({ stage: 'abduction' }); clock.frameAt(2000); },
      passThrough: ['.beam'],
      takeMouse: ['.abduct-card'],
    },
  },
  {
    id: 'train',
    Character: TrainCharacter,
    sounds: ['playTrainHorn', 'playChime'],
    crossingSound: 'playTrainHorn',
    eventAhead: 5 * 60_000,
    extras: () => ({ agenda: [] }),
    element: '.train-convoy',
    clickInside: '.wagon-emoji',
    clickOptions: () => ({ agenda: twoLaterCalls() }),
    clickAt: 3000,
    crossing: {
      flyby: [[1, 10_000], [1.4, 14_000], [0.7, 7000], [undefined, 10_000]],
      hover: [[1, 13_000], [1.4, 17_000], [0.7, 10_000]],
    },
    transient: { selector: '.steam', lifetime: 1700 },
    final: {
      options: { stage: 'abduction' },
      start: NOW + 60_000,
      beforeCard: (clock) => clock.frameAt(2199),
      cardAt: 2200,
      inert: ['.train-convoy'],
      beforeClick: (clock) => clock.advance(1000),
      timeout: 120_000,
      dim: 'on theme-amber',
    },
    style: {
      sheets: ['train.css'],
      setUp: (fly, clock) => { fly({}); clock.frameAt(800); },
      passThrough: ['.steam', '.rails'],
      takeMouse: ['.train-convoy'],
    },
  },
  {
    id: 'cat',
    Character: CatCharacter,
    sounds: ['playMeow', 'playThud'],
    crossingSound: 'playMeow',
    eventAhead: 5 * 60_000,
    element: '.cat-walk',
    clickInside: '.cat',
    clickAt: 3000,
    crossing: {
      flyby: [[1, 9000], [1.4, 12_600], [0.7, 6300], [undefined, 9000]],
      hover: [[1, 11_600], [1.4, 15_200], [0.7, 8900]],
    },
    transient: null,
    final: {
      options: { stage: 'abduction' },
      start: NOW + 60_000,
      beforeCard: (clock) => clock.runUntil(3540),
      cardAt: 3550,
      // A junk item is in mid-air when the click comes.
      beforeClick: (clock, stageElement) => {
        clock.frameAt(3550 + 12_000);
        clock.frameAt(3550 + 12_016);
        expect(stageElement.querySelectorAll('.junk')).toHaveLength(1);
      },
      atTimeout: (stageElement) => expect(stageElement.querySelectorAll('.junk')).toHaveLength(4),
      // The seated cat takes clicks as the card's join does.
      joinTargets: ['.cat-sitting'],
      // Falls in progress stop on the first frame that sees their element gone.
      settleFrame: true,
      quiet: {
        until: 3550 + 12_000 * 2 + 3000,
        step: FPS60,
        check: (stageElement) => expect(stageElement.querySelectorAll('.junk')).toHaveLength(2),
      },
      timeout: 120_000,
      dim: 'on theme-rose',
    },
    style: {
      sheets: ['cat.css'],
      setUp: (fly, clock) => { fly({ stage: 'abduction' }); clock.runUntil(3550); clock.advance(12_000); },
      passThrough: ['.junk'],
      takeMouse: ['.cat-sitting', '.abduct-card'],
    },
  },
  {
    id: 'snail',
    Character: SnailCharacter,
    sounds: ['playWhoosh', 'playChime'],
    crossingSound: null,
    // The snail crawls until the call starts: 40 s ahead keeps its journey short.
    eventAhead: 40_000,
    element: '.snail-walk',
    clickInside: '.chip-title',
    clickAt: 5000,
    crossing: null,
    transient: null,
    final: {
      // The snail plays the same scene for every stage.
      options: {},
      start: NOW + 40_000,
      beforeCard: (clock) => { clock.frameAt(38_800); clock.frameAt(39_999); },
      cardAt: 40_000,
      inert: ['.slime'],
      // The walker keeps taking clicks while the card is shown.
      joinTargets: ['.snail-walk'],
      quiet: { until: 40_000 },
      timeout: 90_000,
      dim: 'on theme-teal',
    },
    style: {
      sheets: ['snail.css'],
      setUp: (fly) => fly({}),
      passThrough: ['.slime'],
      takeMouse: ['.snail-walk'],
    },
  },
  {
    id: 'plane',
    Character: PlaneCharacter,
    sounds: ['playPlaneEngine', 'playChime'],
    crossingSound: 'playPlaneEngine',
    eventAhead: 5 * 60_000,
    element: '.plane-convoy',
    clickInside: '.plane-sprite',
    clickAt: 3000,
    crossing: {
      flyby: [[1, 9500], [1.4, 13_300], [0.7, 6650], [undefined, 9500]],
      hover: [[1, 12_300], [1.4, 16_100], [0.7, 9450]],
    },
    // Contrail puffs fade out on their own; the one made at 3,000 ms outlives a click then.
    transient: { selector: '.contrail', lifetime: 1500, outliveEnd: true, leftAfterClick: 1 },
    final: {
      options: { stage: 'abduction' },
      start: NOW + 60_000,
      beforeCard: (clock) => clock.frameAt(2199),
      cardAt: 2200,
      inert: ['.plane-convoy', '.plane-convoy img'],
      beforeClick: (clock) => clock.advance(1000),
      timeout: 120_000,
      dim: 'on theme-orange',
    },
    style: {
      sheets: ['plane.css'],
      setUp: (fly, clock) => { fly({ stage: 'abduction' }); clock.frameAt(2200); clock.advance(420); },
      passThrough: ['.contrail'],
      takeMouse: ['.plane-convoy', '.abduct-card'],
    },
  },
];

const CROSSING_CHARACTERS = CHARACTERS.filter((c) => c.crossing);

let stageElement;
let dim;
let clock;

beforeEach(() => { ({ stageElement, dim, clock } = setUpStage(NOW)); });
afterEach(() => { vi.useRealTimers(); });

/** A character with fake sounds, flying in a 1920 × 1080 overlay. */
function cast(c) {
  const sounds = Object.fromEntries(c.sounds.map((name) => [name, vi.fn()]));
  const character = new c.Character({ clock, sounds, viewport: () => ({ width: W, height: H }) });
  const flight = flightBuilder(NOW + c.eventAhead, c.extras);
  const fly = (overrides, event, handlers = {}) => tracked(character.fly(stageElement, dim, flight(overrides, event), handlers));
  const flyFinal = (overrides = {}, event = {}, handlers = { onJoin: vi.fn() }) => ({
    handlers,
    state: fly({ ...c.final.options, ...overrides }, { start: c.final.start, ...event }, handlers),
  });
  return { sounds, fly, flyFinal };
}

/** What the scene left on the stage, without decorations that fade out on their own. */
function sceneElements(c) {
  return [...stageElement.children].filter((el) => !(c.transient && el.matches(c.transient.selector)));
}

/** Runs the final scene to the frame that shows its card. */
function toTheCard(c) {
  c.final.beforeCard(clock);
  expect(stageElement.querySelector('.abduct-card')).toBeNull();
  expect(dim.className).toBe('');
  clock.frameAt(c.final.cardAt);
  expect(stageElement.querySelector('.abduct-card')).not.toBeNull();
  expect(dim.className).toBe(c.final.dim);
}

/** The scene has settled and left nothing behind but fading decorations, which go in time. */
async function expectCleanEnd(c, state) {
  await flush();
  expect(state.settled).toBe(true);
  expect(sceneElements(c)).toEqual([]);
  expect(dim.className).toBe('');
  expect(dim.classList).toHaveLength(0);
  if (!c.transient) expect(vi.getTimerCount()).toBe(0);
  if (c.final && c.final.settleFrame) clock.frameAt(clock.elapsed() + 16);
  expect(clock.pendingFrames()).toBe(0);
  if (c.transient) clock.advance(c.transient.lifetime);
  expect(stageElement.childNodes).toHaveLength(0);
  expect(vi.getTimerCount()).toBe(0);
}

describe.each(CHARACTERS)('the $id', (c) => {
  it('is the character the overlay flies for its id', () => {
    expect(charactersById[c.id]).toBeInstanceOf(c.Character);
  });

  describe.each(CROSSING_CHARACTERS.includes(c) ? ['flyby', 'hover'] : [])('a %s crossing', (stageName) => {
    it.each(c.crossing ? c.crossing[stageName] : [])('at speed %s ends after %i ms and leaves nothing behind', async (speedFactor, length) => {
      const state = cast(c).fly({ stage: stageName, speedFactor }, {}, { onJoin: vi.fn() });
      expect(stageElement.querySelectorAll(c.element)).toHaveLength(1);
      clock.runUntil(length - 1);
      await flush();
      expect(state.settled).toBe(false);
      expect(stageElement.querySelectorAll(c.element)).toHaveLength(1);
      clock.frameAt(length);
      await flush();
      expect(state.settled).toBe(true);
      expect(sceneElements(c)).toEqual([]);
      if (c.transient && c.transient.outliveEnd) expect(stageElement.querySelectorAll(c.transient.selector).length).toBeGreaterThan(0);
      expect(clock.pendingFrames()).toBe(0);
      expect(dim.className).toBe('');
      if (c.transient) clock.advance(c.transient.lifetime);
      expect(stageElement.childNodes).toHaveLength(0);
      expect(vi.getTimerCount()).toBe(0);
    });

    it.each([
      [true, 1],
      [false, 0],
      [0, 0],
    ])('with soundEnabled %s plays its sound %i time(s), at the start, and never touches the dim layer', (soundEnabled, times) => {
      const { sounds, fly } = cast(c);
      dim.className = 'sentinel';
      fly({ stage: stageName, soundEnabled });
      expect(sounds[c.crossingSound]).toHaveBeenCalledTimes(times);
      const [, length] = c.crossing[stageName][0];
      clock.runUntil(length);
      expect(sounds[c.crossingSound]).toHaveBeenCalledTimes(times);
      for (const name of c.sounds.filter((n) => n !== c.crossingSound)) expect(sounds[name]).not.toHaveBeenCalled();
      expect(dim.className).toBe('sentinel');
    });
  });

  it.each(c.crossing ? ['flyby', 'snooze', undefined, ''] : [])('stage %s plays a plain crossing that never touches the dim layer', async (stageName) => {
    dim.className = 'sentinel';
    const state = cast(c).fly({ stage: stageName });
    clock.frameAt(5000);
    expect(stageElement.querySelector(c.element).classList.contains('pulsing')).toBe(false);
    clock.frameAt(c.crossing.flyby[0][1]);
    await flush();
    expect(state.settled).toBe(true);
    expect(dim.className).toBe('sentinel');
  });

  it.each([
    [MEET, [[MEET]]],
    [null, []],
    ['', []],
  ])('a click on the moving character with link %s opens %j and ends the scene at once', async (link, opened) => {
    const onJoin = vi.fn();
    const { sounds, fly } = cast(c);
    const state = fly(c.clickOptions ? c.clickOptions() : {}, { link }, { onJoin });
    clock.frameAt(c.clickAt);
    const element = stageElement.querySelector(c.element);
    element.querySelector(c.clickInside).click(); // anywhere on it
    element.click(); // a second click does nothing more
    expect(onJoin.mock.calls).toEqual(opened);
    await flush();
    expect(state.settled).toBe(true);
    expect(sceneElements(c)).toEqual([]);
    expect(dim.className).toBe('');
    if (!c.transient) expect(vi.getTimerCount()).toBe(0);
    expect(clock.pendingFrames()).toBe(0);
    clock.runUntil(c.clickAt + 1000); // a frame already asked for does nothing
    expect(clock.pendingFrames()).toBe(0);
    if (c.transient && c.transient.leftAfterClick !== undefined) {
      expect(stageElement.querySelectorAll(c.transient.selector)).toHaveLength(c.transient.leftAfterClick);
    }
    for (const name of c.sounds.filter((n) => n !== c.crossingSound)) expect(sounds[name]).not.toHaveBeenCalled();
    vi.advanceTimersByTime(200_000);
    expect(stageElement.childNodes).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
    expect(onJoin.mock.calls).toEqual(opened);
  });

  it('ends even when opening the link fails', async () => {
    const onJoin = vi.fn(() => Promise.reject(new Error('refused')));
    const state = cast(c).fly(c.clickOptions ? c.clickOptions() : {}, {}, { onJoin });
    stageElement.querySelector(c.element).click();
    await flush();
    expect(state.settled).toBe(true);
    expect(onJoin.mock.calls).toEqual([[MEET]]);
  });

  // A crossing, or the snail's walk, cut short for another call's final alarm.
  it.each(c.crossing ? ['flyby', 'hover'] : ['walk'])('a %s whose flight signal aborts ends through its usual end, opening nothing', async (stageName) => {
    const controller = new AbortController();
    const onJoin = vi.fn();
    const { sounds, fly } = cast(c);
    const state = fly(stageName === 'walk' ? {} : { stage: stageName }, {}, { onJoin, signal: controller.signal });
    clock.runUntil(c.clickAt);
    await flush();
    expect(state.settled).toBe(false);
    expect(stageElement.querySelectorAll(c.element)).toHaveLength(1);
    controller.abort();
    expect(onJoin).not.toHaveBeenCalled();
    await flush();
    expect(state.settled).toBe(true);
    expect(sceneElements(c)).toEqual([]);
    expect(dim.className).toBe('');
    expect(clock.pendingFrames()).toBe(0);
    clock.runUntil(c.clickAt + 60_000);
    if (c.transient) clock.advance(c.transient.lifetime);
    expect(stageElement.childNodes).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
    for (const name of c.sounds.filter((n) => n !== c.crossingSound)) expect(sounds[name]).not.toHaveBeenCalled();
  });

  describe('final scene', () => {
    it.each([
      ['join with a link', MEET, '.abduct-card .join', [[MEET]]],
      ['join without a link', null, '.abduct-card .join', []],
      ['dismiss', MEET, '.abduct-card .dismiss', []],
      ...(c.final.joinTargets || []).flatMap((target) => [
        [`${target} with a link`, MEET, target, [[MEET]]],
        [`${target} without a link`, null, target, []],
      ]),
    ])('%s ends the scene once, opening only the link it has, and removes everything', async (_, link, target, opened) => {
      const { state, handlers } = cast(c).flyFinal({}, { link });
      toTheCard(c);
      if (c.final.beforeClick) c.final.beforeClick(clock, stageElement);
      const element = stageElement.querySelector(target);
      element.click();
      element.click();
      stageElement.querySelector('.abduct-card')?.querySelector('.join')?.click();
      expect(handlers.onJoin.mock.calls).toEqual(opened);
      await expectCleanEnd(c, state);
      vi.advanceTimersByTime(200_000); // the card's time-out after a click does nothing
      expect(handlers.onJoin.mock.calls).toEqual(opened);
      expect(stageElement.childNodes).toHaveLength(0);
      expect(dim.className).toBe('');
    });

    it('clicks on the character, its decorations or the dim layer change nothing once the card is shown', async () => {
      const { state, handlers } = cast(c).flyFinal();
      toTheCard(c);
      for (const selector of c.final.inert || []) stageElement.querySelector(selector).click();
      dim.click();
      await flush();
      expect(state.settled).toBe(false);
      expect(handlers.onJoin).not.toHaveBeenCalled();
      expect(stageElement.querySelector('.abduct-card')).not.toBeNull();
    });

    // With frames all along, and on a page that stalls once the card is shown.
    it.each([1, 1.4, 0.7, 0.5].flatMap((speed) => [[speed, true], [speed, false]]))('untouched at speed %s (frames: %s), ends when the card has been shown for its time-out', async (speedFactor, frames) => {
      const { state, handlers } = cast(c).flyFinal({ speedFactor });
      toTheCard(c);
      if (frames) clock.runUntil(c.final.cardAt + c.final.timeout - 1);
      else clock.advance(c.final.timeout - 1);
      await flush();
      expect(state.settled).toBe(false);
      expect(dim.className).toBe(c.final.dim);
      if (c.final.atTimeout) c.final.atTimeout(stageElement);
      if (frames) clock.frameAt(c.final.cardAt + c.final.timeout);
      else clock.advance(1);
      expect(handlers.onJoin).not.toHaveBeenCalled();
      await expectCleanEnd(c, state);
    });

    it.each([false, 0, null])('with soundEnabled %s plays nothing', (soundEnabled) => {
      const { sounds, flyFinal } = cast(c);
      flyFinal({ soundEnabled });
      const quiet = c.final.quiet || { until: 3000 };
      c.final.beforeCard(clock);
      clock.frameAt(c.final.cardAt);
      expect(stageElement.querySelector('.abduct-card')).not.toBeNull();
      if (quiet.until > c.final.cardAt) clock.runUntil(quiet.until, quiet.step);
      if (quiet.check) quiet.check(stageElement);
      for (const name of c.sounds) expect(sounds[name]).not.toHaveBeenCalled();
    });
  });

  it('with the overlay sheets, the mouse passes through everything but its clickable elements', () => {
    const overlayCss = readFileSync(resolve(import.meta.dirname, '../overlay.css'), 'utf8');
    if (c.style.sheets.length > 0) {
      expect(overlayCss).toMatch(new RegExp(`^(@import [^\\n]*\\n)*@import '\\./scenes/${c.id}\\.css';`));
    }
    const style = document.createElement('style');
    style.textContent = [overlayCss, ...c.style.sheets.map((name) => readFileSync(resolve(import.meta.dirname, name), 'utf8'))].join('\n');
    document.head.appendChild(style);
    try {
      const { fly } = cast(c);
      c.style.setUp((overrides) => fly(overrides), clock);
      const pointer = (el) => getComputedStyle(el).pointerEvents;
      expect(pointer(document.body)).toBe('none');
      expect(pointer(dim)).toBe('none');
      for (const selector of c.style.passThrough) expect(pointer(stageElement.querySelector(selector))).toBe('none');
      for (const selector of c.style.takeMouse) expect(pointer(stageElement.querySelector(selector))).toBe('auto');
      for (const element of stageElement.children) expect(getComputedStyle(element).position).toBe('fixed');
    } finally {
      style.remove();
    }
  });
});
