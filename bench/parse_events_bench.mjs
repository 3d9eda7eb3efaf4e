// Times parseEvents on a generated feed of 5,000 events (half of them weekly series, with
// VTIMEZONEs) for the overlay's 24-hour window and the settings page's 7 days, beside node-ical
// on the same feed and windows, and ical.js's parser alone for scale; then, per shape of series
// (a mixed 10,000-event feed and feeds of one rule shape each), the reader's time for the 24-hour
// window beside the parse alone, node-ical, and the goal of twice the parse plus 30 ms; last,
// tiny feeds of one costly rule each (a series started 30 years before the window) and one feed of
// a few kilobytes that holds them all, against the goal of 50 ms whatever the rules.
// Run from the checkout: node bench/parse_events_bench.mjs [runs] [--shapes-only | --costly-only]

import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { dirname, resolve } from 'node:path';
import { generateFeed, seriesShapes } from './generated_feed.mjs';
import { parseEvents } from '../web/calendar/read-feed.js';
import { meetingLinkPatterns } from '../web/calendar/meeting-links.js';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../web');
const requireFromWeb = createRequire(resolve(web, 'package.json'));
const nodeIcal = requireFromWeb('node-ical');
const { default: ICAL } = await import(pathToFileURL(requireFromWeb.resolve('ical.js')).href);

const DAY = 86_400_000;
const runs = Number(process.argv[2]) || 11;
// A Monday morning: the windows see series, moved instances and all-day events alike.
const anchor = Date.UTC(2025, 9, 20, 7, 0);
const text = generateFeed({ count: 5000, anchor });

const windows = [
  { name: '24 hours', from: anchor - 60_000, to: anchor + DAY },
  { name: '7 days', from: anchor, to: anchor + 7 * DAY },
];

const plain = (value) => (value && typeof value === 'object' && 'val' in value ? value.val : value);

