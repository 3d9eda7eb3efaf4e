import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import {
  TrainCharacter, WAGON_LIMIT, buildRails, spawnSteam, trainWidth, truncateText, wagonLabel,
} from './scene.js';
import {
  H, MEET, W, flightBuilder, flush, setUpStage, tracked, translation,
} from '../../test-support/scene-helpers.js';

const NOW = new Date(2025, 2, 3, 9, 0).getTime();
const Y0 = H - 190;
// The train also carries the agenda of the calls after this one, as its wagons.
const flight = flightBuilder(NOW + 5 * 60_000, () => ({ agenda: [] }));

let clock;
let sounds;
let train;
let stageElement;
let dim;

function agendaOf(count) {
  return Array.from({ length: count }, (_, i) => ({
    id: `n${i + 1}`,
    title: `Call ${i + 1}`,
    start: new Date(2025, 2, 3, 10 + i, 5 * i).getTime(),
    link: null,
  }));
}

const nonSteam = () => [...stageElement.children].filter((el) => !el.classList.contains('steam'));

beforeEach(() => {
  ({ stageElement, dim, clock } = setUpStage(NOW));
  sounds = { playTrainHorn: vi.fn(), playChime: vi.fn() };
  train = new TrainCharacter({ clock, sounds, viewport: () => ({ width: W, height: H }) });
});
afterEach(() => { vi.useRealTimers(); });

describe('truncateText', () => {
  it.each([
    ['Weekly sync 14', 14, 'Weekly sync 14'],
    ['Weekly sync 015', 14, 'Weekly sync 0…'],
    ['Short', 14, 'Short'],
    ['', 14, ''],
    ['abcdef', 3, 'ab…'],
  ])('%j with limit %i gives %j', (text, n, expected) => {
    const result = truncateText(text, n);
    expect(result).toBe(expected);
    expect(result.length).toBeLessThanOrEqual(n);
  });

  it('never cuts an emoji in half', () => {
    const result = truncateText('Pranzo team 🍕🍕🍕', 14); // the 13th unit is the first half of 🍕
    expect(result).toBe('Pranzo team …');
    expect(result.length).toBeLessThanOrEqual(14);
  });
});

describe('wagonLabel', () => {
  it.each([
    [new Date(2025, 2, 3, 9, 5), 'Retro', '09:05 Retro'],
    [new Date(2025, 2, 3, 0, 0), 'Mezzanotte', '00:00 Mezzanotte'],
    [new Date(2025, 2, 3, 23, 59), 'Planning trimestrale', '23:59 Planning trim…'],
  ])('%s and %j read %j', (date, title, expected) => {
    expect(wagonLabel({ start: date.getTime(), title })).toBe(expected);
  });
});

describe('trainWidth and the wagons', () => {
  it.each([
    [undefined, 0, 640],
    [0, 0, 640],
    [1, 1, 790],
    [3, 3, 1090],
    [5, WAGON_LIMIT, 1090],
  ])('an agenda of %s events gives %i wagons and width %i', (count, wagons, width) => {
    const options = flight({ agenda: count === undefined ? undefined : agendaOf(count) });
    if (count === undefined) delete options.agenda;
    expect(trainWidth(options)).toBe(width);
    expect(train.buildTrain(options).querySelectorAll('.wagon')).toHaveLength(wagons);
  });

  it('builds banner, locomotive and the first three wagons in agenda order, texts as plain text', () => {
    const title = '<b>Demo</b> & <img src=x onerror=alert(1)>';
    const agenda = agendaOf(5);
    agenda[0].title = '<i>x</i>';
    const element = train.buildTrain(flight({ agenda }, { title }));
    expect(element.isConnected).toBe(false);
    expect(element.className).toBe('train-convoy clickable');
    expect([...element.children].map((c) => c.className)).toEqual(['train-banner', 'train-row']);
    const banner = element.querySelector('.train-banner');
    expect(banner.querySelector('.banner-title').textContent).toBe(`\u{1F689} ${title}`);
    expect(banner.querySelector('.banner-when').textContent).toBe('tra 5 min');
    expect(element.querySelector('img, b, i')).toBeNull();

    const row = element.querySelector('.train-row');
    expect([...row.children].map((c) => c.className)).toEqual(['loco', 'wagon', 'wagon', 'wagon']);
    expect(row.querySelector('.loco').textContent).toBe('\u{1F682}');
    const wagons = [...row.querySelectorAll('.wagon')];
    expect(wagons.map((w) => [...w.children].map((c) => c.className))).toEqual(
      Array(3).fill(['wagon-label', 'wagon-emoji']),
    );
    expect(wagons.map((w) => w.querySelector('.wagon-label').textContent)).toEqual([
      '10:00 <i>x</i>', '11:05 Call 2', '12:10 Call 3',
    ]);
    expect(wagons.every((w) => w.querySelector('.wagon-emoji').textContent === '\u{1F683}')).toBe(true);
  });
});

