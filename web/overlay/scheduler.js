// The reminder scheduler's pure rules: which calendars are read, how their lists merge, which
// reminder is due, which stage it plays, and what the demo flights show. No DOM, no timers, no host.

import { fallbackCharacterId } from '../characters/roster.js';
import { isOn } from '../setting-values.js';

export const minute = 60_000;
export const refreshPeriod = 120_000;
export const tickPeriod = 5_000;
export const dueWindow = 60_000;
export const reportPeriod = 120;
export const eventHorizon = 86_400_000;

export const demoStages = ['flyby', 'hover', 'abduction'];
export const demoLeadMinutes = { flyby: 10, hover: 5, abduction: 1 };
export const demoTitle = 'Demo: standup con il team';
export const demoLink = 'https://meet.google.com';

export { isOn };

/** The scene stage for a lead time in minutes. */
export function stageForLead(leadMinutes, escalationEnabled) {
  if (!isOn(escalationEnabled)) return 'flyby';
  if (leadMinutes <= 1) return 'abduction';
  if (leadMinutes <= 7) return 'hover';
  return 'flyby';
}

export function reminderKey(event, leadMinutes) {
  return `${event.id}@${leadMinutes}`;
}

/** Calendars a refresh downloads, in their order: enabled and with an address. */
export function usableCalendars(calendars) {
  if (!Array.isArray(calendars)) return [];
  return calendars.filter((cal) => cal !== null && typeof cal === 'object'
    && cal.enabled === true && typeof cal.icalUrl === 'string' && cal.icalUrl !== '');
}

/** One list from the lists of every calendar, in calendar order: first of each id kept, then by start. */
export function mergeEventLists(lists) {
  const seen = new Set();
  const merged = [];
  for (const list of lists) {
    for (const event of list) {
      if (seen.has(event.id)) continue;
      seen.add(event.id);
      merged.push(event);
    }
  }
  // Array sort is stable, so equal starts keep the calendar order.
  return merged.sort((a, b) => a.start - b.start);
}

/** The lead times that can fall due: a hand-edited one that is no number would give a NaN due time. */
function usableLeads(leadTimes) {
  const leads = Array.isArray(leadTimes) ? leadTimes : [];
  return leads.filter((lead) => typeof lead === 'number' && Number.isFinite(lead));
}

/**
 * Every reminder whose window holds `now` and that has not fired yet, in list order and then
 * in lead-time order; a lead time given twice counts once.
 */
export function dueReminders(events, leadTimes, fired, now) {
  const leads = usableLeads(leadTimes);
  const due = [];
  const seen = new Set();
  for (const event of events) {
    for (const lead of leads) {
      const at = event.start - lead * minute;
      if (!(now >= at && now < at + dueWindow)) continue;
      const key = reminderKey(event, lead);
      if (fired.has(key) || seen.has(key)) continue;
      seen.add(key);
      due.push({ event, lead, key });
    }
  }
  return due;
}

/**
 * The first reminder, in list order and then in lead-time order, whose window holds `now` and that
 * has not fired yet; null when there is none.
 */
export function findDueReminder(events, leadTimes, fired, now) {
  return dueReminders(events, leadTimes, fired, now)[0] ?? null;
}

/**
 * Until when a reminder that fell due during a flight is still worth showing: until its call
 * starts, or until its window closes when that comes later (a lead time of 0 or less). A final
 * alarm stays worth showing for a minute after its call has started: a card left open on an
 * earlier call must not swallow the next call's last word.
 */
export function keptUntil(event, leadMinutes, finalAlarm = false) {
  const callStart = finalAlarm ? event.start + dueWindow : event.start;
  return Math.max(callStart, event.start - leadMinutes * minute + dueWindow);
}

/**
 * From when no rule can show a reminder any more, however it is kept: its window has closed and
 * a minute has passed since its call started. Until then it must stay in the record of shown ones.
 */
