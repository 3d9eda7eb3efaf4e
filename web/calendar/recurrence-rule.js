// One RRULE read and planned on a wall clock (milliseconds on a zone-less time line). A rule of
// DAILY or coarser frequency is walked period by period, each period (a year, month, week or
// day, times INTERVAL) expanded to its days and times at once, so that a walk can start at the
// period holding any wall clock instead of at DTSTART, and a date that does not exist
// (30 February, a 53rd week) simply has no day to give. A sub-daily rule is walked day by day,
// through the hours and periods each allowed day holds.

import { civilFromDays, daysFromCivil, daysInMonth, daysInYear, weekdayOf } from './calendar-days.js';
import { unbounded } from './read-budget.js';
import { DAY_MS } from './wall-clock.js';

export const DAY_S = 86_400;

const WEEKDAYS = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];
const FREQS = ['SECONDLY', 'MINUTELY', 'HOURLY', 'DAILY', 'WEEKLY', 'MONTHLY', 'YEARLY'];
export const SUB_DAILY_UNIT_S = { HOURLY: 3600, MINUTELY: 60, SECONDLY: 1 };
const BYDAY_VALUE = /^([+-]?\d{1,2})?(SU|MO|TU|WE|TH|FR|SA)$/;

// A walk stops after this many checks (a day, a period's days, a sub-daily slot looked at),
// so that no rule costs more than a few milliseconds: only a sparse or dense walk from DTSTART,
// to count a COUNT, or a window of centuries can come near it.
export const MAX_CHECKS = 100_000;
const ALL_HOURS = [...Array(24).keys()];
const ALL_SIXTY = [...Array(60).keys()];

const gcd = (a, b) => (b ? gcd(b, a % b) : a);

// Week number of a day under RFC 5545's rule (week 1 holds at least four days of its year,
// weeks begin on WKST): { week, weeks in that week's year }.
function weekNumber(day, wkst) {
  const weekStart = day - ((weekdayOf(day) - wkst + 7) % 7);
  const { y } = civilFromDays(weekStart + 3);
  const week = Math.floor((weekStart + 3 - daysFromCivil(y, 1, 1)) / 7) + 1;
  const dec28 = daysFromCivil(y, 12, 28);
  const lastStart = dec28 - ((weekdayOf(dec28) - wkst + 7) % 7);
  const weeks = Math.floor((lastStart + 3 - daysFromCivil(y, 1, 1)) / 7) + 1;
  return { week, weeks };
}

function numbers(values, min, max, allowNegative) {
  if (!values) return null;
  const list = (Array.isArray(values) ? values : [values]).map(Number);
  for (const v of list) {
    const ok = Number.isInteger(v) && ((v >= min && v <= max) || (allowNegative && v <= -1 && v >= -max));
    if (!ok) throw new RangeError('rule value out of range');
  }
  return list;
}

// Whether any month allowed by BYMONTH has a day allowed by BYMONTHDAY (30 February has none).
function monthDaysPossible(bymonth, bymonthday) {
  if (!bymonth || !bymonthday) return true;
  const longest = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  return bymonth.some((m) => bymonthday.some((d) => Math.abs(d) <= longest[m - 1]));
}

/**
 * Reads an ical.js Recur for a series starting at the wall clock `startWall` (a DATE when
 * `isDate`). Throws on a rule the walk cannot follow. The UNTIL is left to the caller. The
 * times of day and the slots it plans are spent from `budget`.
 */
