import { describe, expect, it } from 'vitest';
import ICAL from 'ical.js';
import { usedBefore } from './count-shortcut.js';
import { SUB_DAILY_UNIT_S, compileRule, periodAtDay, periodDays } from './recurrence-rule.js';
import { ruleWalls } from './recurrence-set.js';
import { DAY_MS, wallMs } from './wall-clock.js';

const START = wallMs(2020, 1, 7, 9, 30);
const rule = (text) => compileRule(ICAL.Recur.fromString(text), START, false);

// The occurrences after DTSTART that a walk from DTSTART finds before the walk from `fromDay`
// starts: that day for a sub-daily rule, else the first day of the period holding it.
function walkedBefore(text, fromDay) {
  const compiled = rule(text);
  const firstDay = SUB_DAILY_UNIT_S[compiled.freq] ? fromDay : periodDays(compiled, periodAtDay(compiled, fromDay)).firstDay;
  let n = 0;
  for (const wall of ruleWalls(compiled, -Infinity, firstDay * DAY_MS - 1)) if (wall > START) n += 1;
  return n;
}

describe('usedBefore', () => {
  const dayOf = (y, m, d) => Math.floor(wallMs(y, m, d) / DAY_MS);
  // Rules whose count the shortcut works out, each checked at a few days after DTSTART.
  it.each([
    'FREQ=DAILY;COUNT=100000', 'FREQ=DAILY;INTERVAL=3;BYHOUR=8,12;COUNT=100000', 'FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;COUNT=100000',
    'FREQ=DAILY;INTERVAL=14;BYDAY=TU;COUNT=100000', 'FREQ=WEEKLY;BYDAY=MO,TH;COUNT=100000',
    'FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,WE;WKST=SU;COUNT=100000', 'FREQ=MONTHLY;BYDAY=TU;BYSETPOS=2;COUNT=100000',
    'FREQ=MONTHLY;BYMONTHDAY=1,15;COUNT=100000', 'FREQ=MONTHLY;BYDAY=-1FR,-2MO;COUNT=100000',
    'FREQ=HOURLY;INTERVAL=5;BYMINUTE=0,30;COUNT=10000000', 'FREQ=HOURLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9,17;COUNT=10000000',
    'FREQ=HOURLY;BYMINUTE=0,30;BYSETPOS=2;COUNT=10000000', 'FREQ=MINUTELY;INTERVAL=7;BYSECOND=0,10;COUNT=10000000',
    'FREQ=MINUTELY;BYMINUTE=5;COUNT=10000000', 'FREQ=MINUTELY;BYSECOND=0,20,40;BYSETPOS=-1;COUNT=10000000',
    'FREQ=MINUTELY;BYSETPOS=2;BYSECOND=0,30;COUNT=10000000', 'FREQ=SECONDLY;INTERVAL=97;COUNT=10000000',
    'FREQ=SECONDLY;BYHOUR=9;BYMINUTE=30;BYDAY=MO;COUNT=10000000', 'FREQ=SECONDLY;BYMINUTE=0,30;BYSECOND=15;COUNT=10000000',
  ])('works out %s', (text) => {
    // Past the first period; sub-daily walks from DTSTART stay short enough for the reference.
    const days = /HOURLY|MINUTELY|SECONDLY/.test(text) ? [dayOf(2020, 1, 8), dayOf(2020, 1, 20), dayOf(2020, 2, 3)]
      : [dayOf(2020, 3, 2), dayOf(2021, 6, 1), dayOf(2023, 1, 9)];
    for (const fromDay of days) {
      const skip = usedBefore(rule(text), fromDay);
      expect(skip).not.toBeNull();
      expect(skip).toEqual({ fromDay, used: walkedBefore(text, fromDay) });
    }
  });

  // Rules whose periods differ, or whose walk starts at DTSTART anyway: the walk counts.
  it.each([
    ['a MONTHLY day that some months lack', 'FREQ=MONTHLY;BYMONTHDAY=31;COUNT=100', dayOf(2020, 6, 1)],
    ['a YEARLY rule', 'FREQ=YEARLY;COUNT=10', dayOf(2023, 1, 1)],
    ['a WEEKLY rule with BYSETPOS', 'FREQ=WEEKLY;BYDAY=MO,TU;BYSETPOS=1;COUNT=100', dayOf(2020, 6, 1)],
    ['a sub-daily step that does not divide a day', 'FREQ=HOURLY;INTERVAL=5;BYDAY=TU;COUNT=100', dayOf(2020, 6, 1)],
    ['a sub-daily rule with a day part beyond BYDAY', 'FREQ=HOURLY;BYMONTHDAY=1;COUNT=100', dayOf(2020, 6, 1)],
    ['a walk from the day of DTSTART', 'FREQ=DAILY;COUNT=100', dayOf(2020, 1, 7)],
  ])('leaves %s to the walk', (_, text, fromDay) => {
    expect(usedBefore(rule(text), fromDay)).toBeNull();
  });
});
