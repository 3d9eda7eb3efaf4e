import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UfoCharacter } from './scene.js';
import { installFakeAudio } from '../../test-support/fake-audio.js';
import {
  H, MEET, W, flightBuilder, flush, setUpStage, tracked, translation,
} from '../../test-support/scene-helpers.js';

const NOW = Date.UTC(2025, 2, 3, 9, 0);
const flight = flightBuilder(NOW + 5 * 60_000);

let clock;
let sounds;
let ufo;
let stageElement;
let dim;

beforeEach(() => {
  ({ stageElement, dim, clock } = setUpStage(NOW));
  sounds = { playUfoSweep: vi.fn(), playAbductionHum: vi.fn() };
  ufo = new UfoCharacter({ clock, sounds, viewport: () => ({ width: W, height: H }) });
});
afterEach(() => { vi.useRealTimers(); });

describe('buildConvoy', () => {
  it('puts saucer, rope and banner side by side, the texts as plain text', () => {
    const title = '<b>Standup</b> & <script>alert(1)</script>';
    const convoy = ufo.buildConvoy(flight({}, { title }));
    expect(convoy.isConnected).toBe(false);
    expect(convoy.className).toBe('convoy clickable');
    expect([...convoy.children].map((c) => c.className)).toEqual(['ufo', 'rope', 'banner']);
    expect(convoy.querySelector('.ufo').textContent).toBe('\u{1F6F8}');
    expect(convoy.querySelector('.rope').childNodes).toHaveLength(0);
    const banner = convoy.querySelector('.banner');
    expect([...banner.children].map((c) => [c.tagName, c.className])).toEqual([['SPAN', 'banner-title'], ['SPAN', 'banner-when']]);
    expect(banner.querySelector('.banner-title').textContent).toBe(title);
    expect(banner.querySelector('.banner-title').children).toHaveLength(0);
    expect(banner.querySelector('.banner-when').textContent).toBe('tra 5 min');
  });
});

describe('UFO crossing', () => {
  it('travels from right of the window to x = -780 at 16 % of its height, bobbing by 16 px', () => {
    ufo.fly(stageElement, dim, flight(), {});
    const convoy = stageElement.querySelector('.convoy');
    clock.frameAt(0);
    expect(translation(convoy)).toEqual({ x: W + 80, y: H * 0.16 });
    clock.frameAt(4500);
    const mid = translation(convoy);
    expect(mid.x).toBeCloseTo((W + 80 - 780) / 2, 6);
    expect(mid.y).toBeCloseTo(H * 0.16 + 16 * Math.sin(4500 / 420), 6);
    clock.frameAt(8999);
    expect(translation(convoy).x).toBeCloseTo(W + 80 + (-780 - W - 80) * (8999 / 9000), 6);
  });

  it('a hover crossing stands mid-path with pulsing from 4,500 to 7,300 ms, still bobbing, and ends at 11,800', async () => {
    const state = tracked(ufo.fly(stageElement, dim, flight({ stage: 'hover' }), {}));
    const convoy = stageElement.querySelector('.convoy');
    const middle = (W + 80 - 780) / 2;

    clock.frameAt(4499);
    expect(convoy.classList.contains('pulsing')).toBe(false);
    expect(translation(convoy).x).toBeGreaterThan(middle);

    const ys = new Set();
    for (const t of [4500, 5200, 6100, 7299]) {
      clock.frameAt(t);
      expect(convoy.classList.contains('pulsing')).toBe(true);
      expect(translation(convoy).x).toBeCloseTo(middle, 9);
      ys.add(translation(convoy).y.toFixed(3));
    }
    expect(ys.size).toBe(4); // the bobbing goes on during the pause

    clock.frameAt(7300);
    expect(convoy.classList.contains('pulsing')).toBe(false);
    expect(translation(convoy).x).toBeCloseTo(middle, 9);
    clock.frameAt(7400);
    expect(translation(convoy).x).toBeLessThan(middle);

    clock.frameAt(11_799);
    await flush();
    expect(state.settled).toBe(false);
    clock.frameAt(11_800);
    await flush();
    expect(state.settled).toBe(true);
    expect(stageElement.childNodes).toHaveLength(0);
  });
});

