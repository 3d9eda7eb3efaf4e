import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { inflateSync } from 'node:zlib';
import { PlaneCharacter } from './scene.js';
import { installFakeAudio } from '../../test-support/fake-audio.js';
import {
  H, MEET, W, flightBuilder, readTransform, setUpStage, tracked,
} from '../../test-support/scene-helpers.js';

const NOW = Date.UTC(2025, 2, 3, 9, 0);
const SPRITE_FILE = resolve(import.meta.dirname, 'plane-qvra.png');
const flight = flightBuilder(NOW + 5 * 60_000);

let clock;
let sounds;
let plane;
let stageElement;
let dim;

/** translate(x, y), optionally followed by rotate(a deg); rotation is null without one. */
function placement(element) {
  const { x, y, rotate } = readTransform(element);
  return { x, y, rotation: rotate ?? null };
}

const puffs = () => [...stageElement.querySelectorAll('.contrail')];
const puffAt = (puff) => ({ x: parseFloat(puff.style.left), y: parseFloat(puff.style.top) });

beforeEach(() => {
  ({ stageElement, dim, clock } = setUpStage(NOW));
  sounds = { playPlaneEngine: vi.fn(), playChime: vi.fn() };
  plane = new PlaneCharacter({ clock, sounds, viewport: () => ({ width: W, height: H }) });
});
afterEach(() => { vi.useRealTimers(); });

describe('buildConvoy', () => {
  it('in a crossing: the sprite, then the rope and the banner, the texts as plain text', () => {
    const title = '<b>Standup</b> & <script>alert(1)</script>';
    const convoy = plane.buildConvoy(flight({}, { title }), true);
    expect(convoy.isConnected).toBe(false);
    expect(convoy.className).toBe('plane-convoy clickable');
    expect([...convoy.children].map((c) => [c.tagName, c.className])).toEqual([
      ['IMG', 'plane-sprite'], ['DIV', 'plane-rope'], ['DIV', 'plane-banner'],
    ]);
    const sprite = convoy.querySelector('img');
    expect(sprite.getAttribute('src')).toBe('/characters/plane-qvra.png');
    expect(sprite.getAttribute('alt')).toBe('');
    expect(sprite.getAttribute('draggable')).toBe('false');
    const banner = convoy.querySelector('.plane-banner');
    expect([...banner.children].map((c) => [c.tagName, c.className])).toEqual([['SPAN', 'banner-title'], ['SPAN', 'banner-when']]);
    expect(banner.querySelector('.banner-title').textContent).toBe(title);
    expect(banner.querySelector('.banner-title').children).toHaveLength(0);
    expect(banner.querySelector('.banner-when').textContent).toBe('tra 5 min');
  });

  it('for boarding: the sprite alone', () => {
    const convoy = plane.buildConvoy(flight(), false);
    expect(convoy.className).toBe('plane-convoy clickable');
    expect([...convoy.children].map((c) => c.className)).toEqual(['plane-sprite']);
  });
});

describe('spawnPuff', () => {
  it('adds a puff at the point and removes it 1,500 ms later', () => {
    plane.spawnPuff(stageElement, 120.5, 64);
    const [puff] = puffs();
    expect(puff.tagName).toBe('SPAN');
    expect(puff.className).toBe('contrail');
    expect(puffAt(puff)).toEqual({ x: 120.5, y: 64 });
    vi.advanceTimersByTime(1499);
    expect(puff.isConnected).toBe(true);
    vi.advanceTimersByTime(1);
    expect(puff.isConnected).toBe(false);
  });
});

