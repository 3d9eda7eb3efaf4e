// How long the reader spends on each costly feed of costly_feeds.mjs, and what it answers: the
// time one such feed holds the reader's worker at every refresh, with the calendars queued
// behind it waiting. Also a share of each feed (`--share 0.1`), to see how the cost grows.
// Run from the checkout: node bench/costly_feeds_bench.mjs [--share fraction] [--only name-part]

import { costlyFeeds, manyRulesFeed, manyCostlyEventsFeed, longZonePathsFeed } from './costly_feeds.mjs';
import { parseEvents } from '../web/calendar/read-feed.js';

const DAY = 86_400_000;
const from = Date.UTC(2025, 9, 20, 7, 0);
const arg = (name) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : undefined;
};
const share = Number(arg('--share') ?? 1);
const only = arg('--only');

const shared = {
  'one event, 4,000 costly rules': () => manyRulesFeed({ rules: Math.round(4000 * share) }),
  '5,000 events, one costly rule each': () => manyCostlyEventsFeed({ events: Math.round(5000 * share) }),
  '20 TZIDs of 20,000 path segments': () => longZonePathsFeed({ zones: Math.max(1, Math.round(20 * share)) }),
};

console.log(`node ${process.version}; reader time per feed, 24-hour window${share === 1 ? '' : `, ${share} of each feed`}`);
for (const name of Object.keys(costlyFeeds)) {
  if (only && !name.includes(only)) continue;
  const text = shared[name]();
  const t0 = performance.now();
  let answer;
  try {
    answer = `${parseEvents(text, from - 60_000, from + DAY).length} entries`;
  } catch (error) {
    answer = `fails: ${error.message}`;
  }
  const ms = performance.now() - t0;
  console.log(`  ${name.padEnd(36)} ${(text.length / 1e6).toFixed(2).padStart(5)} MB ${ms.toFixed(0).padStart(8)} ms  ${answer}`);
}