describe('rails and steam', () => {
  it('rails lie 118 px below the train and fade in from the next frame', () => {
    const rails = buildRails(stageElement, 500, clock);
    expect(rails.parentNode).toBe(stageElement);
    expect(rails.className).toBe('rails');
    expect(rails.style.top).toBe('618px');
    clock.frameAt(16);
    expect(rails.className).toBe('rails visible');
  });

  it('a puff sits at its left and top and removes itself after 1,700 ms', () => {
    spawnSteam(stageElement, 120, 300, clock);
    const puff = stageElement.querySelector('.steam');
    expect(puff.tagName).toBe('SPAN');
    expect(puff.textContent).toBe('\u{1F4A8}');
    expect([puff.style.left, puff.style.top]).toEqual(['120px', '300px']);
    vi.advanceTimersByTime(1699);
    expect(puff.isConnected).toBe(true);
    vi.advanceTimersByTime(1);
    expect(puff.isConnected).toBe(false);
  });
});

describe('train crossing', () => {
  it.each([
    [0, -800],
    [5, -1250],
  ])('with %i agenda events travels from W + 80 to %i along the bottom, swaying 2 px', (count, x1) => {
    train.fly(stageElement, dim, flight({ agenda: agendaOf(count) }), {});
    const element = stageElement.querySelector('.train-convoy');
    const rails = stageElement.querySelector('.rails');
    expect(rails.style.top).toBe(`${Y0 + 118}px`);
    clock.frameAt(0);
    expect(translation(element)).toEqual({ x: W + 80, y: Y0 });
    expect(rails.classList.contains('visible')).toBe(true);
    clock.frameAt(5000);
    const mid = translation(element);
    expect(mid.x).toBeCloseTo((W + 80 + x1) / 2, 6);
    expect(mid.y).toBeCloseTo(Y0 + 2 * Math.sin(5000 / 90), 6);
  });

  it('a hover crossing stands mid-path with pulsing from 5,000 to 8,000 ms and ends at 13,000', async () => {
    const state = tracked(train.fly(stageElement, dim, flight({ stage: 'hover' }), {}));
    const element = stageElement.querySelector('.train-convoy');
    const middle = (W + 80 - 800) / 2;

    clock.frameAt(4999);
    expect(element.classList.contains('pulsing')).toBe(false);
    for (const t of [5000, 6500, 7999]) {
      clock.frameAt(t);
      expect(element.classList.contains('pulsing')).toBe(true);
      expect(translation(element).x).toBeCloseTo(middle, 9);
    }
    clock.frameAt(8000);
    expect(element.classList.contains('pulsing')).toBe(false);
    clock.frameAt(12_999);
    await flush();
    expect(state.settled).toBe(false);
    clock.frameAt(13_000);
    await flush();
    expect(state.settled).toBe(true);
    expect(nonSteam()).toEqual([]);
  });

  it('puffs steam on the first frame after 700 ms, then at most once per 700 ms', () => {
    train.fly(stageElement, dim, flight(), {});
    const element = stageElement.querySelector('.train-convoy');
    const puffs = () => [...stageElement.querySelectorAll('.steam')];
    clock.frameAt(0);
    clock.frameAt(700);
    expect(puffs()).toHaveLength(0);
    clock.frameAt(716);
    expect(puffs()).toHaveLength(1);
    const { x, y } = translation(element);
    expect(puffs()[0].style.left).toBe(`${x + 20}px`);
    expect(puffs()[0].style.top).toBe(`${y - 10}px`);
    clock.frameAt(1416);
    expect(puffs()).toHaveLength(1);
    clock.frameAt(1417);
    expect(puffs()).toHaveLength(2);
    clock.frameAt(2416);
    expect(puffs()).toHaveLength(2); // a third one came; the first left 1,700 ms after it was made
    expect(puffs()[0].style.left).not.toBe(`${x + 20}px`);
  });
});

