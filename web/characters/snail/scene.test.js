import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { journeyLength, SnailCharacter } from './scene.js';
import { installFakeAudio } from '../../test-support/fake-audio.js';
import {
  H, MEET, W, flightBuilder, flush, setUpStage, tracked, translation,
} from '../../test-support/scene-helpers.js';

const Y = H - 150;
const NOW = Date.UTC(2025, 2, 3, 9, 0);
// The snail crawls until the call starts: 40 s ahead keeps its journey short.
const flight = flightBuilder(NOW + 40_000);

let clock;
let sounds;
let snail;
let stageElement;
let dim;

function start(overrides, event, handlers = { onJoin: vi.fn() }) {
  const state = tracked(snail.fly(stageElement, dim, flight(overrides, event), handlers));
  return { state, handlers, walker: stageElement.querySelector('.snail-walk'), slime: stageElement.querySelector('.slime') };
}

async function expectCleanEnd(state) {
  await flush();
  expect(state.settled).toBe(true);
  expect(stageElement.childNodes).toHaveLength(0);
  expect(dim.className).toBe('');
  expect(vi.getTimerCount()).toBe(0);
  expect(clock.pendingFrames()).toBe(0);
}

beforeEach(() => {
  ({ stageElement, dim, clock } = setUpStage(NOW));
  sounds = { playWhoosh: vi.fn(), playChime: vi.fn() };
  snail = new SnailCharacter({ clock, sounds, viewport: () => ({ width: W, height: H }) });
});
afterEach(() => { vi.useRealTimers(); });

describe('journeyLength', () => {
  it.each([
    ['already started', -5 * 60_000, 10_000],
    ['starting now', 0, 10_000],
    ['within 10 s', 9_999, 10_000],
    ['in 40 s', 40_000, 40_000],
    ['in exactly 15 minutes', 900_000, 900_000],
    ['in 20 minutes', 20 * 60_000, 900_000],
    ['with no start', Number.NaN, 10_000],
  ])('a call %s: journey of %i ms ahead gives the clamped length', (_, ahead, journey) => {
    expect(journeyLength(NOW + ahead, NOW)).toBe(journey);
  });
});

