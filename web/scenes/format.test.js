import { describe, expect, it } from 'vitest';
import { easeOutCubic, formatCountdown, formatWhen } from './format.js';

const NOW = 1_740_000_000_000;

describe('formatWhen', () => {
  it.each([
    [29_999, 'ORA!'],
    [30_000, 'tra 1 minuto'],
    [89_999, 'tra 1 minuto'],
    [90_000, 'tra 2 min'],
    [600_000, 'tra 10 min'],
    [0, 'ORA!'],
    [-1, 'ORA!'],
    [-3_600_000, 'ORA!'],
    [86_400_000, 'tra 1440 min'],
  ])('%i ms before the start gives %s', (left, text) => {
    expect(formatWhen(NOW + left, NOW)).toBe(text);
  });

  it('reads the wall clock when no time is given', () => {
    expect(formatWhen(Date.now() + 10 * 60_000)).toBe('tra 10 min');
  });
});

describe('formatCountdown', () => {
  it.each([
    [499, 'IN CORSO!'],
    [500, '0:01'],
    [1_000, '0:01'],
    [59_499, '0:59'],
    [59_500, '1:00'],
    [65_000, '1:05'],
    [600_000, '10:00'],
    [3_725_000, '62:05'],
    [0, 'IN CORSO!'],
    [-5_000, 'IN CORSO!'],
  ])('%i ms before the start gives %s', (left, text) => {
    expect(formatCountdown(NOW + left, NOW)).toBe(text);
  });
});

describe('easeOutCubic', () => {
  it.each([
    [0, 0],
    [0.5, 0.875],
    [1, 1],
    [0.25, 1 - 0.75 ** 3],
  ])('easeOutCubic(%f) = %f', (t, value) => {
    expect(easeOutCubic(t)).toBeCloseTo(value, 12);
  });

  it('rises monotonically and never overshoots', () => {
    let previous = 0;
    for (let i = 1; i <= 100; i += 1) {
      const value = easeOutCubic(i / 100);
      expect(value).toBeGreaterThan(previous);
      expect(value).toBeLessThanOrEqual(1);
      previous = value;
    }
  });
});
