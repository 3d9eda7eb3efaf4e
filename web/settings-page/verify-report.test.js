import { describe, it, expect } from 'vitest';
import { addressKindWarning } from './address-warning.js';
import {
  looksLikeCalendarFeed, formatEventStart, describeUpcomingEvents, failureText, NO_EVENTS, VERIFY_WINDOW_MS,
} from './verify-report.js';

const SHARING = "⚠️ Questo è il link di condivisione, non il feed iCal: serve l'«Indirizzo segreto in formato iCal» (finisce con basic.ics).";
const EMBED = "⚠️ Questo è il link della pagina incorporabile: nella stessa sezione c'è l'«Indirizzo segreto in formato iCal», usa quello.";
const PUBLIC = "⚠️ Questo è l'indirizzo PUBBLICO (funziona solo con calendario reso pubblico). Usa l'«Indirizzo segreto» con /private-…/basic.ics.";

describe('addressKindWarning', () => {
  it.each([
    ['https://calendar.google.com/calendar/u/0?cid=abc', SHARING],
    ['https://calendar.google.com/calendar/embed?src=a%40b', EMBED],
    ['https://calendar.google.com/calendar/ical/a%40b/public/basic.ics', PUBLIC],
    ['https://calendar.google.com/calendar/ical/x/public/basic.ics?cid=1', SHARING],
    ['https://calendar.google.com/calendar/embed/public/basic.ics', EMBED],
    ['https://calendar.google.com/calendar/EMBED/private-1/basic.ics', null],
    ['https://calendar.google.com/calendar/ical/x/PUBLIC/basic.ics?CID=1', null],
    ['https://calendar.google.com/calendar/ical/x/private-abc/basic.ics', null],
  ])('%s', (address, warning) => {
    expect(addressKindWarning(address)).toBe(warning);
  });

  it('writes each warning sign with the emoji presentation selector', () => {
    for (const text of [SHARING, EMBED, PUBLIC]) expect(text.startsWith('\u26A0\uFE0F ')).toBe(true);
  });
});

describe('looksLikeCalendarFeed', () => {
  it.each([
    ['BEGIN:VCALENDAR\r\nEND:VCALENDAR', true],
    ['\r\n\n  \tBEGIN:VCALENDAR\nEND:VCALENDAR', true],
    ['\uFEFFBEGIN:VCALENDAR', true],
    ['\uFEFF\r\n BEGIN:VCALENDAR', true],
    ['begin:vcalendar\nend:vcalendar', false],
    ['Begin:VCalendar', false],
    ['<!DOCTYPE html><html>', false],
    ['x BEGIN:VCALENDAR', false],
    ['', false],
    [null, false],
  ])('%j → %s', (text, expected) => {
    expect(looksLikeCalendarFeed(text)).toBe(expected);
  });
});

describe('formatEventStart', () => {
  it('writes the weekday abbreviation and the 24-hour time', () => {
    expect(formatEventStart(new Date(2024, 0, 4, 9, 5).getTime())).toBe('gio 09:05');
    expect(formatEventStart(new Date(2024, 0, 7, 0, 0).getTime())).toBe('dom 00:00');
    expect(formatEventStart(new Date(2024, 0, 6, 23, 59).getTime())).toBe('sab 23:59');
  });

  // The page builds the text itself; it must match what CLDR gives for it-IT.
  it('agrees with Intl it-IT (short weekday, 2-digit hour and minute) across a week', () => {
    const intl = new Intl.DateTimeFormat('it-IT', { weekday: 'short', hour: '2-digit', minute: '2-digit' });
    for (let day = 1; day <= 7; day += 1) {
      for (const [h, m] of [[0, 0], [7, 3], [12, 30], [13, 0], [23, 59]]) {
        const ms = new Date(2024, 0, day, h, m).getTime();
        expect(formatEventStart(ms)).toBe(intl.format(ms));
      }
    }
  });
});

describe('describeUpcomingEvents', () => {
  const at = (h, m) => new Date(2024, 0, 4, h, m).getTime();

  it.each([
    [[], NO_EVENTS],
    [[{ title: 'Standup', start: at(9, 5), link: null }], '✓ 1 eventi in 7 giorni. Primo: «Standup» gio 09:05'],
    [
      [
        { title: 'Standup', start: at(9, 5), link: 'https://meet.google.com/abc-defg-hij' },
        { title: 'Retro', start: at(15, 0), link: null },
      ],
      '✓ 2 eventi in 7 giorni. Primo: «Standup» gio 09:05 (link call ✓)',
    ],
    [
      [
        { title: 'Retro', start: at(15, 0), link: 'https://zoom.us/j/1' },
        { title: 'Standup', start: at(9, 5), link: null },
      ],
      '✓ 2 eventi in 7 giorni. Primo: «Standup» gio 09:05',
    ],
  ])('%#', (events, text) => {
    expect(describeUpcomingEvents(events)).toBe(text);
  });

  it('spans seven days', () => {
    expect(VERIFY_WINDOW_MS).toBe(604_800_000);
  });
});

describe('failureText', () => {
  it.each([
    ['HTTP 404 Not Found', 'HTTP 404 Not Found'],
    [new Error('cattivo'), 'cattivo'],
    [42, '42'],
  ])('%j', (failure, text) => {
    expect(failureText(failure)).toBe(text);
  });
});
