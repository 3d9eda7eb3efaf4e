// Every character with a layout that jsdom cannot make: sizes are given to the card, the
// walker and the moving groups, and the scenes must keep them on the screen. The real layout
// is checked end to end on the real overlay.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CatCharacter } from '../characters/cat/scene.js';
import { PlaneCharacter } from '../characters/plane/scene.js';
import { SnailCharacter } from '../characters/snail/scene.js';
import { TrainCharacter } from '../characters/train/scene.js';
import { UfoCharacter } from '../characters/ufo/scene.js';
import { flightBuilder, flush, readTransform, setUpStage, tracked } from '../test-support/scene-helpers.js';

const NOW = Date.UTC(2025, 2, 3, 9, 0);
const W = 1280;
const H = 720;
const CARD = { width: 516, height: 560 };
const WIDE_GROUP = 3000;

const CHARACTERS = {
  ufo: UfoCharacter, train: TrainCharacter, cat: CatCharacter, snail: SnailCharacter, plane: PlaneCharacter,
};

let stageElement;
let dim;
let clock;
let sizes;

function character(id) {
  const sounds = new Proxy({}, { get: () => () => {} });
  return new CHARACTERS[id]({ clock, sounds, viewport: () => ({ width: W, height: H }) });
}

beforeEach(() => {
  ({ stageElement, dim, clock } = setUpStage(NOW));
  // jsdom lays nothing out: each test says how big the card, the walker and the groups are.
  sizes = { card: CARD, walker: 0, group: 0 };
  const widthOf = (el) => {
    if (el.classList.contains('abduct-card')) return sizes.card.width;
    if (el.classList.contains('snail-walk')) return sizes.walker;
    return 0;
  };
  vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function width() { return widthOf(this); });
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function height() {
    return this.classList.contains('abduct-card') ? sizes.card.height : 0;
  });
  vi.spyOn(Element.prototype, 'scrollWidth', 'get').mockImplementation(function scroll() {
    return this.classList.contains('clickable') ? sizes.group : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function rect() {
    const width = this.classList.contains('abduct-card') ? sizes.card.width : 0;
    const height = this.classList.contains('abduct-card') ? sizes.card.height : 0;
    return { x: 0, y: 0, left: 0, top: 0, width, height, right: width, bottom: height };
  });
});
afterEach(() => { vi.restoreAllMocks(); vi.useRealTimers(); });

// Where each card ends up on a 1280 × 720 overlay: { left, top } as its inline style, or for
// the cat the rest of its fall.
describe('a final card too big for its place moves up or left just enough', () => {
  it.each([
    // 0.58 × H + 56 = 473.6: the bottom would be at 1033.6, so it rises to 720 − 24 − 560.
    ['ufo', 3000, { left: '640px', top: '136px' }],
    // 26 % of 720 = 187.2 and 32 % = 230.4: the bottom would be past the screen too.
    ['train', 3000, { left: '50%', top: '136px' }],
    ['plane', 3000, { left: '50%', top: '136px' }],
    // Centred at W − 250 its right edge would be at 1288: it moves left to 1280 − 24 − 258.
    ['snail', 12_000, { left: '998px', top: '136px' }],
    // The floor H − 320 = 400 would put its bottom at 960.
    ['cat', 8000, { x: 640 - 258, y: 136 }],
  ])('the %s', (id, settle, expected) => {
    const flight = flightBuilder(NOW + 10_000);
    const state = tracked(character(id).fly(stageElement, dim, flight({ stage: 'abduction' }), { onJoin: vi.fn() }));
    clock.runUntil(settle);
    const card = stageElement.querySelector('.abduct-card');
    expect(card).not.toBeNull();
    if (id === 'cat') {
      const { x, y } = readTransform(card);
      expect({ x, y }).toEqual(expected);
    } else {
      expect({ left: card.style.left, top: card.style.top }).toEqual(expected);
    }
    expect(state.settled).toBe(false);
  });

  it.each(Object.keys(CHARACTERS))('the %s keeps its card where it always stood when the card fits', (id) => {
    sizes.card = { width: 400, height: 200 };
    const expected = {
      ufo: { left: '640px', top: `${H * 0.12 + 96 + H * 0.46 - 40}px` },
      train: { left: '50%', top: '26%' },
      plane: { left: '50%', top: '32%' },
      snail: { left: `${W - 250}px`, top: '42%' },
    }[id];
    const flight = flightBuilder(NOW + 10_000);
    character(id).fly(stageElement, dim, flight({ stage: 'abduction' }), { onJoin: vi.fn() });
    clock.runUntil(id === 'snail' ? 12_000 : 8000);
    const card = stageElement.querySelector('.abduct-card');
    if (id === 'cat') {
      const { x, y } = readTransform(card);
      expect({ x, y }).toEqual({ x: 640 - 200, y: H - 320 });
    } else {
      expect({ left: card.style.left, top: card.style.top }).toEqual(expected);
    }
  });
});