// The same work with node-ical: parse, expand the series over the window, keep the starts in
// it, find the link, drop repeated ids.
function nodeIcalEvents(feed, from, to) {
  const fromDate = new Date(from);
  const toDate = new Date(to);
  const found = [];
  const add = (event, start) => {
    const textOf = ['location', 'url', 'description'].map((k) => plain(event[k])).filter((v) => typeof v === 'string').join('\n');
    const link = meetingLinkPatterns.map(({ pattern }) => pattern.exec(textOf)).find(Boolean);
    found.push({ id: `${event.uid}-${start}`, title: plain(event.summary) || 'Meeting', start, link: link ? link[0] : null });
  };
  for (const event of Object.values(nodeIcal.sync.parseICS(feed))) {
    if (event.type !== 'VEVENT' || !event.start) continue;
    if (event.rrule) {
      for (const instance of nodeIcal.expandRecurringEvent(event, { from: fromDate, to: toDate, includeOverrides: false })) {
        add(event, instance.start.getTime());
      }
    } else {
      const start = event.start.getTime();
      if (start >= from && start <= to) add(event, start);
    }
    for (const moved of Object.values(event.recurrences || {})) {
      const start = moved.start.getTime();
      if (start >= from && start <= to) add(moved, start);
    }
  }
  const seen = new Set();
  return found.filter((e) => !seen.has(e.id) && seen.add(e.id)).sort((a, b) => a.start - b.start);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function time(fn) {
  const t0 = performance.now();
  const result = fn();
  return { ms: performance.now() - t0, result };
}

console.log(`node ${process.version}; ${runs} runs each, median milliseconds per call`);

function benchFeed(label, feed) {
  const lines = feed.split('\n').length;
  console.log(`\n${label}: 5000 events, ${(feed.length / 1e6).toFixed(2)} MB, ${lines} lines`);
  // Warm both up so the first runs do not carry compilation.
  for (const { from, to } of windows) {
    parseEvents(feed, from, to);
    nodeIcalEvents(feed, from, to);
  }
  const parseOnly = [];
  const samples = windows.map(() => ({ ours: [], nodeIcal: [], counts: null }));
  for (let run = 0; run < runs; run++) {
    parseOnly.push(time(() => ICAL.parse(feed)).ms);
    windows.forEach(({ from, to }, i) => {
      const ours = time(() => parseEvents(feed, from, to));
      const theirs = time(() => nodeIcalEvents(feed, from, to));
      samples[i].ours.push(ours.ms);
      samples[i].nodeIcal.push(theirs.ms);
      samples[i].counts = [ours.result.length, theirs.result.length];
    });
  }
  console.log(`  ICAL.parse alone   ${median(parseOnly).toFixed(1).padStart(7)}`);
  windows.forEach(({ name }, i) => {
    const ours = median(samples[i].ours);
    const theirs = median(samples[i].nodeIcal);
    const [n, m] = samples[i].counts;
    console.log(`  ${name.padEnd(8)}  parseEvents ${ours.toFixed(1).padStart(7)}   node-ical ${theirs.toFixed(1).padStart(7)}`
      + `   node-ical/parseEvents ${(theirs / ours).toFixed(1)}   entries ${n} / ${m}`);
  });
}

const costlyOnly = process.argv.includes('--costly-only');
if (!process.argv.includes('--shapes-only') && !costlyOnly) {
  benchFeed('export-shaped feed', text);
  benchFeed('lean feed (no attendees, alarms or long descriptions)', generateFeed({ count: 5000, anchor, lean: true }));
}

// Each shape: [name, feed options]. Series start up to ten years back (sub-daily ones two).
const shapeFeeds = [
  ['10,000 mixed, 8.5 % series', { count: 10000, seriesShare: 0.085, seriesYears: 10,
    shapes: ['weekly', 'monthly second Tuesday', 'workday daily'] }],
  ['500 monthly second Tuesday', { count: 500, seriesShare: 1, seriesYears: 10, shapes: ['monthly second Tuesday'], lean: true }],
  ['300 workday daily', { count: 300, seriesShare: 1, seriesYears: 10, shapes: ['workday daily'], lean: true }],
  ['500 yearly', { count: 500, seriesShare: 1, seriesYears: 10, shapes: ['yearly'], lean: true }],
  ['500 monthly by weekday', { count: 500, seriesShare: 1, seriesYears: 10, shapes: ['monthly by weekday'], lean: true }],
  ['500 monthly by day', { count: 500, seriesShare: 1, seriesYears: 10, shapes: ['monthly by day'], lean: true }],
  ['500 weekly, several days', { count: 500, seriesShare: 1, seriesYears: 10, shapes: ['weekly, several days'], lean: true }],
  ['300 workday daily, counted', { count: 300, seriesShare: 1, seriesYears: 10, shapes: ['workday daily, counted'], lean: true }],
  ['300 office hours, counted', { count: 300, seriesShare: 1, seriesYears: 5, shapes: ['office hours, counted'], lean: true }],
  ['500 2nd Tuesday, BYSETPOS+COUNT', { count: 500, seriesShare: 1, seriesYears: 10,
    shapes: ['second Tuesday by BYSETPOS, counted'], lean: true }],
  ['500 weekly with 200 EXDATEs', { count: 500, seriesShare: 1, seriesYears: 10, shapes: ['weekly'], lean: true, exdates: 200 }],
  ['300 sub-daily', { count: 300, seriesShare: 1, seriesYears: 2, shapes: ['sub-daily'], lean: true }],
];

if (!costlyOnly) benchShapes();

function benchShapes() {
  console.log(`\nper shape, 24-hour window (and the reader on 7 days), median ms (${runs} runs); goal: 2 × parse + 30`);
  console.log(`  ${'shape'.padEnd(30)} ${'MB'.padStart(5)} ${'parse'.padStart(7)} ${'reader'.padStart(7)} ${'node-ical'.padStart(9)}`
    + ` ${'goal'.padStart(7)} ${'7 days'.padStart(7)}  entries`);
  for (const [name, options] of shapeFeeds) {
    for (const shape of options.shapes) if (!seriesShapes[shape]) throw new Error(`unknown shape ${shape}`);
    const feed = generateFeed({ anchor, ...options });
    const { from, to } = windows[0];
    parseEvents(feed, from, to);
    // node-ical gives up on some shapes (a long COUNT of an hourly rule): it is then left out.
    let nodeIcalFails = false;
    try { nodeIcalEvents(feed, from, to); } catch { nodeIcalFails = true; }
    const parse = [];
    const ours = [];
    const theirs = [];
    const week = [];
    let counts;
    for (let run = 0; run < runs; run++) {
      parse.push(time(() => ICAL.parse(feed)).ms);
      const a = time(() => parseEvents(feed, from, to));
      const b = nodeIcalFails ? { ms: NaN, result: { length: '-' } } : time(() => nodeIcalEvents(feed, from, to));
      ours.push(a.ms);
      theirs.push(b.ms);
      week.push(time(() => parseEvents(feed, windows[1].from, windows[1].to)).ms);
      counts = `${a.result.length} / ${b.result.length}`;
    }
    const p = median(parse);
    const r = median(ours);
    const goal = 2 * p + 30;
    console.log(`  ${name.padEnd(30)} ${(feed.length / 1e6).toFixed(2).padStart(5)} ${p.toFixed(1).padStart(7)} ${r.toFixed(1).padStart(7)}`
      + ` ${median(theirs).toFixed(1).padStart(9)} ${goal.toFixed(1).padStart(7)} ${median(week).toFixed(1).padStart(7)}`
      + `  ${counts}${r <= goal ? '' : '   over the goal'}`);
  }
}

// Rules of a few characters that a plain walk would follow minute by minute from DTSTART.
const costlyRules = [
  'FREQ=MINUTELY;BYSETPOS=2;COUNT=3',
  'FREQ=MINUTELY;INTERVAL=2;BYMINUTE=1;COUNT=10',
  'FREQ=MINUTELY;BYMINUTE=5;COUNT=400000',
  'FREQ=SECONDLY;BYSETPOS=2;COUNT=3',
  'FREQ=SECONDLY;INTERVAL=2;BYSECOND=1;COUNT=10',
  'FREQ=HOURLY;INTERVAL=2;BYHOUR=1;COUNT=10',
  'FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=29;BYHOUR=3;COUNT=200000',
  'FREQ=SECONDLY;BYDAY=MO;BYHOUR=9;BYMINUTE=30;COUNT=500000',
  'FREQ=MINUTELY;INTERVAL=7;BYMINUTE=0,30;BYDAY=1MO;COUNT=100000',
  'FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO;BYHOUR=9;BYMINUTE=0,15,30,45;BYSECOND=0,30;COUNT=50000',
];
const costlyStart = new Date(anchor - 30 * 365.25 * DAY).toISOString().slice(0, 10).replace(/-/g, '');
const costlyEvent = (rule, i) => ['BEGIN:VEVENT', `UID:costly-${i}`, `DTSTART:${costlyStart}T000000Z`, `RRULE:${rule}`,
  `SUMMARY:Regola ${i}`, 'END:VEVENT'];
const costlyFeed = (events) => ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//bench//IT', ...events.flat(), 'END:VCALENDAR', '']
  .join('\r\n');

console.log(`\ncostly rules from ${costlyStart}, 24-hour window, median ms (${runs} runs); goal: 50`);
const costly = [...costlyRules.map((rule, i) => [rule, costlyFeed([costlyEvent(rule, i)])]),
  [`all ${costlyRules.length} in one feed`, costlyFeed(costlyRules.map(costlyEvent))]];
for (const [name, feed] of costly) {
  const { from, to } = windows[0];
  const samples = [];
  let entries = 0;
  for (let run = 0; run < runs; run++) {
    const { ms, result } = time(() => parseEvents(feed, from, to));
    samples.push(ms);
    entries = result.length;
  }
  const r = median(samples);
  console.log(`  ${name.padEnd(100)} ${String(feed.length).padStart(5)} B ${r.toFixed(1).padStart(8)}  entries ${entries}`
    + `${r <= 50 ? '' : '   over the goal'}`);
}