export function compileRule(recur, startWall, isDate, budget = unbounded) {
  const freq = recur.freq;
  if (!FREQS.includes(freq)) throw new RangeError('unknown FREQ');
  const interval = recur.interval || 1;
  if (!Number.isInteger(interval) || interval < 1) throw new RangeError('bad INTERVAL');
  const parts = recur.parts || {};
  const rule = {
    freq,
    interval,
    count: recur.count || 0,
    wkst: typeof recur.wkst === 'number' ? (recur.wkst - 1 + 7) % 7 : 1, // ical.js: SUNDAY = 1
    bysecond: numbers(parts.BYSECOND, 0, 60, false),
    byminute: numbers(parts.BYMINUTE, 0, 59, false),
    byhour: numbers(parts.BYHOUR, 0, 23, false),
    bymonthday: numbers(parts.BYMONTHDAY, 1, 31, true),
    byyearday: numbers(parts.BYYEARDAY, 1, 366, true),
    byweekno: numbers(parts.BYWEEKNO, 1, 53, true),
    bymonth: numbers(parts.BYMONTH, 1, 12, false),
    bysetpos: numbers(parts.BYSETPOS, 1, 366, true),
    byday: null,
  };
  if (parts.BYDAY) {
    rule.byday = (Array.isArray(parts.BYDAY) ? parts.BYDAY : [parts.BYDAY]).map((value) => {
      const match = BYDAY_VALUE.exec(String(value).toUpperCase());
      if (!match) throw new RangeError('bad BYDAY');
      const n = match[1] ? Number(match[1]) : 0;
      if (Math.abs(n) > 53) throw new RangeError('bad BYDAY');
      return { n, wd: WEEKDAYS.indexOf(match[2]) };
    });
  }
  if (rule.byweekno && freq !== 'YEARLY') throw new RangeError('BYWEEKNO outside YEARLY');
  if (rule.byyearday && (freq === 'DAILY' || freq === 'WEEKLY' || freq === 'MONTHLY')) {
    throw new RangeError('BYYEARDAY with this FREQ');
  }
  if (rule.bymonthday && freq === 'WEEKLY') throw new RangeError('BYMONTHDAY in WEEKLY');
  // A rule that can never match adds nothing; its series keeps DTSTART and the RDATEs.
  rule.never = !monthDaysPossible(rule.bymonth, rule.bymonthday);

  const startDay = Math.floor(startWall / DAY_MS);
  const startSec = Math.round((startWall - startDay * DAY_MS) / 1000);
  const start = civilFromDays(startDay);
  // What DTSTART stands in for when the rule does not say.
  if (!rule.byweekno && !rule.byyearday && !rule.bymonthday && !rule.byday) {
    if (freq === 'YEARLY') {
      if (!rule.bymonth) rule.bymonth = [start.m];
      rule.bymonthday = [start.d];
    } else if (freq === 'MONTHLY') {
      rule.bymonthday = [start.d];
    } else if (freq === 'WEEKLY') {
      rule.byday = [{ n: 0, wd: weekdayOf(startDay) }];
    }
  }
  if (freq === 'YEARLY' && rule.byweekno && !rule.byday && !rule.byyearday && !rule.bymonthday) {
    rule.byday = [{ n: 0, wd: weekdayOf(startDay) }];
  }
  // An ordinal weekday counts within the month (MONTHLY, or YEARLY with BYMONTH) or the year.
  rule.ordinalScope = freq === 'MONTHLY' || (freq === 'YEARLY' && rule.bymonth) ? 'month'
    : freq === 'YEARLY' && !rule.byweekno ? 'year' : null;

  const startH = Math.floor(startSec / 3600);
  const startM = Math.floor(startSec / 60) % 60;
  const startS = startSec % 60;
  const sorted = (list) => [...new Set(list)].sort((a, b) => a - b);
  rule.hours = sorted(rule.byhour || [startH]);
  rule.minutes = sorted(rule.byminute || [startM]);
  rule.seconds = sorted(rule.bysecond || [startS]);
  budget.spend(rule.hours.length * rule.minutes.length * rule.seconds.length);
  rule.bymonthSet = rule.bymonth ? new Set(rule.bymonth) : null;
  rule.byminuteSet = rule.byminute ? new Set(rule.byminute) : null;
  rule.bysecondSet = rule.bysecond ? new Set(rule.bysecond) : null;
  if (isDate) {
    rule.times = [0];
  } else {
    const times = [];
    for (const h of rule.hours) for (const m of rule.minutes) for (const s of rule.seconds) times.push(h * 3600 + m * 60 + s);
    rule.times = sorted(times);
  }
  rule.startWall = startWall;
  rule.startDay = startDay;
  rule.startSec = startSec;
  rule.start = start;
  rule.firstWeekStart = startDay - ((weekdayOf(startDay) - rule.wkst + 7) % 7);
  rule.hasDayFilter = Boolean(rule.bymonth || rule.bymonthday || rule.byyearday || rule.byday || rule.byweekno);
  const unit = SUB_DAILY_UNIT_S[freq];
  if (unit) {
    // Periods are aligned on DTSTART's own period, counted on the whole time line.
    rule.origin = startDay * DAY_S + Math.floor(startSec / unit) * unit;
    rule.hourSlots = hourSlots(rule);
    rule.never ||= neverReached(rule, unit, budget);
  }
  return rule;
}