describe("the snail's card keeps clear of the snail where there is room", () => {
  it.each([
    // Above the walker's top at H − 150 = 570 there is room for a 400-px card: its bottom at 546.
    ['a card with room above the snail stands above it', 400, '146px'],
    ['a card without that room is merely kept on the screen', 560, '136px'],
    ['a card that fits where it always stood stays there', 200, '42%'],
  ])('%s', (_, cardHeight, top) => {
    sizes.card = { width: 400, height: cardHeight };
    const flight = flightBuilder(NOW + 10_000);
    character('snail').fly(stageElement, dim, flight({}), { onJoin: vi.fn() });
    clock.runUntil(12_000);
    expect(stageElement.querySelector('.abduct-card').style.top).toBe(top);
  });
});

describe('the snail rests with its whole walker on the screen', () => {
  it.each([
    ['a walker that fits rests at W − 330', 300, W - 330],
    ['a wider one moves left just enough', 600, W - 24 - 600],
  ])('%s', (_, walkerWidth, restX) => {
    sizes.walker = walkerWidth;
    const flight = flightBuilder(NOW + 10_000);
    character('snail').fly(stageElement, dim, flight({}), { onJoin: vi.fn() });
    clock.runUntil(8800); // into the sprint: it heads for the rest position
    const sprinting = readTransform(stageElement.querySelector('.snail-walk')).x;
    clock.runUntil(12_000);
    const walker = stageElement.querySelector('.snail-walk');
    expect(readTransform(walker).x).toBe(restX);
    expect(sprinting).toBeLessThan(Math.max(0.78 * W, restX) + 1);
    expect(stageElement.querySelector('.slime').style.width).toBe(`${restX + 20}px`);
  });
});

// x0, the end the group had, its base duration and its pause.
const CROSSINGS = {
  ufo: { x0: W + 80, x1: -780, base: 9000, pause: 2800, group: '.convoy' },
  cat: { x0: W + 60, x1: -720, base: 9000, pause: 2600, group: '.cat-walk' },
  train: { x0: W + 80, x1: -800, base: 10_000, pause: 3000, group: '.train-convoy' },
  plane: { x0: W + 80, x1: -960, base: 9500, pause: 2800, group: '.plane-convoy' },
};