describe('plane crossing', () => {
  it('flies from right of the window to x = -960 at 14 % of the height, bobbing by 14 px and tilting by 2.5°', () => {
    plane.fly(stageElement, dim, flight(), {});
    const convoy = stageElement.querySelector('.plane-convoy');
    clock.frameAt(0);
    expect(placement(convoy)).toEqual({ x: W + 80, y: 0.14 * H, rotation: 0 });
    clock.frameAt(4750);
    const mid = placement(convoy);
    const swing = Math.sin(4750 / 480);
    expect(mid.x).toBeCloseTo((W + 80 - 960) / 2, 6);
    expect(mid.y).toBeCloseTo(0.14 * H + 14 * swing, 6);
    expect(mid.rotation).toBeCloseTo(2.5 * swing, 6);
    clock.frameAt(9499);
    expect(placement(convoy).x).toBeCloseTo(W + 80 + (-960 - W - 80) * (9499 / 9500), 6);
  });

  it('a hover stands half way with pulsing from 4,750 to 7,550 ms, still bobbing and leaving puffs', () => {
    plane.fly(stageElement, dim, flight({ stage: 'hover' }), {});
    const convoy = stageElement.querySelector('.plane-convoy');
    const middle = (W + 80 - 960) / 2;

    clock.frameAt(4749);
    expect(convoy.classList.contains('pulsing')).toBe(false);
    const spawn = vi.spyOn(plane, 'spawnPuff');

    const ys = new Set();
    for (const t of [4750, 5300, 6100, 6900, 7549]) {
      clock.frameAt(t);
      expect(convoy.classList.contains('pulsing')).toBe(true);
      expect(placement(convoy).x).toBeCloseTo(middle, 9);
      ys.add(placement(convoy).y.toFixed(3));
    }
    expect(ys.size).toBe(5);
    expect(spawn).toHaveBeenCalledTimes(4); // all but the frame 1 ms after the one at 4,749

    clock.frameAt(7550);
    expect(convoy.classList.contains('pulsing')).toBe(false);
    clock.frameAt(7650);
    expect(placement(convoy).x).toBeLessThan(middle);
  });

  it('leaves a puff at the tail whenever more than 260 ms have passed since the last, at most one a frame', () => {
    plane.fly(stageElement, dim, flight(), {});
    const convoy = stageElement.querySelector('.plane-convoy');
    const expectPuffs = (count) => expect(puffs()).toHaveLength(count);

    clock.frameAt(0);
    expectPuffs(0);
    clock.frameAt(260);
    expectPuffs(0); // not more than 260 ms yet
    clock.frameAt(261);
    expectPuffs(1);
    const { x, y } = placement(convoy);
    expect(puffAt(puffs()[0])).toEqual({ x: x + 150, y: y + 46 });
    clock.frameAt(521);
    expectPuffs(1);
    clock.frameAt(522);
    expectPuffs(2);
    clock.frameAt(3000); // a long stall still gives one puff; the first two have faded by now
    expectPuffs(1);
    expect(puffAt(puffs()[0]).x).toBeCloseTo(placement(convoy).x + 150, 9);
    clock.advance(1499);
    expectPuffs(1);
    clock.advance(1);
    expectPuffs(0);
  });

  it('with frames every 16 ms spaces the puffs 272 ms apart', () => {
    plane.fly(stageElement, dim, flight(), {});
    const convoy = stageElement.querySelector('.plane-convoy');
    const made = [];
    for (let t = 16; t <= 1400; t += 16) {
      const before = puffs().length;
      clock.frameAt(t);
      if (puffs().length > before) made.push(t);
      expect(puffs().length - before).toBeLessThanOrEqual(1);
      expect(convoy.isConnected).toBe(true);
    }
    expect(made).toEqual([272, 544, 816, 1088, 1360]);
  });
});

