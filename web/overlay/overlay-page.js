// The overlay page's reminder side: keeps the settings in force, refreshes the calendars, picks
// the reminders that fall due and runs one flight at a time. Everything it talks to comes in
// through `createOverlayPage`, so tests drive it with a fake host, fake timers and fake scenes.

import {
  refreshPeriod, tickPeriod, dueWindow, reportPeriod, eventHorizon, minute,
  demoLeadMinutes, isOn, stageForLead, usableCalendars, mergeEventLists,
  dueReminders, remindersToShow, keptUntil, shownUntil, givesWayToFinalAlarm, agendaAfter, demoCharacterOf,
  demoStageFor, demoEvent, demoAgendaAt, refreshFailureLine,
} from './scheduler.js';
import { calendarKey, createCalendarLists } from './calendar-lists.js';
import { createCalendarRetries } from './calendar-retries.js';
import { ShownReminders } from './shown-reminders.js';
import { fallbackCharacterId, profileOf } from '../characters/roster.js';
import { createDrawnRects } from './drawn-rects.js';

const ignore = () => {};

/** Runs a host call that nobody waits for; neither a thrown error nor a rejection escapes. */
function fireAndForget(call) {
  try {
    Promise.resolve(call()).catch(ignore);
  } catch {
    // The bridge may be missing altogether; the call is simply lost.
  }
}