describe('the snail scene', () => {
  it('puts the slime trail, then the walker with its chip above the snail, on the stage; titles as plain text', () => {
    const title = '<b>Standup</b> & <img src=x onerror=alert(1)>';
    const { walker, slime } = start({}, { title });
    expect([...stageElement.children]).toEqual([slime, walker]);
    expect(walker.className).toBe('snail-walk clickable');
    expect(slime.className).toBe('slime');
    expect(slime.childNodes).toHaveLength(0);
    expect([...walker.children].map((c) => c.className)).toEqual(['snail-chip', 'snail']);
    const chip = walker.querySelector('.snail-chip');
    expect([...chip.children].map((c) => [c.tagName, c.className])).toEqual([['SPAN', 'chip-title'], ['SPAN', 'chip-count']]);
    expect(chip.querySelector('.chip-title').textContent).toBe(title);
    expect(chip.querySelector('.chip-title').children).toHaveLength(0);
    expect(chip.querySelector('.chip-count').textContent).toBe('0:40');
    expect(walker.querySelector('.snail').textContent).toBe('\u{1F40C}');
    expect(stageElement.querySelectorAll('.clickable')).toHaveLength(1); // no card before the end
  });

  // The journey follows the event's start alone: not the stage, not the speed setting.
  it.each([
    ['40 s ahead', 40_000, 40_000, 'flyby', 1],
    ['40 s ahead, speed 1.4', 40_000, 40_000, 'hover', 1.4],
    ['40 s ahead, speed 0.7', 40_000, 40_000, 'abduction', 0.7],
    ['already started', -60_000, 10_000, 'abduction', 1],
    ['20 minutes ahead', 20 * 60_000, 900_000, 'flyby', 1.4],
  ])('an event %s crawls for J - 1,200 ms, sprints 1,200 ms and shows the card at J', async (_, ahead, journey, stageName, speedFactor) => {
    const { state, walker } = start({ stage: stageName, speedFactor }, { start: NOW + ahead });
    const crawl = journey - 1200;

    clock.frameAt(crawl - 1);
    expect(walker.classList.contains('sprinting')).toBe(false);
    expect(sounds.playWhoosh).not.toHaveBeenCalled();

    clock.frameAt(crawl);
    expect(walker.classList.contains('sprinting')).toBe(true);
    expect(sounds.playWhoosh).toHaveBeenCalledTimes(1);

    clock.frameAt(journey - 1);
    expect(stageElement.querySelector('.abduct-card')).toBeNull();
    expect(dim.className).toBe('');
    expect(sounds.playChime).not.toHaveBeenCalled();

    clock.frameAt(journey);
    expect(walker.classList.contains('sprinting')).toBe(false);
    expect(dim.className).toBe('on theme-teal');
    expect(stageElement.querySelector('.abduct-card')).not.toBeNull();
    expect(sounds.playChime).toHaveBeenCalledTimes(1);
    expect(sounds.playWhoosh).toHaveBeenCalledTimes(1);

    clock.frameAt(journey + 90_000 - 1);
    await flush();
    expect(state.settled).toBe(false);
    clock.frameAt(journey + 90_000);
    await expectCleanEnd(state);
  });

  it('crawls from x = -70 to 78 % of the width along the bottom, bobbing by 2 px, its slime trail behind', () => {
    const { walker, slime } = start();
    clock.frameAt(0);
    expect(translation(walker)).toEqual({ x: -70, y: Y });
    expect([slime.style.left, slime.style.top, slime.style.width]).toEqual(['0px', `${Y + 52}px`, '0px']);

    clock.frameAt(19_400); // half the crawl of 38,800 ms
    const mid = translation(walker);
    expect(mid.x).toBeCloseTo(-70 + (0.78 * W + 70) / 2, 6);
    expect(mid.y).toBeCloseTo(Y + 2 * Math.sin(19_400 / 500), 9);
    expect(parseFloat(slime.style.width)).toBeCloseTo(mid.x + 20, 6);
    expect(slime.style.top).toBe(`${Y + 52}px`);
  });

  it('keeps the slime trail at width 0 while the walker is more than 20 px off the left edge', () => {
    const { walker, slime } = start();
    const crawl = 38_800;
    const speed = (0.78 * W + 70) / crawl; // px per ms
    const at = (x) => Math.ceil(((x + 70) / speed));
    clock.frameAt(at(-25));
    expect(translation(walker).x).toBeLessThan(-20);
    expect(slime.style.width).toBe('0px');
    clock.frameAt(at(-10));
    expect(parseFloat(slime.style.width)).toBeCloseTo(translation(walker).x + 20, 6);
    expect(parseFloat(slime.style.width)).toBeGreaterThan(0);
  });

  it('sprints from 78 % of the width to W - 330 without bobbing, then stays there', () => {
    const { walker, slime } = start();
    clock.frameAt(38_800);
    expect(translation(walker)).toEqual({ x: 0.78 * W, y: Y });
    clock.frameAt(39_400);
    expect(translation(walker).x).toBeCloseTo(0.78 * W + (W - 330 - 0.78 * W) / 2, 6);
    expect(translation(walker).y).toBe(Y);
    clock.frameAt(40_000);
    expect(translation(walker)).toEqual({ x: W - 330, y: Y });
    clock.frameAt(70_000);
    expect(translation(walker)).toEqual({ x: W - 330, y: Y });
    expect(slime.style.width).toBe(`${W - 330 + 20}px`);
  });

  it('on an overlay narrower than 1,500 px sprints back a little', () => {
    const narrow = 1200;
    snail = new SnailCharacter({ clock, sounds, viewport: () => ({ width: narrow, height: H }) });
    const { walker } = start();
    clock.frameAt(38_800);
    const from = translation(walker).x;
    clock.frameAt(40_000);
    const to = translation(walker).x;
    expect(from).toBeCloseTo(0.78 * narrow, 9);
    expect(to).toBe(narrow - 330);
    expect(to).toBeLessThan(from);
  });

  it('times the sprint from its first frame, even when the page stalled into it', () => {
    const { walker } = start();
    clock.frameAt(30_000);
    clock.advance(9_500); // no frames until 39,500
    clock.frameAt(39_500);
    expect(walker.classList.contains('sprinting')).toBe(true);
    expect(translation(walker).x).toBe(0.78 * W);
    clock.frameAt(40_699);
    expect(stageElement.querySelector('.abduct-card')).toBeNull();
    clock.frameAt(40_700);
    expect(stageElement.querySelector('.abduct-card')).not.toBeNull();
  });

  it('refreshes the chip countdown every 500 ms, reading IN CORSO! for a call already running', () => {
    const { walker } = start({}, { start: NOW + 3_000 });
    const count = walker.querySelector('.chip-count');
    expect(count.textContent).toBe('0:03');
    clock.advance(499);
    expect(count.textContent).toBe('0:03');
    clock.advance(1);
    expect(count.textContent).toBe('0:03'); // 2,500 ms left, rounded up
    clock.advance(500);
    expect(count.textContent).toBe('0:02');
    clock.advance(2_000);
    expect(count.textContent).toBe('IN CORSO!');

    const late = start({}, { start: NOW - 60_000 });
    expect(late.walker.querySelector('.chip-count').textContent).toBe('IN CORSO!');
  });

  it('for a call 20 minutes ahead shows the card after 15 minutes, its countdown still running', () => {
    start({}, { start: NOW + 20 * 60_000 });
    clock.frameAt(898_800);
    clock.frameAt(900_000);
    const card = stageElement.querySelector('.abduct-card');
    expect(card.querySelector('.card-count').textContent).toBe('5:00');
    clock.advance(1_000);
    expect(card.querySelector('.card-count').textContent).toBe('4:59');
  });

  it.each([
    [MEET, '🐌 Entra nel Meet'],
    [null, 'Ok, ci vado!'],
    ['', 'Ok, ci vado!'],
  ])('the card for link %s is teal, floats, stands at W - 250 and 42 %, and reads join %s', (link, joinText) => {
    const { walker, slime } = start({}, { link, title: 'Retro <i>Q1</i>' });
    clock.frameAt(38_800);
    clock.frameAt(40_000);
    const card = stageElement.querySelector('.abduct-card');
    expect([...stageElement.children]).toEqual([slime, walker, card]);
    expect(card.className).toBe('abduct-card clickable theme-teal');
    expect(card.style.left).toBe(`${W - 250}px`);
    expect(card.style.top).toBe('42%');
    expect(card.querySelector('.card-label').textContent).toBe("🐌 CE L'HO FATTA! ORA TOCCA A TE");
    expect(card.querySelector('.card-title').textContent).toBe('Retro <i>Q1</i>');
    expect(card.querySelector('.join').textContent).toBe(joinText);
    expect(card.querySelector('.dismiss').textContent).toBe('Ignora');
  });
});

describe('wiring', () => {
  it('with the real sounds, makes no audio context when sound is off, one when it is on', async () => {
    const audio = installFakeAudio();
    vi.resetModules();
    try {
      const { SnailCharacter: FreshSnail } = await import('./scene.js');
      const character = new FreshSnail({ clock, viewport: () => ({ width: W, height: H }) });
      character.fly(stageElement, dim, flight({ soundEnabled: false }), {});
      clock.frameAt(38_800);
      clock.frameAt(40_000);
      stageElement.querySelector('.dismiss').click();
      expect(audio.constructAttempts).toBe(0);

      character.fly(stageElement, dim, flight({ soundEnabled: true }, { start: NOW + 40_000 + 40_000 }), {});
      clock.frameAt(40_000 + 38_800);
      clock.frameAt(40_000 + 40_000);
      expect(audio.contexts).toHaveLength(1);
      const kinds = audio.contexts[0].nodes.filter((n) => n.kind === 'oscillator' || n.kind === 'bufferSource')
        .map((n) => n.kind);
      expect(kinds).toEqual(['bufferSource', 'oscillator', 'oscillator']); // whoosh, then the chime's two notes
    } finally {
      audio.restore();
    }
  });
});