describe('train final scene', () => {
  const X0 = W + 80;

  function startStation(overrides = {}, event = {}, handlers = { onJoin: vi.fn() }) {
    const options = flight({ stage: 'abduction', ...overrides }, { start: NOW + 60_000, ...event });
    const state = tracked(train.fly(stageElement, dim, options, handlers));
    return { state, handlers, element: stageElement.querySelector('.train-convoy'), xs: W / 2 - trainWidth(options) / 2 };
  }

  it('pulls into the station over 2,200 ms, centred by its nominal width', () => {
    const { element, xs } = startStation({ agenda: agendaOf(5) });
    expect(xs).toBe(W / 2 - 545);
    expect(element.querySelectorAll('.wagon')).toHaveLength(3);
    expect(sounds.playTrainHorn).toHaveBeenCalledTimes(1);
    expect(stageElement.querySelector('.rails').style.top).toBe(`${Y0 + 118}px`);
    clock.frameAt(0);
    expect(translation(element)).toEqual({ x: X0, y: Y0 });
    clock.frameAt(1100);
    expect(translation(element).x).toBeCloseTo(X0 + (xs - X0) * 0.875, 6);
    clock.frameAt(2199);
    expect(dim.className).toBe('');
    expect(stageElement.querySelector('.abduct-card')).toBeNull();
    expect(sounds.playChime).not.toHaveBeenCalled();
  });

  it.each([
    [MEET, '🚂 Sali a bordo'],
    [null, 'Ok, ci vado!'],
  ])('on the first frame after 2,200 ms shows the amber card (link %s, join %s) and stays put', (link, joinText) => {
    const { element } = startStation({}, { link, title: 'Retro <i>Q1</i>' });
    clock.runUntil(2192);
    const parked = element.style.transform;
    clock.frameAt(2200);
    expect(dim.className).toBe('on theme-amber');
    expect(sounds.playChime).toHaveBeenCalledTimes(1);
    const card = stageElement.querySelector('.abduct-card');
    expect(card.className).toBe('abduct-card clickable theme-amber');
    expect([card.style.left, card.style.top]).toEqual(['50%', '26%']);
    expect(card.querySelector('.card-label').textContent).toBe('\u{1F689} IN PARTENZA \u2014 BINARIO 2');
    expect(card.querySelector('.card-title').textContent).toBe('Retro <i>Q1</i>');
    expect(card.querySelector('.join').textContent).toBe(joinText);
    expect(card.querySelector('.dismiss').textContent).toBe('Perdi il treno');
    clock.runUntil(5000);
    expect(element.style.transform).toBe(parked);
    expect(sounds.playChime).toHaveBeenCalledTimes(1);
  });

  it('a page stalled through the arrival still parks the train in the station', () => {
    const { element, xs } = startStation();
    clock.frameAt(2500);
    expect(translation(element)).toEqual({ x: xs, y: Y0 });
  });

  it('puffs steam above the parked locomotive every 700 ms', () => {
    const { xs } = startStation();
    clock.frameAt(2200);
    expect(stageElement.querySelectorAll('.steam')).toHaveLength(0);
    clock.advance(700);
    const puffs = [...stageElement.querySelectorAll('.steam')];
    expect(puffs).toHaveLength(1);
    expect([puffs[0].style.left, puffs[0].style.top]).toEqual([`${xs + 20}px`, `${Y0 - 10}px`]);
    clock.advance(1400);
    expect(stageElement.querySelectorAll('.steam')).toHaveLength(3);
    clock.advance(300);
    expect(stageElement.querySelectorAll('.steam')).toHaveLength(2); // the first is gone after 1,700 ms
  });
});

describe('style sheet', () => {
  it('the rails have faded in by 800 ms', () => {
    const style = document.createElement('style');
    style.textContent = readFileSync(resolve(import.meta.dirname, 'scene.css'), 'utf8')
      + '.clickable { pointer-events: auto; }';
    document.head.appendChild(style);
    train.fly(stageElement, dim, flight(), {});
    clock.frameAt(800);
    expect(getComputedStyle(stageElement.querySelector('.rails')).opacity).toBe('1');
    style.remove();
  });
});