// The seconds of an hour where a minutely or secondly rule's filters let a period start, or null
// when they let every one.
function hourSlots(rule) {
  const filtered = (rule.freq === 'MINUTELY' && rule.byminute) || (rule.freq === 'SECONDLY' && (rule.byminute || rule.bysecond));
  if (!filtered) return null;
  const minutes = rule.byminute ? rule.minutes : ALL_SIXTY;
  const seconds = rule.freq === 'SECONDLY' ? (rule.bysecond ? rule.seconds.filter((v) => v < 60) : ALL_SIXTY) : [0];
  const slots = [];
  for (const m of minutes) for (const sec of seconds) slots.push(m * 60 + sec);
  return slots;
}

// Whether a sub-daily rule's periods can never pass its filters: BYSETPOS beyond every period's
// times, an INTERVAL that never lands on a time of day BYHOUR, BYMINUTE or BYSECOND allow, or a
// step of whole weeks that never lands on a BYDAY weekday.
function neverReached(rule, unit, budget) {
  const perPeriod = rule.freq === 'HOURLY' ? rule.minutes.length * rule.seconds.length
    : rule.freq === 'MINUTELY' ? rule.seconds.length : 1;
  if (rule.bysetpos && rule.bysetpos.every((p) => Math.abs(p) > perPeriod)) return true;
  const step = unit * rule.interval;
  const g = gcd(step, DAY_S);
  if (g > unit) {
    const first = ((rule.origin % g) + g) % g;
    const hours = rule.byhour ? rule.hours : ALL_HOURS;
    const inHour = rule.freq === 'HOURLY' ? [0] : rule.hourSlots ?? (rule.freq === 'MINUTELY'
      ? ALL_SIXTY.map((m) => m * 60) : [...Array(3600).keys()]);
    budget.spend(hours.length * inHour.length);
    if (!hours.some((h) => inHour.some((sec) => (h * 3600 + sec) % g === first))) return true;
  }
  if (step % (7 * DAY_S) === 0 && weekdaysOnly(rule) && !rule.byday.some((d) => d.wd === weekdayOf(rule.startDay))) return true;
  return false;
}

// Whether a day passes the rule's day parts; y, m, d, wd, yd (1-based day of year) of that day.
function dayMatches(rule, day, y, m, d, wd, yd) {
  if (rule.bymonthSet && !rule.bymonthSet.has(m)) return false;
  if (rule.bymonthday) {
    const dim = daysInMonth(y, m);
    if (!rule.bymonthday.some((v) => v === d || v === d - dim - 1)) return false;
  }
  if (rule.byyearday) {
    const diy = daysInYear(y);
    if (!rule.byyearday.some((v) => v === yd || v === yd - diy - 1)) return false;
  }
  if (rule.byweekno) {
    const { week, weeks } = weekNumber(day, rule.wkst);
    if (!rule.byweekno.some((v) => v === week || v === week - weeks - 1)) return false;
  }
  if (rule.byday) {
    let ok = false;
    for (const { n, wd: want } of rule.byday) {
      if (want !== wd) continue;
      if (n === 0 || !rule.ordinalScope) { ok = true; break; }
      let nth;
      let fromEnd;
      if (rule.ordinalScope === 'month') {
        nth = Math.floor((d - 1) / 7) + 1;
        fromEnd = -(Math.floor((daysInMonth(y, m) - d) / 7) + 1);
      } else {
        nth = Math.floor((yd - 1) / 7) + 1;
        fromEnd = -(Math.floor((daysInYear(y) - yd) / 7) + 1);
      }
      if (n === nth || n === fromEnd) { ok = true; break; }
    }
    if (!ok) return false;
  }
  return true;
}

