import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { CatCharacter, JUNK_ITEMS, JUNK_LIMIT, dropWithPhysics } from './scene.js';
import {
  H, MEET, W, flightBuilder, flush, readTransform, setUpStage, tracked,
} from '../../test-support/scene-helpers.js';

const CX = W / 2;
const NOW = Date.UTC(2025, 2, 3, 9, 0);
const FPS60 = 1000 / 60;
const CARD_WIDTH = 400;
const flight = flightBuilder(NOW + 5 * 60_000);

let clock;
let sounds;
let cat;
let stageElement;
let dim;

/** translate(x, y), optionally followed by rotate(a deg). */
function placement(element) {
  const { x, y, rotate } = readTransform(element);
  return { x, y, angle: rotate };
}

beforeEach(() => {
  ({ stageElement, dim, clock } = setUpStage(NOW));
  sounds = { playMeow: vi.fn(), playThud: vi.fn() };
  cat = new CatCharacter({ clock, sounds, viewport: () => ({ width: W, height: H }) });
  // jsdom lays nothing out: give the alarm card a width to centre.
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function rect() {
    const width = this.classList.contains('abduct-card') ? CARD_WIDTH : 0;
    return { x: 0, y: 0, top: 0, left: 0, width, height: 0, right: width, bottom: 0 };
  });
});
afterEach(() => { vi.restoreAllMocks(); vi.useRealTimers(); });

describe('dropWithPhysics', () => {
  function drop({ startY = 40, floorY = 760, withSound = true, spin = false } = {}) {
    const element = document.createElement('div');
    document.body.appendChild(element);
    const thud = vi.fn();
    const startedAt = clock.elapsed();
    dropWithPhysics(element, 100, startY, floorY, withSound, spin, { clock, thud });
    return { element, thud, startedAt };
  }

  /** Frames at 60 per second until the fall stops; returns when it did (ms after its start). */
  function runToRest(startedAt) {
    let t = startedAt;
    while (clock.pendingFrames() > 0 && t < startedAt + 10_000) {
      t += FPS60;
      clock.frameAt(t);
    }
    return t - startedAt;
  }

  it('on a 1,080 px overlay the card falls 720 px, bounces three times and rests near 1.8 s', () => {
    const { element, thud, startedAt } = drop();
    const restedAfter = runToRest(startedAt);
    expect(thud).toHaveBeenCalledTimes(3);
    expect(restedAfter).toBeGreaterThan(1750);
    expect(restedAfter).toBeLessThan(1850);
    expect(element.style.transform).toBe('translate(100px, 760px) rotate(0deg)');
  });

  it('follows gravity: the new speed of each frame moves the element', () => {
    const { element } = drop();
    clock.frameAt(100);
    // Two steps of 50 ms: v = 130 then 260 px/s, each moving the element for 50 ms.
    expect(placement(element).y).toBeCloseTo(40 + 130 * 0.05 + 260 * 0.05, 9);
    clock.frameAt(120);
    const v = 260 + 2600 * 0.02;
    expect(placement(element).y).toBeCloseTo(40 + 130 * 0.05 + 260 * 0.05 + v * 0.02, 9);
  });

  it('a gap longer than 50 ms is walked in steps of 50 ms, so the fall keeps to the clock', () => {
    const { element } = drop();
    clock.frameAt(10);
    const before = placement(element).y;
    clock.frameAt(160);
    // Three steps of 50 ms from v = 26 px/s.
    const speeds = [1, 2, 3].map((n) => 2600 * 0.01 + 2600 * 0.05 * n);
    expect(placement(element).y).toBeCloseTo(before + speeds.reduce((a, v) => a + v * 0.05, 0), 9);
  });

  it.each([
    ['4 frames a second', 250],
    ['1 frame a second', 1000],
    ['one frame after a 25 s stall', 25_000],
  ])('with %s the card rests on its floor when a fall at 60 frames a second would, and stays there', (_, gap) => {
    const { element, thud, startedAt } = drop();
    let t = startedAt;
    while (t < startedAt + 1850) { t += gap; clock.frameAt(t); }
    expect(clock.pendingFrames()).toBe(0);
    expect(element.style.transform).toBe('translate(100px, 760px) rotate(0deg)');
    // One thud a frame at most, never more than the three bounces.
    expect(thud.mock.calls.length).toBeGreaterThan(0);
    expect(thud.mock.calls.length).toBeLessThanOrEqual(3);
  });

  it('a floor contact at 180 px/s or slower ends the fall at once, upright, without a thud', () => {
    const { element, thud } = drop({ startY: 755, floorY: 760, spin: true });
    let t = 0;
    while (clock.pendingFrames() > 0 && t < 1000) { t += FPS60; clock.frameAt(t); }
    expect(t).toBeLessThan(300);
    expect(thud).not.toHaveBeenCalled();
    expect(element.style.transform).toBe('translate(100px, 760px) rotate(0deg)');
  });

  it('spins at 220°/s and each bounce reverses the spin and halves it', () => {
    const { element, startedAt } = drop({ spin: true });
    const rates = [];
    let t = startedAt;
    let previous = { y: 40, angle: 0 };
    while (clock.pendingFrames() > 0) {
      t += FPS60;
      clock.frameAt(t);
      const now = placement(element);
      rates.push(Math.round(((now.angle - previous.angle) / FPS60) * 10_000) / 10);
      previous = now;
    }
    rates.pop(); // the resting frame sets the angle back to 0
    const distinct = rates.filter((rate, i) => i === 0 || rate !== rates[i - 1]);
    expect(distinct).toEqual([220, -110, 55, -27.5]);
  });

  it('without sound no thud plays', () => {
    const { thud, startedAt } = drop({ withSound: false });
    runToRest(startedAt);
    expect(thud).not.toHaveBeenCalled();
  });

  it('stops once the element has left the document', () => {
    const { element } = drop();
    clock.frameAt(100);
    const at = element.style.transform;
    element.remove();
    clock.frameAt(200);
    expect(element.style.transform).toBe(at);
    expect(clock.pendingFrames()).toBe(0);
  });
});

