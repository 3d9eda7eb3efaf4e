import { describe, expect, it } from 'vitest';
import { parseEvents } from './read-feed.js';
import { TOO_COSTLY_TEXT, createReadBudget } from './read-budget.js';
import { DAY, MINUTE, calendar, utcStamp, vevent } from './test-fixtures/feeds.js';
import { costlyFeeds, costlyRule, longZonePathsFeed, manyCostlyEventsFeed, manyRulesFeed } from '../../bench/costly_feeds.mjs';
import { generateFeed } from '../../bench/generated_feed.mjs';

const T0 = Date.UTC(2025, 9, 20, 7, 0);
const from = T0 - MINUTE;
const to = T0 + DAY;

function failure(read) {
  try {
    return { value: read() };
  } catch (error) {
    return { error: { name: error.name, message: error.message } };
  }
}
const tooCostly = { error: { name: 'Error', message: TOO_COSTLY_TEXT } };

describe('parseEvents bounds its work for the whole feed', () => {
  it.each([
    ...Object.entries(costlyFeeds),
    // Small enough to be read in a second without the bound, each of their rules within its own.
    ['one event, 40 costly rules', () => manyRulesFeed({ rules: 40 })],
    ['40 events, one costly rule each', () => manyCostlyEventsFeed({ events: 40 })],
    ['one TZID of 2,000 path segments', () => longZonePathsFeed({ zones: 1, segments: 2000 })],
  ])('%s: the feed fails with the reader\'s text for a feed that costs too much', (_label, make) => {
    expect(failure(() => parseEvents(make(), from, to))).toEqual(tooCostly);
  }, 60_000);

  it('a costly event fails the whole feed, not itself alone: an ordinary call beside it does not come through', () => {
    const ordinary = vevent('UID:ordinaria', `DTSTART:${utcStamp(T0 + 60 * MINUTE)}`, 'SUMMARY:Chiamata');
    const costly = vevent('UID:costosa', 'DTSTART:17000101T000000Z', ...Array.from({ length: 40 }, (_, i) => `RRULE:${costlyRule(i)}`));
    expect(parseEvents(calendar(ordinary), from, to).map((e) => e.title)).toEqual(['Chiamata']);
    expect(failure(() => parseEvents(calendar(ordinary, costly), from, to))).toEqual(tooCostly);
  });

  it('the checks of every rule and event count against one budget', () => {
    const text = manyRulesFeed({ rules: 4 });
    const used = (feed) => {
      const budget = createReadBudget(1e12);
      parseEvents(feed, from, to, budget);
      return 1e12 - budget.left;
    };
    const one = used(manyRulesFeed({ rules: 1 }));
    expect(one).toBeGreaterThan(50_000);
    expect(used(text)).toBeGreaterThanOrEqual(4 * one - 1000);
    expect(failure(() => parseEvents(text, from, to, createReadBudget(3 * one)))).toEqual(tooCostly);
    expect(parseEvents(text, from, to, createReadBudget(5 * one))).toEqual([]);
  });

  it.each([
    ['5,000 events shaped like a calendar service\'s export', { count: 5000 }],
    ['10,000 events with weekly, monthly and workday series from ten years back',
      { count: 10000, seriesShare: 0.085, seriesYears: 10, shapes: ['weekly', 'monthly second Tuesday', 'workday daily'] }],
    ['300 counted office-hour series', { count: 300, seriesShare: 1, seriesYears: 5, shapes: ['office hours, counted'], lean: true }],
    ['300 sub-daily series', { count: 300, seriesShare: 1, seriesYears: 2, shapes: ['sub-daily'], lean: true }],
  ])('an ordinary large feed (%s) is read in full, the settings page\'s seven days too', (_label, options) => {
    const text = generateFeed({ anchor: T0, ...options });
    for (const [start, end] of [[from, to], [T0, T0 + 7 * DAY]]) {
      const bounded = parseEvents(text, start, end);
      expect(bounded.length).toBeGreaterThan(0);
      expect(bounded).toEqual(parseEvents(text, start, end, createReadBudget(Infinity)));
    }
  }, 60_000);
});