export function createOverlayPage({
  loadSettings,
  readEvents,                             // parseEvents, or a reader answering a promise of its result
  defaultSettings,
  host,                                   // { invoke, events, opener } of host.js
  characters,                             // charactersById
  stageElement,
  dim,
  root = globalThis.document,
  now = () => Date.now(),
  log = (...args) => console.error(...args),
}) {
  let currentSettings = structuredClone(defaultSettings);
  let upcomingEvents = [];
  // The calendar key of each listed call, of the calendar whose copy was kept.
  let calendarOfEvent = new Map();
  const firedReminders = new ShownReminders();
  // Reminders that fell due while a flight ran: key -> until when they are worth showing.
  const keptReminders = new Map();
  // The calendar key of each kept reminder, so that a calendar disabled meanwhile drops them.
  const keptCalendar = new Map();
  let flying = false;
  let currentFlight = null;
  let demoCount = 0;

  async function startOverlay() {
    try {
      currentSettings = await loadSettings();
      // A save during the first refresh (a slow feed can hold it for a minute) is kept for
      // when that refresh is over; heard only then, it would be lost until the next save.
      let running = false;
      let changedWhileStarting = false;
      await host.events.listen('settings-changed', () => {
        if (running) onSettingsChanged();
        else changedWhileStarting = true;
      });
      await refreshEvents();
      setInterval(() => { refreshEvents().catch(ignore); }, refreshPeriod);
      setInterval(checkReminders, tickPeriod);
      running = true;
      if (changedWhileStarting) onSettingsChanged();
      await host.events.listen('demo-flight', (message) => {
        runDemo(demoRequestCharacter(message?.payload));
      });
    } catch (error) {
      log('Avvio dei promemoria fallito', error);
    }
  }

  async function onSettingsChanged() {
    let settings;
    try {
      settings = await loadSettings();
    } catch (error) {
      log('Lettura delle impostazioni fallita', error);
      return;
    }
    currentSettings = settings;
    dropUnusedCalendars();
    await refreshEvents();
  }

  // A calendar removed, disabled or given another address stops at once, not when the refresh
  // that follows is over: its calls leave the list and its kept reminders are dropped.
  function dropUnusedCalendars() {
    const inUse = new Set(usableCalendars(currentSettings.calendars).map(calendarKey));
    upcomingEvents = upcomingEvents.filter((event) => inUse.has(calendarOfEvent.get(event.id)));
    for (const [key, calendar] of keptCalendar) {
      if (inUse.has(calendar)) continue;
      keptReminders.delete(key);
      keptCalendar.delete(key);
    }
  }

  // Each calendar keeps the list of its last good read, so a failed read contributes the calls it
  // already had; a failed calendar is retried sooner than the regular refresh.
  const calendarLists = createCalendarLists();
  const retries = createCalendarRetries(retryCalendar);
  let readsStarted = 0;

  async function readCalendar(calendar, at) {
    const read = ++readsStarted;
    try {
      const text = await host.invoke('fetch_ical', { url: calendar.icalUrl });
      const events = await readEvents(text, at - dueWindow, at + eventHorizon);
      calendarLists.take(calendar, events, read);
      return { ok: true, read };
    } catch (error) {
      log(refreshFailureLine(calendar, error));
      return { ok: false, read };
    }
  }

  // The list from the calendars in force now: refreshes overlap (a settings change during a slow
  // one), and an older answer must not bring back a calendar just disabled.
  function takeLists(at) {
    const calendars = usableCalendars(currentSettings.calendars);
    calendarLists.keepOnly(calendars);
    retries.keepOnly(calendars);
    const lists = calendars.map((calendar) => calendarLists.listOf(calendar, at - dueWindow, at + eventHorizon));
    calendarOfEvent = new Map();
    calendars.forEach((calendar, i) => {
      for (const event of lists[i]) if (!calendarOfEvent.has(event.id)) calendarOfEvent.set(event.id, calendarKey(calendar));
    });
    upcomingEvents = mergeEventLists(lists);
  }

  async function refreshEvents() {
    const calendars = usableCalendars(currentSettings.calendars);
    if (calendars.length === 0) {
      takeLists(now());
      return;
    }
    const at = now();
    // Every request goes out before any answer is awaited: each async body runs up to its
    // first await right here.
    const results = await Promise.all(calendars.map((calendar) => readCalendar(calendar, at)));
    calendars.forEach((calendar, i) => {
      const { ok, read } = results[i];
      if (ok) retries.succeeded(calendar);
      // A failure older than a good read of a later refresh needs no retry.
      else if (calendarLists.heldRead(calendar) < read) retries.failed(calendar);
    });
    takeLists(at);
  }

  async function retryCalendar(key) {
    const calendar = usableCalendars(currentSettings.calendars).find((c) => calendarKey(c) === key);
    if (!calendar) return true;
    const at = now();
    const { ok } = await readCalendar(calendar, at);
    if (ok) takeLists(at);
    return ok;
  }

  function stageFor(leadMinutes) {
    return stageForLead(leadMinutes, currentSettings.escalationEnabled);
  }

  function checkReminders() {
    const at = now();
    if (flying) {
      keepDueReminders(at);
      interruptForFinalAlarm(at);
      return;
    }
    firedReminders.forgetClosed(at);
    forgetStaleReminders(at);
    const [next] = remindersToShow(upcomingEvents, currentSettings.reminders, firedReminders, keptReminders, at);
    if (!next) return;
    markShown(next);
    runFlight(next.event.character, reminderFlightOptions(next));
    // The others due now wait for the end of this flight.
    keepDueReminders(at);
  }

  function keepDueReminders(at) {
    for (const { event, lead, key } of dueReminders(upcomingEvents, currentSettings.reminders, firedReminders, at)) {
      keptReminders.set(key, keptUntil(event, lead, stageFor(lead) === 'abduction'));
      keptCalendar.set(key, calendarOfEvent.get(event.id));
    }
  }

  function forgetStaleReminders(at) {
    for (const [key, until] of keptReminders) {
      if (at < until && !firedReminders.has(key)) continue;
      keptReminders.delete(key);
      keptCalendar.delete(key);
    }
  }

  function markShown({ event, lead, key, superseded }) {
    // The superseded ones have earlier due times, so none of them can show later than this one.
    const until = shownUntil(event, lead);
    for (const k of [key, ...superseded]) {
      firedReminders.add(k, until);
      keptReminders.delete(k);
      keptCalendar.delete(k);
    }
  }

  function reminderFlightOptions({ event, lead }) {
    return {
      event,
      stage: stageFor(lead),
      ...soundAndSpeed(),
      agenda: agendaAfter(upcomingEvents, event),
    };
  }

  // A final alarm of another call cuts short a crossing, the snail's walk, or a final card whose
  // own call has already started, through the scene's own end and the flight's clean-up, and
  // flies right after; a final card of a call yet to start stays.
  function interruptForFinalAlarm(at) {
    const flight = currentFlight;
    if (flight === null || flight.next !== null || flight.controller.signal.aborted) return;
    const cardShown = Boolean(dim?.classList.contains('on'));
    const callStart = flight.options?.event?.start;
    if (!givesWayToFinalAlarm(flight.characterId, flight.options?.stage, cardShown, callStart, at)) return;
    const flightEventId = flight.options?.event?.id;
    const alarm = remindersToShow(upcomingEvents, currentSettings.reminders, firedReminders, keptReminders, at)
      .find((show) => show.event.id !== flightEventId && stageFor(show.lead) === 'abduction');
    if (!alarm) return;
    markShown(alarm);
    flight.next = [alarm.event.character, reminderFlightOptions(alarm)];
    flight.controller.abort();
  }

  function soundAndSpeed() {
    return {
      soundEnabled: isOn(currentSettings.soundEnabled),
      speedFactor: currentSettings.speedFactor,
    };
  }

  function reportClickRects() {
    const rects = [...root.querySelectorAll('.clickable')].map((element) => {
      const box = element.getBoundingClientRect();
      return { x: box.left, y: box.top, w: box.width, h: box.height };
    });
    fireAndForget(() => host.invoke('set_click_rects', { rects }));
  }

  // Where the desktop cannot show the overlay see-through, the host shows only what the page
  // draws; the dim layer, which needs see-through, is then left out.
  function reportDrawnRects(measure) {
    fireAndForget(async () => {
      const answer = await host.invoke('set_drawn_rects', { rects: measure() });
      if (typeof answer?.translucent !== 'boolean') return;
      root.documentElement?.classList.toggle('no-see-through', !answer.translucent);
    });
  }

  const handlers = {
    onJoin(link) {
      fireAndForget(() => host.opener.openUrl(link));
    },
  };

  function characterIdFor(characterId) {
    return typeof characterId === 'string' && Object.hasOwn(characters, characterId) ? characterId : fallbackCharacterId;
  }

  async function runFlight(characterId, options) {
    if (flying) return;
    flying = true;
    const flight = {
      characterId: characterIdFor(characterId), options, controller: new AbortController(), next: null,
    };
    currentFlight = flight;
    // The scene ends through its own end when the flight is cut short for a final alarm.
    const flightHandlers = { ...handlers, signal: flight.controller.signal };
    let reportTimer = null;
    try {
      await host.invoke('set_flight_active', { active: true });
      if (!flight.controller.signal.aborted) {
        const measureDrawn = createDrawnRects(stageElement, root);
        reportTimer = setInterval(() => {
          reportClickRects();
          reportDrawnRects(measureDrawn);
        }, reportPeriod);
        await characters[flight.characterId].fly(stageElement, dim, options, flightHandlers);
      }
    } catch {
      // A failed start or scene ends the flight through the clean-up and is shown to nobody.
    }
    if (reportTimer !== null) clearInterval(reportTimer);
    try { await host.invoke('set_click_rects', { rects: [] }); } catch { /* cleared below anyway */ }
    try { await host.invoke('set_flight_active', { active: false }); } catch { /* nothing to undo */ }
    currentFlight = null;
    flying = false;
    if (flight.next !== null) runFlight(...flight.next);
  }

  async function runDemo(characterId) {
    demoCount += 1;
    const count = demoCount;
    const id = characterId ?? demoCharacter();
    const at = now();
    // A character with a demo lead of its own plays one scene at that lead, whatever the stage.
    const ownLead = typeof id === 'string' ? profileOf(id)?.demoLead ?? null : null;
    if (ownLead !== null) {
      await runFlight(id, { event: demoEvent(count, at + ownLead), stage: 'flyby', ...soundAndSpeed() });
      return;
    }
    const stageName = demoStageFor(count);
    await runFlight(id, {
      event: demoEvent(count, at + demoLeadMinutes[stageName] * minute),
      stage: stageName,
      ...soundAndSpeed(),
      agenda: demoAgenda(),
    });
  }

  function demoAgenda() {
    return demoAgendaAt(now());
  }

  function demoCharacter() {
    return demoCharacterOf(currentSettings.calendars);
  }

  return {
    startOverlay,
    refreshEvents,
    stageFor,
    checkReminders,
    reportClickRects,
    runFlight,
    runDemo,
    demoAgenda,
    demoCharacter,
    get currentSettings() { return currentSettings; },
    get upcomingEvents() { return upcomingEvents; },
    get firedReminders() { return firedReminders; },
    get flying() { return flying; },
    get demoCount() { return demoCount; },
  };
}

/** The character a "demo-flight" payload asks for, or undefined for none. */
export function demoRequestCharacter(payload) {
  if (payload === null || typeof payload !== 'object') return undefined;
  return payload.character ?? undefined;
}