describe('UFO final scene', () => {
  const X0 = W + 80;
  const XC = W / 2 - 48;
  const Y0 = H * 0.12;
  const BEAM = H * 0.46;

  function startAbduction(overrides = {}, event = {}, handlers = { onJoin: vi.fn() }) {
    const state = tracked(ufo.fly(stageElement, dim, flight({ stage: 'abduction', ...overrides }, { start: NOW + 60_000, ...event }), handlers));
    return { state, handlers, saucer: stageElement.querySelector('.ufo') };
  }

  it('flies in over 2,000 ms with an eased arrival, the hum playing at the start', () => {
    const { saucer } = startAbduction();
    expect(saucer.className).toBe('ufo ufo-abduct');
    expect(saucer.textContent).toBe('\u{1F6F8}');
    expect(sounds.playAbductionHum).toHaveBeenCalledTimes(1);
    expect([...stageElement.children]).toEqual([saucer]);

    clock.frameAt(0);
    expect(translation(saucer)).toEqual({ x: X0, y: Y0 });
    clock.frameAt(1000);
    expect(translation(saucer).x).toBeCloseTo(X0 + (XC - X0) * 0.875, 6);
    clock.frameAt(1999);
    expect(dim.className).toBe('');
    expect(stageElement.querySelector('.abduct-card')).toBeNull();
    expect(sounds.playAbductionHum).toHaveBeenCalledTimes(1);
  });

  it('on arrival dims the screen, shows beam and card in place, and only the card takes the mouse', () => {
    const { saucer } = startAbduction();
    clock.frameAt(1000);
    clock.frameAt(2000);
    expect(dim.className).toBe('on');
    const beam = stageElement.querySelector('.beam');
    const card = stageElement.querySelector('.abduct-card');
    expect([...stageElement.children]).toEqual([saucer, beam, card]);
    expect(beam.style.height).toBe(`${BEAM}px`);
    expect(beam.style.left).toBe(`${XC + 48 - 130}px`);
    expect(beam.style.top).toBe(`${Y0 + 96 - 18}px`);
    expect(card.style.left).toBe(`${W / 2}px`);
    expect(card.style.top).toBe(`${Y0 + 96 + BEAM - 40}px`);
    expect(card.className).toBe('abduct-card clickable');
    expect([...stageElement.querySelectorAll('.clickable')]).toEqual([card]);
    expect(translation(saucer)).toEqual({ x: XC, y: Y0 + 8 * Math.sin(2000 / 380) });
    clock.frameAt(2500);
    expect(translation(saucer)).toEqual({ x: XC, y: Y0 + 8 * Math.sin(2500 / 380) });
  });

  it.each([
    [MEET, '🛸 Entra nel Meet'],
    [null, 'Ok, ci vado!'],
  ])('the card for link %s reads the UFO texts, join %s', (link, joinText) => {
    startAbduction({}, { link, title: 'Retro <i>Q1</i>' });
    clock.frameAt(2000);
    const card = stageElement.querySelector('.abduct-card');
    expect(card.querySelector('.card-label').textContent).toBe('\u26A0\uFE0F SEI RICHIESTO A BORDO');
    expect(card.querySelector('.card-title').textContent).toBe('Retro <i>Q1</i>');
    expect(card.querySelector('.join').textContent).toBe(joinText);
    expect(card.querySelector('.dismiss').textContent).toBe('Ignora');
  });

  it('its countdown refreshes every 500 ms and reads IN CORSO! once the call is about to start', () => {
    startAbduction({}, { start: NOW + 3_000 });
    clock.frameAt(2000);
    const count = stageElement.querySelector('.card-count');
    expect(count.textContent).toBe('0:01');
    clock.advance(500); // 500 ms left
    expect(count.textContent).toBe('0:01');
    clock.advance(500);
    expect(count.textContent).toBe('IN CORSO!');
  });
});

describe('with the real sounds', () => {
  let audio;
  beforeEach(() => { audio = installFakeAudio(); vi.resetModules(); });
  afterEach(() => { audio.restore(); });

  it('makes no audio context when sound is off, and one shared context when it is on', async () => {
    const { UfoCharacter: FreshUfo } = await import('./scene.js');
    const character = new FreshUfo({ clock, viewport: () => ({ width: W, height: H }) });

    character.fly(stageElement, dim, flight({ soundEnabled: false }), {});
    clock.runUntil(9000);
    character.fly(stageElement, dim, flight({ stage: 'abduction', soundEnabled: false }), {});
    clock.runUntil(9000 + 2100);
    stageElement.querySelector('.dismiss').click();
    expect(audio.constructAttempts).toBe(0);

    character.fly(stageElement, dim, flight({ soundEnabled: true }), {});
    stageElement.querySelector('.convoy').click();
    character.fly(stageElement, dim, flight({ stage: 'abduction', soundEnabled: true }), {});
    expect(audio.contexts).toHaveLength(1);
    const types = audio.contexts[0].nodes.filter((n) => n.kind === 'oscillator').map((n) => n.type);
    expect(types).toEqual(['sine', 'sine', 'sawtooth', 'sawtooth', 'sine']);
  });
});

