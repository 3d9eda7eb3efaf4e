// Times parseEvents on a generated feed of 5,000 events (half of them weekly series, with
// VTIMEZONEs) for the overlay's 24-hour window and the settings page's 7 days, beside node-ical
// on the same feed and windows, and ical.js's parser alone for scale.
// Run from the checkout: node bench/parse_events_bench.mjs [runs]

import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';
import { generateFeed } from './generated_feed.mjs';
import { parseEvents } from '../web/parse-events.js';
import { meetingLinkPatterns } from '../web/meeting-links.js';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../web');
const requireFromWeb = createRequire(resolve(web, 'package.json'));
const nodeIcal = requireFromWeb('node-ical');
const { default: ICAL } = await import(requireFromWeb.resolve('ical.js'));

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
// it, find the link.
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
  return found.sort((a, b) => a.start - b.start);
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

const lines = text.split('\n').length;
console.log(`feed: 5000 events, ${(text.length / 1e6).toFixed(2)} MB, ${lines} lines; ${runs} runs each, median ms per call`);
console.log(`node ${process.version}`);

// Warm both up so the first runs do not carry compilation.
for (const { from, to } of windows) {
  parseEvents(text, from, to);
  nodeIcalEvents(text, from, to);
}

const parseOnly = [];
const samples = windows.map(() => ({ ours: [], nodeIcal: [], counts: null }));
for (let run = 0; run < runs; run++) {
  parseOnly.push(time(() => ICAL.parse(text)).ms);
  windows.forEach(({ from, to }, i) => {
    const ours = time(() => parseEvents(text, from, to));
    const theirs = time(() => nodeIcalEvents(text, from, to));
    samples[i].ours.push(ours.ms);
    samples[i].nodeIcal.push(theirs.ms);
    samples[i].counts = [ours.result.length, theirs.result.length];
  });
}

console.log(`ICAL.parse alone: ${median(parseOnly).toFixed(1)}`);
windows.forEach(({ name }, i) => {
  const s = samples[i];
  const ours = median(s.ours);
  const theirs = median(s.nodeIcal);
  console.log(`${name.padEnd(8)}  parseEvents ${ours.toFixed(1).padStart(7)}  node-ical ${theirs.toFixed(1).padStart(7)}`
    + `  (${(theirs / ours).toFixed(1)}x)  entries ${s.counts[0]} / ${s.counts[1]}`);
});