describe('a crossing ends only once its whole group has left the screen', () => {
  it.each(Object.keys(CROSSINGS))('the %s: a wide group goes further in the same time', async (id) => {
    const { x0, x1, base, pause, group } = CROSSINGS[id];
    sizes.group = WIDE_GROUP;
    const end = -WIDE_GROUP - 40;
    const flight = flightBuilder(NOW + 5 * 60_000, () => (id === 'train' ? { agenda: [] } : {}));
    const state = tracked(character(id).fly(stageElement, dim, flight({ stage: 'hover' }), { onJoin: vi.fn() }));
    // Mid-path during the pause, with the end further left.
    clock.runUntil(base / 2 + pause / 2);
    expect(readTransform(stageElement.querySelector(group)).x).toBeCloseTo((x0 + end) / 2, 6);
    clock.runUntil(base + pause - 16);
    const last = readTransform(stageElement.querySelector(group)).x;
    expect(last).toBeLessThan(end + (x0 - end) * (16 / (base / 2)) + 1e-6);
    expect(last).toBeLessThan(-WIDE_GROUP);
    clock.frameAt(base + pause);
    await flush();
    expect(state.settled).toBe(true);
    expect(x1).toBeGreaterThan(end);
  });

  it.each(Object.keys(CROSSINGS))('the %s: a narrow group ends where it always did', (id) => {
    const { x0, x1, base, pause, group } = CROSSINGS[id];
    sizes.group = 300;
    const flight = flightBuilder(NOW + 5 * 60_000, () => (id === 'train' ? { agenda: [] } : {}));
    character(id).fly(stageElement, dim, flight({ stage: 'hover' }), { onJoin: vi.fn() });
    clock.runUntil(base / 2 + pause / 2);
    expect(readTransform(stageElement.querySelector(group)).x).toBeCloseTo((x0 + x1) / 2, 6);
  });
});

describe('what rests in a final scene stays on the screen', () => {
  it.each([
    ['a train that fits stops centred', 300, W / 2 - 640 / 2],
    ['a wider one, its banner limited to the screen, stops at the margin', 1500, 24],
  ])('the station: %s', (_, groupWidth, restX) => {
    sizes.group = groupWidth;
    const flight = flightBuilder(NOW + 60_000, () => ({ agenda: [] }));
    character('train').fly(stageElement, dim, flight({ stage: 'abduction' }), { onJoin: vi.fn() });
    const train = stageElement.querySelector('.train-convoy');
    expect(train.querySelector('.train-banner').style.maxWidth).toBe(`${W - 48}px`);
    clock.runUntil(3000);
    expect(readTransform(train).x).toBeCloseTo(restX, 2);
  });

  it("the cat's shelf card ends before the screen's edge", () => {
    const flight = flightBuilder(NOW + 60_000);
    character('cat').fly(stageElement, dim, flight({ stage: 'abduction' }), { onJoin: vi.fn() });
    clock.runUntil(1000);
    const shelf = stageElement.querySelector('.cat-card-shelf');
    expect(readTransform(shelf).x).toBe(W / 2 - 210);
    expect(shelf.style.maxWidth).toBe(`${W - 24 - (W / 2 - 210)}px`);
  });
});

describe('a long title in a moving banner is capped, so the crossing keeps its usual speed', () => {
  // A fake layout: the title is as wide as its text unless capped; the group holds it and `rest` px more.
  function layOut(titleWidth, rest) {
    const titleBox = (el) => Math.min(titleWidth, parseFloat(el.style.maxWidth) || Infinity);
    HTMLElement.prototype.getBoundingClientRect.mockImplementation(function rect() {
      let width = 0;
      if (this.classList.contains('banner-title')) width = titleBox(this);
      else if (this.classList.contains('clickable')) width = rest + titleBox(this.querySelector('.banner-title'));
      return { x: 0, y: 0, left: 0, top: 0, width, height: 0, right: width, bottom: 0 };
    });
  }

  it.each([
    // The usual end leaves room for the title: −x1 − 40 − rest.
    ['ufo', 300, 440],
    ['cat', 300, 380],
    ['train', 300, 460],
    ['plane', 300, 620],
    // Never more than half the 1280-px screen.
    ['plane', 100, 640],
    // A group already too wide for its usual end still shows the title's start.
    ['ufo', 2000, 160],
  ])('the %s with %d px beside the title: capped at %d px', (id, rest, cap) => {
    layOut(5000, rest);
    const { x0, x1, base, pause, group } = CROSSINGS[id];
    const flight = flightBuilder(NOW + 5 * 60_000, () => (id === 'train' ? { agenda: [] } : {}));
    character(id).fly(stageElement, dim, flight({ stage: 'hover' }, { title: 'Riunione '.repeat(60) }), { onJoin: vi.fn() });
    const moving = stageElement.querySelector(group);
    expect(moving.querySelector('.banner-title').style.maxWidth).toBe(`${cap}px`);
    clock.runUntil(base / 2 + pause / 2);
    const end = Math.min(x1, -(rest + cap) - 40);
    expect(readTransform(moving).x).toBeCloseTo((x0 + end) / 2, 6);
    if (rest + cap + 40 <= -x1) expect(end).toBe(x1);
  });

  it.each(Object.keys(CROSSINGS))('the %s leaves a short title whole', (id) => {
    layOut(120, 300);
    const { x0, x1, base, pause, group } = CROSSINGS[id];
    const flight = flightBuilder(NOW + 5 * 60_000, () => (id === 'train' ? { agenda: [] } : {}));
    character(id).fly(stageElement, dim, flight({ stage: 'hover' }), { onJoin: vi.fn() });
    const title = stageElement.querySelector(`${group} .banner-title`);
    expect(Math.min(120, parseFloat(title.style.maxWidth))).toBe(120);
    clock.runUntil(base / 2 + pause / 2);
    expect(readTransform(stageElement.querySelector(group)).x).toBeCloseTo((x0 + x1) / 2, 6);
  });
});

