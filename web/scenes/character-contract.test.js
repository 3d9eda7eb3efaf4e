// The life of a scene that every character shares, run over every character of the roster: how
// a crossing ends and cleans up, what a click on it does, what the card's buttons and its time-out do, that
// sound off means silence, and that the mouse passes through everything but the clickable
// elements. Each character's own folder keeps its positions, timings and texts, and the facts
// this suite needs in its contract-case.js.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { characterProfiles } from '../characters/roster.js';
import { charactersById } from '../overlay/characters.js';
import {
  H, MEET, W, flightBuilder, flush, setUpStage, tracked,
} from '../test-support/scene-helpers.js';

const NOW = Date.UTC(2025, 2, 3, 9, 0);

const twoLaterCalls = () => [
  { id: 'n1', title: 'Call 1', start: NOW + 3_600_000, link: null },
  { id: 'n2', title: 'Call 2', start: NOW + 7_500_000, link: null },
];

// What differs between the characters, from each one's folder. `crossing` lists the lengths of
// each stage by speed; `transient` is the decoration that fades out on its own after the scene;
// `final` says how the final scene reaches its card and what the dim layer shows then.
const contractCases = import.meta.glob('../characters/*/contract-case.js', { eager: true, import: 'default' });
const CHARACTERS = characterProfiles.map(({ id }) => {
  const contractCase = contractCases[`../characters/${id}/contract-case.js`];
  return contractCase ? { id, ...contractCase({ now: NOW, twoLaterCalls }) } : { id, missing: true };
});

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
  if (c.missing) {
    it('has a contract case in its folder', () => {
      expect.fail(`web/characters/${c.id}/contract-case.js is missing`);
    });
    return;
  }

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
    const folder = resolve(import.meta.dirname, '../characters', c.id);
    const overlayCss = readFileSync(resolve(import.meta.dirname, '../overlay.css'), 'utf8');
    // The page gets a character's sheet only through its scene's import, after the page's own.
    expect(readFileSync(resolve(folder, 'scene.js'), 'utf8')).toMatch(/^import '\.\/scene\.css';$/m);
    const style = document.createElement('style');
    style.textContent = [overlayCss, readFileSync(resolve(folder, 'scene.css'), 'utf8')].join('\n');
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
