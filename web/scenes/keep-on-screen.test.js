import { describe, expect, it } from 'vitest';
import {
  OFF_SCREEN_SLACK, SCREEN_MARGIN, crossingEnd, fitBox, fitCentredBox, restInside,
} from './keep-on-screen.js';

const SCREEN = { width: 1280, height: 720 };

describe('fitBox', () => {
  it.each([
    ['a box that fits stays', { left: 100, top: 200, width: 400, height: 300 }, { left: 100, top: 200 }],
    ['one that fits exactly at the margin stays', { left: 856, top: 396, width: 400, height: 300 }, { left: 856, top: 396 }],
    ['one past the bottom moves up just enough', { left: 100, top: 500, width: 400, height: 300 }, { left: 100, top: 396 }],
    ['one past the right edge moves left just enough', { left: 1000, top: 200, width: 400, height: 300 }, { left: 856, top: 200 }],
    ['one past both moves up and left', { left: 1000, top: 600, width: 400, height: 300 }, { left: 856, top: 396 }],
    ['one above the top edge moves down', { left: 100, top: -50, width: 400, height: 300 }, { left: 100, top: 24 }],
    ['one past the left edge moves right', { left: -30, top: 200, width: 400, height: 300 }, { left: 24, top: 200 }],
    ['one taller than the screen keeps its bottom on it', { left: 100, top: 50, width: 400, height: 800 }, { left: 100, top: -104 }],
    ['one wider than the screen keeps its left edge on it', { left: 300, top: 200, width: 1400, height: 300 }, { left: 24, top: 200 }],
  ])('%s', (_, box, expected) => {
    expect(fitBox(box, SCREEN)).toEqual(expected);
  });

  it('keeps the margin it is given', () => {
    expect(fitBox({ left: 1000, top: 600, width: 400, height: 300 }, SCREEN, 0)).toEqual({ left: 880, top: 420 });
    expect(SCREEN_MARGIN).toBeGreaterThan(14); // the most a floating card rises
  });
});

describe('fitCentredBox', () => {
  it.each([
    ['a centred card that fits stays', { centre: 640, top: 187.2 }, { centre: 640, top: 187.2 }],
    ['a card near the right edge moves left until its edge is at the margin', { centre: 1030, top: 302.4 }, { centre: 998, top: 302.4 }],
    ['a card low on the screen moves up until its bottom is at the margin', { centre: 640, top: 473.6 }, { centre: 640, top: 366 }],
  ])('%s', (_, at, expected) => {
    expect(fitCentredBox({ ...at, width: 516, height: 330 }, SCREEN)).toEqual(expected);
  });
});

describe('crossingEnd', () => {
  it.each([
    ['a narrow group ends where it always did', -780, 520, -780],
    ['a group just narrow enough too', -780, 780 - OFF_SCREEN_SLACK, -780],
    ['a wider group ends further left by its extra width', -780, 3000, -3000 - OFF_SCREEN_SLACK],
    ['so does a train wider than its nominal length', -960, 1500, -1500 - OFF_SCREEN_SLACK],
  ])('%s', (_, x1, width, expected) => {
    expect(crossingEnd(x1, width)).toBe(expected);
  });
});

describe('restInside', () => {
  it.each([
    ['a walker that fits rests where it always did', 1590, 300, 1920, 1590],
    ['a wider one moves left just enough', 1590, 374, 1920, 1522],
    ['never past the left margin', 950, 1400, 1280, 24],
  ])('%s', (_, x, width, screenWidth, expected) => {
    expect(restInside(x, width, screenWidth)).toBe(expected);
  });
});