describe('after a screen change the card stays inside the new viewport', () => {
  let viewport;
  let listeners;
  function followingCharacter(id) {
    const sounds = new Proxy({}, { get: () => () => {} });
    return new CHARACTERS[id]({
      clock,
      sounds,
      viewport: () => viewport,
      viewportChanges: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    });
  }
  const changeTo = (width, height) => {
    viewport = { width, height };
    for (const listener of [...listeners]) listener();
  };
  const placeOf = (id, card) => (id === 'cat' ? readTransform(card) : { left: card.style.left, top: card.style.top });

  beforeEach(() => {
    viewport = { width: W, height: H };
    listeners = new Set();
    sizes.card = { width: 400, height: 500 };
  });

  // On 1280 × 720, shrunk to 1024 × 600, then back: [at start, shrunk, grown back].
  it.each([
    ['ufo', { left: '640px', top: '196px' }, { left: '640px', top: '76px' }],
    ['train', { left: '50%', top: '26%' }, { left: '50%', top: '76px' }],
    ['plane', { left: '50%', top: '196px' }, { left: '50%', top: '76px' }],
    // Its centre W − 250 = 1030 would put its right edge past 1000.
    ['snail', { left: '1030px', top: '46px' }, { left: '800px', top: '46px' }],
    ['cat', { x: 440, y: 196, rotate: 0 }, { x: 440, y: 76, rotate: 0 }],
  ])('the %s', (id, atStart, shrunk) => {
    const flight = flightBuilder(NOW + 10_000);
    const state = tracked(followingCharacter(id).fly(stageElement, dim, flight({ stage: 'abduction' }), { onJoin: vi.fn() }));
    clock.runUntil(id === 'snail' ? 12_000 : 8000);
    const card = stageElement.querySelector('.abduct-card');
    expect(placeOf(id, card)).toEqual(atStart);

    changeTo(1024, 600);
    expect(placeOf(id, card)).toEqual(shrunk);
    clock.runUntil((id === 'snail' ? 12_000 : 8000) + 1000);
    expect(placeOf(id, card)).toEqual(shrunk);

    changeTo(W, H);
    expect(placeOf(id, card)).toEqual(atStart);
    expect(state.settled).toBe(false);
    stageElement.querySelector('.dismiss').click();
    expect(listeners.size).toBe(0);
  });

  it("the cat's card that is still falling lands on the new floor", () => {
    const flight = flightBuilder(NOW + 10_000);
    followingCharacter('cat').fly(stageElement, dim, flight({ stage: 'abduction' }), { onJoin: vi.fn() });
    clock.runUntil(3600, 1000 / 60); // just after the fall began
    changeTo(1024, 600);
    clock.runUntil(8000, 1000 / 60);
    expect(readTransform(stageElement.querySelector('.abduct-card'))).toEqual({ x: 440, y: 76, rotate: 0 });
  });
});
