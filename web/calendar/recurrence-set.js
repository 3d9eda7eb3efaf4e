// The recurrence set of one series within a window: DTSTART, every RRULE and the RDATEs merged
// in ascending order of start, repeats dropped, EXDATEs removed (a DATE EXDATE removes every
// occurrence on that wall-clock date); and one rule's part of it, COUNT and UNTIL applied.
//
// Rules are walked on the series' own wall clock and start at the period that holds the window
// (a COUNT is counted from DTSTART, so those walk from there); the series' zone turns each
// occurrence into an instant. At most MAX_OCCURRENCES are taken from the window's start on, so a
// long-running series costs the same as a new one.

import { usedBefore } from './count-shortcut.js';
import { MAX_CHECKS, SUB_DAILY_UNIT_S, coarseWalls, compileRule, subDailyWalls } from './recurrence-rule.js';
import { unbounded } from './read-budget.js';
import { DAY_MS, wallMs } from './wall-clock.js';

export const MAX_OCCURRENCES = 1000;

/**
 * The rule's occurrences on the wall clock in ascending order, after DTSTART (which the caller
 * gives itself), from the period holding `fromWall` up to `toWall`, COUNT and a wall-clock
 * `untilWall` applied. A COUNT is worked out arithmetically where every period holds as many
 * occurrences; otherwise that walk starts at DTSTART, as the count does. Its work is spent from
 * `budget`, which throws once the feed has spent too much.
 */
export function* ruleWalls(rule, fromWall, toWall, untilWall = Infinity, budget = unbounded) {
  if (rule.never) return;
  let fromDay = Math.max(rule.startDay, Math.floor(fromWall / DAY_MS));
  let left = Infinity;
  if (rule.count > 0) {
    left = rule.count - 1; // DTSTART is the first of the count
    const skip = usedBefore(rule, fromDay, budget);
    if (skip) left -= skip.used;
    else fromDay = rule.startDay;
    if (left <= 0) return;
  }
  // A counted walk must see every occurrence from its first day on.
  const skipTo = rule.count > 0 ? -Infinity : fromWall;
  const walls = SUB_DAILY_UNIT_S[rule.freq]
    ? subDailyWalls(rule, fromDay, toWall, skipTo, MAX_CHECKS, budget) : coarseWalls(rule, fromDay, toWall, MAX_CHECKS, budget);
  for (const wall of walls) {
    if (wall <= rule.startWall) continue;
    if (wall > untilWall || wall > toWall || left <= 0) return;
    left -= 1;
    yield wall;
  }
}

// The wall clocks that can hold an instant within [from, to]. A wall clock is read with an offset
// in force within a day of its instant, so the lowest offset within a day of `from` and the
// highest within a day of `to` bound them, even where a zone skipped a whole day (Samoa,
// 30 December 2011).
function wallRange(zone, from, to) {
  const offsets = (ms) => [ms - DAY_MS, ms, ms + DAY_MS].map((at) => zone.wallOf(at) - at);
  return { fromWall: from + Math.min(...offsets(from)), toWall: to + Math.max(...offsets(to)) };
}

const dayOf = (wall) => Math.floor(wall / DAY_MS);

// Where a rule's UNTIL ends it: an instant for a UTC UNTIL, else a wall clock of the series.
function ruleEnd(recur, start) {
  const u = recur.until;
  if (!u) return { untilWall: Infinity, untilMs: Infinity };
  const wall = wallMs(u.year, u.month, u.day, u.isDate ? 0 : u.hour, u.isDate ? 0 : u.minute, u.isDate ? 0 : u.second);
  if (!u.isDate && u.zone && u.zone.tzid === 'UTC') return { untilWall: Infinity, untilMs: wall };
  // A DATE UNTIL on a timed series: the whole of that day is still in.
  return { untilWall: u.isDate && !start.isDate ? wall + DAY_MS - 1000 : wall, untilMs: Infinity };
}

class RuleHead {
  constructor(recur, start, fromWall, toWall, budget) {
    const { untilWall, untilMs } = ruleEnd(recur, start);
    this.zone = start.zone;
    this.untilMs = untilMs;
    this.fromWall = fromWall;
    this.walls = ruleWalls(compileRule(recur, start.wall, start.isDate, budget), fromWall, toWall, untilWall, budget);
    this.advance();
  }

  advance() {
    for (;;) {
      const { value, done } = this.walls.next();
      if (done) {
        this.ms = Infinity;
        return;
      }
      // A COUNT walks from DTSTART: what lies before the walk needs no instant.
      if (value < this.fromWall) continue;
      this.wall = value;
      this.ms = this.zone.epochOf(value);
      if (this.ms > this.untilMs) this.ms = Infinity;
      return;
    }
  }
}

/**
 * Calls visit(ms, wall) for each occurrence of the series that starts within [from, to].
 * `series`: { start, rules: ICAL.Recur[], rdates, exclusions: { times, days: Set of wall-clock
 * day numbers } }, with start, rdates and the excluded times as readFeedTime gives them.
 * Throws when a rule cannot be walked, or when the walk overspends `budget`.
 */
export function walkSeries(series, from, to, visit, budget = unbounded) {
  const { zone } = series.start;
  const { fromWall, toWall } = wallRange(zone, from, to);
  // An instant lies within a day of its wall clock in any zone.
  const near = (time) => time.wall >= from - DAY_MS && time.wall <= to + DAY_MS;
  const fixed = [series.start, ...series.rdates].filter(near).sort((a, b) => a.ms - b.ms);
  const excluded = new Set();
  for (const time of series.exclusions.times) if (near(time)) excluded.add(time.ms);
  const { days } = series.exclusions;
  const heads = series.rules.map((recur) => new RuleHead(recur, series.start, fromWall, toWall, budget));

  let taken = 0;
  // Wall times in a gap share their instants with the hour after it, out of order.
  const visited = new Set();
  let previous = NaN;
  let next = 0;
  for (;;) {
    budget.spend(heads.length);
    let head = null;
    for (const h of heads) if (h.ms < (head ? head.ms : Infinity)) head = h;
    const item = next < fixed.length ? fixed[next] : null;
    let ms;
    let wall;
    if (head && (!item || head.ms < item.ms)) {
      ({ ms, wall } = head);
      head.advance();
    } else if (item) {
      ({ ms, wall } = item);
      next += 1;
    } else {
      return;
    }
    if (ms === previous) continue;
    previous = ms;
    if (excluded.has(ms) || days.has(dayOf(wall))) continue;
    if (ms < from) continue;
    if (visited.has(ms)) continue;
    visited.add(ms);
    if (ms <= to) visit(ms, wall);
    if (++taken >= MAX_OCCURRENCES) return;
  }
}