export function shownUntil(event, leadMinutes) {
  return Math.max(event.start, event.start - leadMinutes * minute) + dueWindow;
}

/**
 * What each call would show now, in list order (calls that start first come first): one entry
 * per call that has a reminder due or kept, `kept` mapping the keys of reminders that fell due
 * during a flight to until when they are worth showing. A call with kept reminders shows only the latest of them and of those due
 * now, its final card rather than an earlier crossing; the others are `superseded` and never
 * shown. Without kept reminders the first due one in lead-time order is shown.
 */
export function remindersToShow(events, leadTimes, fired, kept, now) {
  const leads = usableLeads(leadTimes);
  const shows = [];
  for (const event of events) {
    const candidates = [];
    let anyKept = false;
    const seen = new Set();
    for (const lead of leads) {
      const key = reminderKey(event, lead);
      if (fired.has(key) || seen.has(key)) continue;
      seen.add(key);
      const at = event.start - lead * minute;
      if (now < at) continue;
      const open = now < at + dueWindow;
      const waiting = kept.has(key) && now < kept.get(key);
      if (!open && !waiting) continue;
      anyKept ||= waiting;
      candidates.push({ lead, key });
    }
    if (candidates.length === 0) continue;
    const chosen = anyKept
      ? candidates.reduce((latest, c) => (c.lead < latest.lead ? c : latest))
      : candidates[0];
    shows.push({
      event,
      lead: chosen.lead,
      key: chosen.key,
      superseded: anyKept ? candidates.filter((c) => c !== chosen).map((c) => c.key) : [],
    });
  }
  return shows;
}

/**
 * Whether a running flight is a final scene: the final stage of every character but the snail,
 * whose walk comes before its card, and any flight once its card is on screen.
 */
export function isFinalScene(characterId, sceneStage, cardShown) {
  if (cardShown) return true;
  return sceneStage === 'abduction' && characterId !== 'snail';
}

/**
 * Whether a running flight gives way to another call's final alarm: a crossing or the snail's
 * walk always does, a final scene only once its own call has started.
 */
export function givesWayToFinalAlarm(characterId, sceneStage, cardShown, callStart, now) {
  if (!isFinalScene(characterId, sceneStage, cardShown)) return true;
  return typeof callStart === 'number' && callStart <= now;
}

/** The calls after the announced one, for the train's wagons: at most three, strictly later starts. */
export function agendaAfter(events, announced) {
  return events.filter((event) => event.start > announced.start).slice(0, 3);
}

/** The character of the first enabled calendar, or the fallback character. */
export function demoCharacterOf(calendars) {
  const list = Array.isArray(calendars) ? calendars : [];
  const first = list.find((cal) => cal !== null && typeof cal === 'object' && cal.enabled === true);
  if (!first || first.character === undefined || first.character === null || first.character === '') {
    return fallbackCharacterId;
  }
  return first.character;
}

/** The stage of the n-th demo request of the page's life (n from 1). */
export function demoStageFor(count) {
  return demoStages[(count - 1) % demoStages.length];
}

export function demoEvent(count, start) {
  return { id: `demo-${count}`, title: demoTitle, start, link: demoLink };
}

export function demoAgendaAt(now) {
  return [
    { id: 'demo-a1', title: 'Review sprint', start: now + 3_600_000, link: null },
    { id: 'demo-a2', title: '1:1 con Dorvin', start: now + 7_200_000, link: null },
  ];
}

/** A failure as one line of text, with the calendar's secret address cut out wherever it appears. */
export function refreshFailureLine(calendar, error) {
  const name = typeof calendar.name === 'string' ? calendar.name : String(calendar.name ?? '');
  const line = `Aggiornamento calendario «${name}» fallito: ${describeError(error)}`;
  return line.split(calendar.icalUrl).join('…');
}

function describeError(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message ? `${error.name}: ${error.message}` : error.name;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}