function matchingDaysOfMonth(rule, y, m, out) {
  const first = daysFromCivil(y, m, 1);
  const yd0 = first - daysFromCivil(y, 1, 1);
  let wd = weekdayOf(first);
  const dim = daysInMonth(y, m);
  for (let d = 1; d <= dim; d++) {
    if (dayMatches(rule, first + d - 1, y, m, d, wd, yd0 + d)) out.push(first + d - 1);
    wd = wd === 6 ? 0 : wd + 1;
  }
}

export function matchesDay(rule, day) {
  if (!rule.hasDayFilter) return true;
  const { y, m, d } = civilFromDays(day);
  return dayMatches(rule, day, y, m, d, weekdayOf(day), day - daysFromCivil(y, 1, 1) + 1);
}

export function applySetPos(rule, list) {
  if (!rule.bysetpos) return list;
  const picked = new Set();
  for (const p of rule.bysetpos) {
    const i = p > 0 ? p - 1 : list.length + p;
    if (i >= 0 && i < list.length) picked.add(list[i]);
  }
  return [...picked].sort((a, b) => a - b);
}

// The days of period k of a rule of DAILY or coarser frequency that pass its day parts, and the
// period's first day.
export function periodDays(rule, k) {
  const { freq, interval, start } = rule;
  const days = [];
  if (freq === 'DAILY') {
    const day = rule.startDay + k * interval;
    if (matchesDay(rule, day)) days.push(day);
    return { days, firstDay: day };
  }
  if (freq === 'WEEKLY') {
    const first = rule.firstWeekStart + k * 7 * interval;
    for (let day = first; day < first + 7; day++) if (matchesDay(rule, day)) days.push(day);
    return { days, firstDay: first };
  }
  if (freq === 'MONTHLY') {
    const index = start.y * 12 + start.m - 1 + k * interval;
    const y = Math.floor(index / 12);
    const m = index - y * 12 + 1;
    matchingDaysOfMonth(rule, y, m, days);
    return { days, firstDay: daysFromCivil(y, m, 1) };
  }
  const y = start.y + k * interval;
  const months = rule.byweekno || rule.byyearday || !rule.bymonth ? [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]
    : [...new Set(rule.bymonth)].sort((a, b) => a - b);
  for (const m of months) matchingDaysOfMonth(rule, y, m, days);
  return { days, firstDay: daysFromCivil(y, 1, 1) };
}

// The first period that can hold the wall-clock day `day`.
export function periodAtDay(rule, day) {
  const { freq, interval, start } = rule;
  let k;
  if (freq === 'DAILY') k = Math.floor((day - rule.startDay) / interval);
  else if (freq === 'WEEKLY') k = Math.floor((day - rule.firstWeekStart) / (7 * interval));
  else if (freq === 'MONTHLY') {
    const { y, m } = civilFromDays(day);
    k = Math.floor((y * 12 + m - 1 - (start.y * 12 + start.m - 1)) / interval);
  } else {
    k = Math.floor((civilFromDays(day).y - start.y) / interval);
  }
  return Math.max(0, k);
}

// Days a period of each frequency looks at, for the budget.
const PERIOD_CHECKS = { DAILY: 1, WEEKLY: 7, MONTHLY: 31, YEARLY: 366 };