describe('buildWalker', () => {
  it('puts the call card first and the cat on its right, the texts as plain text', () => {
    const title = '<b>Standup</b> & <script>alert(1)</script>';
    const walker = cat.buildWalker(flight({}, { title }));
    expect(walker.isConnected).toBe(false);
    expect(walker.className).toBe('cat-walk clickable');
    expect([...walker.children].map((c) => c.className)).toEqual(['cat-card', 'cat']);
    expect(walker.querySelector('.cat').textContent).toBe('\u{1F408}');
    const card = walker.querySelector('.cat-card');
    expect([...card.children].map((c) => [c.tagName, c.className])).toEqual([['SPAN', 'banner-title'], ['SPAN', 'banner-when']]);
    expect(card.querySelector('.banner-title').textContent).toBe(title);
    expect(card.querySelector('script, b')).toBeNull();
    expect(card.querySelector('.banner-when').textContent).toBe('tra 5 min');
  });
});

describe('cat walk', () => {
  it('walks from W + 60 to -720 along the top edge, hopping up to 4 px', () => {
    cat.fly(stageElement, dim, flight(), {});
    const walker = stageElement.querySelector('.cat-walk');
    clock.frameAt(0);
    expect(placement(walker)).toEqual({ x: W + 60, y: 10, angle: undefined });
    clock.frameAt(4500);
    expect(placement(walker).x).toBeCloseTo((W + 60 - 720) / 2, 6);
    expect(placement(walker).y).toBeCloseTo(10 + Math.abs(Math.sin(4500 / 180)) * 4, 9);
    expect(walker.classList.contains('pulsing')).toBe(false);
    expect(walker.querySelector('.cat-card').style.transform).toBe('');
  });

  it('a hover stands half way from 4,500 to 7,100 ms, hopping, while the card wobbles; then the card is upright', () => {
    cat.fly(stageElement, dim, flight({ stage: 'hover' }), {});
    const walker = stageElement.querySelector('.cat-walk');
    const card = walker.querySelector('.cat-card');
    const middle = (W + 60 - 720) / 2;
    clock.frameAt(4499);
    expect(card.style.transform).toBe('');
    const ys = new Set();
    for (const t of [4500, 5000, 6000, 7099]) {
      clock.frameAt(t);
      expect(placement(walker).x).toBeCloseTo(middle, 9);
      ys.add(placement(walker).y.toFixed(4));
      expect(card.style.transform).toBe(`rotate(${Math.sin(t / 110) * 9}deg)`);
      expect(walker.classList.contains('pulsing')).toBe(false);
    }
    expect(ys.size).toBe(4);
    clock.frameAt(7100);
    expect(card.style.transform).toBe('');
    clock.frameAt(7200);
    expect(placement(walker).x).toBeLessThan(middle);
  });
});

