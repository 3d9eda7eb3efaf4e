import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PLAIN_JOIN_TEXT, createAlarmCard, joinTextFor } from './alarm-card.js';
import { createSceneCard, driveArrival, revealCard } from './final-scene.js';
import { createScene } from './scene.js';
import { createSceneClock } from '../test-support/scene-clock.js';

const START = Date.UTC(2025, 2, 3, 9, 30);
let clock;

function eventIn(ms, overrides = {}) {
  return { id: 'e', title: 'Sprint review', start: Date.now() + ms, link: 'https://meet.google.com/x', ...overrides };
}

function baseOptions(overrides = {}) {
  return {
    event: eventIn(65_000),
    theme: 'amber',
    label: '🚉 IN PARTENZA — BINARIO 2',
    joinText: '🚂 Sali a bordo',
    dismissText: 'Perdi il treno',
    onJoin: vi.fn(),
    onDismiss: vi.fn(),
    ...overrides,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ now: START });
  clock = createSceneClock();
  document.body.innerHTML = '<div id="dim"></div><div id="stage"></div>';
});
afterEach(() => { vi.useRealTimers(); });

describe('createAlarmCard', () => {
  it('builds label, title, countdown and the two buttons, detached and unpositioned', () => {
    const card = createAlarmCard(baseOptions(), clock);
    const el = card.element;
    expect(el.isConnected).toBe(false);
    expect(el.className).toBe('abduct-card clickable theme-amber');
    expect([...el.children].map((c) => c.className)).toEqual(['card-label', 'card-title', 'card-count', 'card-buttons']);
    expect(el.querySelector('.card-label').textContent).toBe('🚉 IN PARTENZA — BINARIO 2');
    expect(el.querySelector('.card-title').textContent).toBe('Sprint review');
    expect(el.querySelector('.card-count').textContent).toBe('1:05');
    const buttons = el.querySelectorAll('.card-buttons button');
    expect([...buttons].map((b) => [b.className, b.textContent]))
      .toEqual([['join', '🚂 Sali a bordo'], ['dismiss', 'Perdi il treno']]);
    expect(el.style.left).toBe('');
    expect(el.style.top).toBe('');
    card.dispose();
  });

  it.each([
    [{ theme: 'rose', noFloat: true }, 'abduct-card clickable theme-rose no-float'],
    [{ theme: 'teal', noFloat: false }, 'abduct-card clickable theme-teal'],
    [{ theme: 'orange' }, 'abduct-card clickable theme-orange'],
    [{ theme: undefined }, 'abduct-card clickable'],
  ])('options %j give the classes %s', (overrides, className) => {
    const card = createAlarmCard(baseOptions(overrides), clock);
    expect(card.element.className).toBe(className);
    card.dispose();
  });

  it('sets a title with markup as plain text', () => {
    const title = '<img src=x onerror="alert(1)"> & <b>call</b>';
    const card = createAlarmCard(baseOptions({ event: eventIn(60_000, { title }) }), clock);
    const node = card.element.querySelector('.card-title');
    expect(node.textContent).toBe(title);
    expect(node.children).toHaveLength(0);
    card.dispose();
  });

  it('refreshes the countdown every 500 ms, also while detached, until disposed', () => {
    const card = createAlarmCard(baseOptions({ event: eventIn(2_000) }), clock);
    const count = card.element.querySelector('.card-count');
    expect(count.textContent).toBe('0:02');
    vi.advanceTimersByTime(499);
    expect(count.textContent).toBe('0:02');
    vi.advanceTimersByTime(1);
    expect(count.textContent).toBe('0:02'); // 1,500 ms left rounds up
    vi.advanceTimersByTime(500);
    expect(count.textContent).toBe('0:01');
    vi.advanceTimersByTime(1000);
    expect(count.textContent).toBe('IN CORSO!');
    card.dispose();
    card.dispose();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('runs onJoin and onDismiss on every click of their buttons', () => {
    const options = baseOptions();
    const card = createAlarmCard(options, clock);
    const join = card.element.querySelector('.join');
    const dismiss = card.element.querySelector('.dismiss');
    join.click();
    join.click();
    dismiss.click();
    expect(options.onJoin).toHaveBeenCalledTimes(2);
    expect(options.onDismiss).toHaveBeenCalledTimes(1);
    card.dispose();
  });

  it.each([
    ['https://meet.google.com/abc', '🐾 Entra nel Meet'],
    ['', PLAIN_JOIN_TEXT],
    [null, PLAIN_JOIN_TEXT],
  ])('joinTextFor link %s reads %s', (link, text) => {
    expect(joinTextFor({ link }, '🐾 Entra nel Meet')).toBe(text);
    expect(PLAIN_JOIN_TEXT).toBe('Ok, ci vado!');
  });
});

describe('final-scene pieces', () => {
  it('createSceneCard: join opens the link once and ends; the countdown stops with the scene', async () => {
    const scene = createScene(clock);
    const onJoin = vi.fn();
    const event = eventIn(60_000);
    const card = createSceneCard(scene, { onJoin }, {
      event, theme: 'teal', label: 'L', linkedJoinText: '🐌 Entra nel Meet', dismissText: 'Ignora',
    }, clock);
    const stageElement = document.getElementById('stage');
    stageElement.appendChild(card.element);
    expect(card.element.querySelector('.join').textContent).toBe('🐌 Entra nel Meet');
    card.element.querySelector('.join').click();
    card.element.querySelector('.join').click();
    expect(onJoin).toHaveBeenCalledTimes(1);
    expect(onJoin).toHaveBeenCalledWith(event.link);
    expect(scene.ended).toBe(true);
    expect(card.element.isConnected).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    await scene.completion;
  });

  it('createSceneCard: dismiss ends without opening; no link gives the plain join text', () => {
    const scene = createScene(clock);
    const onJoin = vi.fn();
    const card = createSceneCard(scene, { onJoin }, {
      event: eventIn(60_000, { link: null }), label: 'L', linkedJoinText: 'X', dismissText: 'Ignora',
    }, clock);
    expect(card.element.querySelector('.join').textContent).toBe('Ok, ci vado!');
    card.element.querySelector('.dismiss').click();
    expect(scene.ended).toBe(true);
    expect(onJoin).not.toHaveBeenCalled();
  });

  it('driveArrival eases in, arrives once and rests on every later frame', () => {
    const scene = createScene(clock);
    const calls = [];
    driveArrival(scene, 2200, {
      moving: (eased, t) => calls.push(['moving', t, eased]),
      arrived: (t) => calls.push(['arrived', t]),
      resting: (t) => calls.push(['resting', t]),
    });
    clock.frameAt(0);
    clock.frameAt(1100);
    clock.frameAt(2200);
    clock.frameAt(2300);
    expect(calls).toEqual([
      ['moving', 0, 0], ['moving', 1100, 0.875],
      ['arrived', 2200], ['resting', 2200], ['resting', 2300],
    ]);
  });

  it('revealCard dims in the theme, shows the card and ends the scene after the timeout', () => {
    const scene = createScene(clock);
    const dim = document.getElementById('dim');
    const stageElement = document.getElementById('stage');
    const card = createSceneCard(scene, {}, { event: eventIn(1000), theme: 'amber', label: 'L', linkedJoinText: 'J', dismissText: 'D' }, clock);
    revealCard(scene, { stageElement, dim, theme: 'amber', card, timeout: 120_000 });
    expect(dim.className).toBe('on theme-amber');
    expect(card.element.parentNode).toBe(stageElement);
    vi.advanceTimersByTime(119_999);
    expect(scene.ended).toBe(false);
    vi.advanceTimersByTime(1);
    expect(scene.ended).toBe(true);
    expect(dim.className).toBe('');
    expect(stageElement.children).toHaveLength(0);
  });
});