export function* coarseWalls(rule, fromDay, toWall, maxChecks, budget = unbounded) {
  let checks = 0;
  for (let k = periodAtDay(rule, fromDay); ; k++) {
    const { days, firstDay } = periodDays(rule, k);
    if (firstDay * DAY_MS > toWall) return;
    checks += PERIOD_CHECKS[rule.freq];
    if (checks > maxChecks) return;
    budget.spend(PERIOD_CHECKS[rule.freq] + days.length * rule.times.length);
    if (!days.length) continue;
    let walls = [];
    for (const day of days) for (const t of rule.times) walls.push(day * DAY_MS + t * 1000);
    walls = applySetPos(rule, walls);
    for (const wall of walls) yield wall;
  }
}

// The wall times (ms) in the sub-daily period that starts at `slot` (s): an hour's minutes and
// seconds, a minute's seconds, or the second itself.
export function slotWalls(rule, slot) {
  if (rule.freq === 'HOURLY') {
    const walls = [];
    for (const m of rule.minutes) for (const s of rule.seconds) walls.push((slot + m * 60 + s) * 1000);
    return walls;
  }
  if (rule.freq === 'MINUTELY') return rule.seconds.map((s) => (slot + s) * 1000);
  return [slot * 1000];
}

// A sub-daily walk from `fromDay`, skipping whole hours before `fromWall`, up to `toWall`.
export function* subDailyWalls(rule, fromDay, toWall, fromWall = -Infinity, maxChecks = Infinity, budget = unbounded) {
  const step = SUB_DAILY_UNIT_S[rule.freq] * rule.interval;
  const { origin, hourSlots: slots } = rule;
  const hours = rule.byhour ? rule.hours : ALL_HOURS;
  // Where few seconds of an hour pass the filters, those are tried instead of every period.
  const bySlot = slots !== null && slots.length * step < 3600;
  // What one period's wall times cost to work out.
  const perPeriod = rule.freq === 'HOURLY' ? rule.minutes.length * rule.seconds.length
    : rule.freq === 'MINUTELY' ? rule.seconds.length : 1;
  let checks = 0;
  for (let day = Math.max(fromDay, rule.startDay); day * DAY_MS <= toWall; day++) {
    if (++checks > maxChecks) return;
    budget.spend(1);
    if (!matchesDay(rule, day)) continue;
    const dayStart = day * DAY_S;
    for (const h of hours) {
      const from = dayStart + h * 3600;
      if ((from + 3600) * 1000 <= fromWall) continue;
      if (bySlot) {
        for (const offset of slots) {
          if (++checks > maxChecks) return;
          budget.spend(1);
          const slot = from + offset;
          if (slot < origin || (slot - origin) % step !== 0) continue;
          budget.spend(perPeriod);
          yield* periodWalls(rule, slot);
        }
        continue;
      }
      let slot = origin + Math.ceil((from - origin) / step) * step;
      if (slot < origin) slot = origin;
      for (; slot < from + 3600; slot += step) {
        if (++checks > maxChecks) return;
        budget.spend(1);
        const sod = slot - dayStart;
        if (rule.freq !== 'HOURLY') {
          if (rule.byminuteSet && !rule.byminuteSet.has(Math.floor(sod / 60) % 60)) continue;
          if (rule.freq === 'SECONDLY' && rule.bysecondSet && !rule.bysecondSet.has(sod % 60)) continue;
        }
        budget.spend(perPeriod);
        yield* periodWalls(rule, slot);
      }
    }
  }
}

// The wall times of the sub-daily period at `slot`, BYSETPOS applied.
export function periodWalls(rule, slot) {
  const walls = slotWalls(rule, slot);
  return walls.length > 1 || rule.bysetpos ? applySetPos(rule, walls.sort((a, b) => a - b)) : walls;
}

// Whether the only day part of a rule is BYDAY (which then says just which weekdays).
export const weekdaysOnly = (rule) => Boolean(rule.byday) && !rule.bymonth && !rule.bymonthday && !rule.byyearday && !rule.byweekno;