describe('cat final scene', () => {
  function startKnockdown(overrides = {}, event = {}, handlers = { onJoin: vi.fn() }) {
    const state = tracked(cat.fly(stageElement, dim, flight({ stage: 'abduction', ...overrides }, { start: NOW + 60_000, ...event }), handlers));
    return { state, handlers, seated: stageElement.querySelector('.cat-sitting') };
  }

  /** Runs the scene to the fall of the card (the frame at 3,550 ms). */
  function toTheFall() {
    clock.runUntil(3540);
    clock.frameAt(3550);
  }

  it('walks in over 2,200 ms and puts the call card up once the arrival is 40 % done', () => {
    const { seated } = startKnockdown({}, { title: '<i>Retro</i>' });
    expect(seated.className).toBe('cat cat-sitting clickable');
    expect(seated.textContent).toBe('\u{1F408}');
    expect([...stageElement.children]).toEqual([seated]);
    expect(sounds.playMeow).not.toHaveBeenCalled();

    clock.frameAt(0);
    expect(placement(seated)).toEqual({ x: W + 60, y: 10, angle: undefined });
    clock.frameAt(340);
    expect(stageElement.querySelector('.cat-card-shelf')).toBeNull();
    clock.frameAt(350);
    const shelf = stageElement.querySelector('.cat-card-shelf');
    expect(shelf.className).toBe('cat-card cat-card-shelf');
    expect([...shelf.children].map((c) => [c.className, c.textContent])).toEqual([['banner-title', '<i>Retro</i>']]);
    expect(shelf.classList.contains('clickable')).toBe(false);
    expect(placement(shelf)).toEqual({ x: CX - 210, y: 12, angle: undefined });
    clock.frameAt(1100);
    expect(placement(seated).x).toBeCloseTo(W + 60 + (CX + 30 - W - 60) * 0.875, 6);
    expect(dim.className).toBe('');
  });

  it('pushes the card three times, meowing at 2,650, 3,100 and 3,550 ms, tilting it 0°, 4° and 8°', () => {
    const { seated } = startKnockdown();
    clock.runUntil(2200);
    const shelf = stageElement.querySelector('.cat-card-shelf');
    const cases = [
      [2425, 0, 0], [2649, 0, 0], [2650, 1, 4], [2875, 1, 4], [3100, 2, 8], [3325, 2, 8],
    ];
    for (const [t, meows, tilt] of cases) {
      clock.frameAt(t);
      expect(sounds.playMeow).toHaveBeenCalledTimes(meows);
      expect(placement(shelf)).toEqual({ x: CX - 210, y: 12, angle: tilt });
      const phase = ((t - 2200) % 450) / 450;
      expect(placement(seated)).toEqual({ x: CX + 30 - Math.sin(phase * Math.PI) * 16, y: 10, angle: undefined });
    }
    expect(placement(seated).x).toBeCloseTo(CX + 30 - 16, 9); // mid-push it leans 16 px in
    expect(dim.className).toBe('');
    clock.frameAt(3550);
    expect(sounds.playMeow).toHaveBeenCalledTimes(3);
    expect(shelf.isConnected).toBe(false);
  });

  it.each([
    [MEET, '🐾 Entra nel Meet'],
    [null, 'Ok, ci vado!'],
  ])('at the fall dims in rose and drops the rose card (link %s, join %s) centred on the middle', (link, joinText) => {
    startKnockdown({}, { link, title: 'Retro <i>Q1</i>' });
    toTheFall();
    expect(dim.className).toBe('on theme-rose');
    const card = stageElement.querySelector('.abduct-card');
    expect(card.className).toBe('abduct-card clickable theme-rose no-float');
    expect(card.querySelector('.card-label').textContent).toBe('\u{1F408} OPS\u2026 \u00C8 CADUTA UNA CALL');
    expect(card.querySelector('.card-title').textContent).toBe('Retro <i>Q1</i>');
    expect(card.querySelector('.join').textContent).toBe(joinText);
    expect(card.querySelector('.dismiss').textContent).toBe('Ignora');
    expect([card.style.left, card.style.top]).toEqual(['0px', '0px']);
    expect(card.style.transform).toBe(`translate(${CX}px, 40px)`);
    expect(stageElement.querySelector('.cat-card-shelf')).toBeNull();

    clock.frameAt(3550 + 16);
    expect(placement(card).x).toBe(CX - CARD_WIDTH / 2);
    expect(placement(card).y).toBeGreaterThan(40);
    expect(placement(card).angle).toBe(0);
    let t = 3566;
    while (t < 6000) { t += FPS60; clock.frameAt(t); }
    expect(card.style.transform).toBe(`translate(${CX - CARD_WIDTH / 2}px, ${H - 320}px) rotate(0deg)`);
    expect(sounds.playThud).toHaveBeenCalledTimes(3);
  });

  it('once fallen the cat sits at cx + 30, breathing by 2 px', () => {
    const { seated } = startKnockdown();
    toTheFall();
    expect(placement(seated)).toEqual({ x: CX + 30, y: 10 + Math.sin(3550 / 600) * 2, angle: undefined });
    clock.frameAt(5000);
    expect(placement(seated)).toEqual({ x: CX + 30, y: 10 + Math.sin(5000 / 600) * 2, angle: undefined });
  });

  it('knocks down the four junk items in order, one every 12 s after the fall, then no more', () => {
    startKnockdown();
    toTheFall();
    const junk = () => [...stageElement.querySelectorAll('.junk')];
    clock.advance(11_999);
    expect(junk()).toHaveLength(0);
    const meowsBefore = sounds.playMeow.mock.calls.length;
    for (let n = 1; n <= 6; n += 1) {
      clock.frameAt(3550 + 12_000 * n);
      clock.frameAt(3550 + 12_000 * n + 16);
      const items = junk();
      expect(items).toHaveLength(Math.min(n, JUNK_LIMIT));
      if (n <= JUNK_LIMIT) {
        const item = items[n - 1];
        expect(placement(item).x).toBe(CX - 120 + 70 * n);
        expect(placement(item).angle).toBeGreaterThan(0); // spinning at release
        expect(sounds.playMeow.mock.calls.length).toBe(meowsBefore + n);
      }
    }
    expect(junk().map((j) => j.textContent)).toEqual(JUNK_ITEMS);
    expect(JUNK_ITEMS).toEqual(['\u{1F4CE}', '\u2615', '\u{1F58A}\uFE0F', '\u{1F4C4}']);
    expect(junk().map((j) => placement(j).x)).toEqual([CX - 50, CX + 20, CX + 90, CX + 160]);
    expect(junk().every((j) => j.className === 'junk')).toBe(true);
    expect(sounds.playMeow.mock.calls.length).toBe(meowsBefore + 4);
    // They come to rest on the floor H - 180.
    clock.runUntil(3550 + 12_000 * 6 + 3000, FPS60);
    expect(junk().map((j) => j.style.transform)).toEqual(
      [CX - 50, CX + 20, CX + 90, CX + 160].map((x) => `translate(${x}px, ${H - 180}px) rotate(0deg)`),
    );
  });

  it('the junk falls behind the card, so it never covers the countdown or the buttons', () => {
    startKnockdown();
    toTheFall();
    const card = stageElement.querySelector('.abduct-card');
    for (let n = 1; n <= JUNK_LIMIT; n += 1) {
      clock.frameAt(3550 + 12_000 * n);
      const order = [...stageElement.children];
      const items = order.filter((el) => el.classList.contains('junk'));
      expect(items).toHaveLength(n);
      // Fixed elements without a z-index paint in document order: the card must come last.
      for (const item of items) expect(order.indexOf(item)).toBeLessThan(order.indexOf(card));
      expect(order.at(-1)).toBe(card);
    }
  });

  it('a click during the arrival or the pushes ends it at once: no dim, no card, no junk', async () => {
    const onJoin = vi.fn();
    const { state, seated } = startKnockdown({}, {}, { onJoin });
    clock.frameAt(2700);
    seated.click();
    seated.click();
    expect(onJoin.mock.calls).toEqual([[MEET]]);
    await flush();
    expect(state.settled).toBe(true);
    expect(stageElement.childNodes).toHaveLength(0);
    expect(dim.className).toBe('');
    clock.runUntil(20_000);
    expect(stageElement.childNodes).toHaveLength(0);
    expect(clock.pendingFrames()).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('style sheet', () => {
  it('has no animations of its own', () => {
    const catCss = readFileSync(resolve(import.meta.dirname, 'scene.css'), 'utf8');
    expect(catCss).not.toContain('@keyframes');
  });
});