describe('plane boarding', () => {
  const X0 = W + 80;
  const XR = W / 2 - 85;
  const YR = 0.1 * H;

  function startBoarding(overrides = {}, event = {}, handlers = { onJoin: vi.fn() }) {
    const state = tracked(plane.fly(stageElement, dim, flight({ stage: 'abduction', ...overrides }, { start: NOW + 60_000, ...event }), handlers));
    return { state, handlers, convoy: stageElement.querySelector('.plane-convoy') };
  }

  it('flies in alone over 2,200 ms with an eased arrival and no tilt, the engine playing at the start', () => {
    const { convoy } = startBoarding();
    expect([...stageElement.children]).toEqual([convoy]);
    expect([...convoy.children].map((c) => c.className)).toEqual(['plane-sprite']);
    expect(sounds.playPlaneEngine).toHaveBeenCalledTimes(1);
    clock.frameAt(0);
    expect(placement(convoy)).toEqual({ x: X0, y: YR, rotation: null });
    clock.frameAt(1100);
    expect(placement(convoy).x).toBeCloseTo(X0 + (XR - X0) * 0.875, 6);
    clock.frameAt(2199);
    expect(dim.className).toBe('');
    expect(stageElement.querySelector('.abduct-card')).toBeNull();
    expect(puffs()).toHaveLength(0);
    expect(sounds.playChime).not.toHaveBeenCalled();
  });

  it('on arrival dims the screen in orange, drops the card in and hovers, a puff every 420 ms at its tail', () => {
    const { convoy } = startBoarding();
    clock.frameAt(1000);
    clock.frameAt(2200);
    expect(dim.className).toBe('on theme-orange');
    const card = stageElement.querySelector('.abduct-card');
    expect([...stageElement.children]).toEqual([convoy, card]);
    expect(card.className).toBe('abduct-card clickable theme-orange card-drop');
    expect(card.style.left).toBe('50%');
    expect(card.style.top).toBe('32%');
    expect(sounds.playChime).toHaveBeenCalledTimes(1);
    const swing = Math.sin(2200 / 420);
    expect(placement(convoy)).toEqual({ x: XR, y: YR + 7 * swing, rotation: 2 * swing });

    clock.advance(419);
    expect(puffs()).toHaveLength(0);
    clock.advance(1);
    expect(puffs()).toHaveLength(1);
    clock.advance(840);
    expect(puffs().map(puffAt)).toEqual(Array(3).fill({ x: XR + 160, y: YR + 46 }));
    expect(stageElement.lastElementChild.className).toBe('contrail'); // puffs paint over the card
    clock.frameAt(4000);
    const later = Math.sin(4000 / 420);
    expect(placement(convoy)).toEqual({ x: XR, y: YR + 7 * later, rotation: 2 * later });
    expect(sounds.playChime).toHaveBeenCalledTimes(1);
  });

  it.each([
    [MEET, '\u2708\uFE0F Sali a bordo'],
    [null, 'Ok, ci vado!'],
  ])('the boarding card for link %s reads its texts, join %s', (link, joinText) => {
    startBoarding({}, { link, title: 'Retro <i>Q1</i>' });
    clock.frameAt(2200);
    const card = stageElement.querySelector('.abduct-card');
    expect(card.querySelector('.card-label').textContent).toBe('🎫 IMBARCO IMMEDIATO \u2014 GATE 2');
    expect(card.querySelector('.card-title').textContent).toBe('Retro <i>Q1</i>');
    expect(card.querySelector('.join').textContent).toBe(joinText);
    expect(card.querySelector('.dismiss').textContent).toBe('Perdi il volo');
  });
});

describe('wiring', () => {
  it('with the real sounds, makes no audio context when sound is off, one when it is on', async () => {
    const audio = installFakeAudio();
    vi.resetModules();
    try {
      const { PlaneCharacter: FreshPlane } = await import('./scene.js');
      const character = new FreshPlane({ clock, viewport: () => ({ width: W, height: H }) });
      character.fly(stageElement, dim, flight({ soundEnabled: false }), {});
      stageElement.querySelector('.plane-convoy').click();
      character.fly(stageElement, dim, flight({ stage: 'abduction', soundEnabled: false }), {});
      clock.frameAt(2200);
      stageElement.querySelector('.dismiss').click();
      expect(audio.constructAttempts).toBe(0);

      character.fly(stageElement, dim, flight({ stage: 'abduction', soundEnabled: true }), {});
      clock.frameAt(4400);
      expect(audio.contexts).toHaveLength(1);
      const types = audio.contexts[0].nodes.filter((n) => n.kind === 'oscillator').map((n) => n.type);
      expect(types).toEqual(['sawtooth', 'sine', 'sine', 'sine']); // engine, tremolo; then the chime
    } finally {
      audio.restore();
    }
  });
});

describe('the sprite file', () => {
  const png = readFileSync(SPRITE_FILE);

  function chunks() {
    const found = [];
    for (let at = 8; at < png.length;) {
      const length = png.readUInt32BE(at);
      found.push({ type: png.toString('latin1', at + 4, at + 8), data: png.subarray(at + 8, at + 8 + length) });
      at += 12 + length;
    }
    return found;
  }

  it('is a 512 x 340 RGBA PNG, 8 bits per channel, not interlaced', () => {
    expect([...png.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const [ihdr] = chunks();
    expect(ihdr.type).toBe('IHDR');
    expect(ihdr.data.readUInt32BE(0)).toBe(512);
    expect(ihdr.data.readUInt32BE(4)).toBe(340);
    expect(ihdr.data[8]).toBe(8); // bit depth
    expect(ihdr.data[9]).toBe(6); // colour type: truecolour with alpha
    expect(ihdr.data[12]).toBe(0); // no interlace
  });

  it('has a transparent background', () => {
    const pixels = inflateSync(Buffer.concat(chunks().filter((c) => c.type === 'IDAT').map((c) => c.data)));
    expect(pixels.length).toBe(340 * (1 + 512 * 4));
    // On the first row every filter leaves a zero top-left pixel unchanged: its alpha is raw.
    expect(pixels[1 + 3]).toBe(0);
  });
});
