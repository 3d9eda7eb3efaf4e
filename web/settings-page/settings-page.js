// The settings page: the list of calendars being edited, the form around it, verification,
// test flights and the save. The page reads the store once, at its start, and writes it only
// on a save; from then on the list on the page is the truth.

import { isOn } from '../setting-values.js';
import { addressKindWarning } from './address-warning.js';
import { buildCalendarRow as buildRow } from './calendar-row.js';
import {
  VERIFY_WINDOW_MS, MISSING_ADDRESS, VERIFY_RUNNING, NOT_A_FEED,
  looksLikeCalendarFeed, describeUpcomingEvents, failureText,
} from './verify-report.js';

export const LEAD_TIMES = [30, 10, 5, 1];
export const SAVE_CONFIRMATION = 'Salvato ✓ — promemoria operativi';
export const SAVE_CONFIRMATION_MS = 3000;
export const SAVE_FAILED = '⚠️ Salvataggio non riuscito: le modifiche non sono state scritte su disco.';
const DEFAULT_NAME = 'Calendario';
const DEFAULT_SPEED_OPTION = '1';

const trimmedText = (value) => (value === undefined || value === null ? '' : String(value)).trim();
const copyCalendar = (calendar) =>
  (calendar && typeof calendar === 'object' && !Array.isArray(calendar) ? { ...calendar } : {});

/**
 * Creates the page over the document's markup.
 *   io:   loadSettings, saveSettings, defaultSettings, characterIds, characterTable
 *   readEvents: how a verify reads the feed: the feed reader, answering a promise (or a value)
 *   host: invoke, events, autostart, currentWindow, pageRecovered (the page's door to the host)
 *   now, setTimeout, logger: the clock, the timer and the console, replaceable in tests
 */
export function createSettingsPage({
  io,
  readEvents,
  host,
  doc = globalThis.document,
  now = () => Date.now(),
  setTimeout = (fn, ms) => globalThis.setTimeout(fn, ms),
  logger = globalThis.console,
}) {
  const byId = (id) => doc.getElementById(id);
  const ui = {
    add: byId('add-calendar'),
    list: byId('calendar-list'),
    empty: byId('no-calendars'),
    escalation: byId('escalation'),
    sound: byId('sound'),
    autostart: byId('autostart'),
    speed: byId('speed'),
    testFlight: byId('test-flight'),
    save: byId('save'),
    saveResult: byId('save-result'),
    reminder: Object.fromEntries(LEAD_TIMES.map((n) => [n, byId(`reminder-${n}`)])),
  };

  const page = {
    editedCalendars: [],
    idCounter: 0,
  };

  function newCalendarId() {
    page.idCounter += 1;
    return `cal-${now()}-${page.idCounter}`;
  }

  function renderCalendars() {
    ui.list.replaceChildren();
    ui.empty.hidden = page.editedCalendars.length > 0;
    for (const calendar of page.editedCalendars) ui.list.append(buildCalendarRow(calendar));
  }

  function buildCalendarRow(calendar) {
    return buildRow(calendar, {
      doc,
      characterIds: io.characterIds,
      characterTable: io.characterTable,
      onRemove: removeCalendar,
      onVerify: verifyCalendar,
      onTest: (cal) => emitEvent('demo-flight', { character: cal.character }),
    });
  }

  function addCalendar() {
    const ids = io.characterIds;
    page.editedCalendars.push({
      id: newCalendarId(),
      name: '',
      icalUrl: '',
      character: ids[page.editedCalendars.length % ids.length],
      enabled: true,
    });
    renderCalendars();
  }

  function removeCalendar(calendar) {
    page.editedCalendars = page.editedCalendars.filter((c) => c.id !== calendar.id);
    renderCalendars();
  }

  async function emitEvent(name, payload) {
    try {
      await (payload === undefined ? host.events.emit(name) : host.events.emit(name, payload));
    } catch (err) {
      logger.error(`Invio di "${name}" fallito`, err);
    }
  }

  async function verifyCalendar(calendar, button, resultLine) {
    const address = trimmedText(calendar.icalUrl);
    if (!address) {
      resultLine.textContent = MISSING_ADDRESS;
      return;
    }
    const warning = addressKindWarning(address);
    if (warning) {
      resultLine.textContent = warning;
      return;
    }
    button.disabled = true;
    resultLine.textContent = VERIFY_RUNNING;
    try {
      const text = await host.invoke('fetch_ical', { url: address });
      if (!looksLikeCalendarFeed(text)) {
        resultLine.textContent = NOT_A_FEED;
      } else {
        const from = now();
        resultLine.textContent = describeUpcomingEvents(await readEvents(text, from, from + VERIFY_WINDOW_MS));
      }
    } catch (err) {
      resultLine.textContent = `Errore: ${failureText(err)}`;
    } finally {
      button.disabled = false;
    }
  }

  function selectedReminders() {
    return LEAD_TIMES.filter((n) => ui.reminder[n].checked);
  }

  function collectSettings() {
    const reminders = selectedReminders();
    const speed = Number(ui.speed.value);
    return {
      calendars: page.editedCalendars.map((calendar) => ({
        ...calendar,
        name: trimmedText(calendar.name) || DEFAULT_NAME,
        icalUrl: trimmedText(calendar.icalUrl),
      })),
      reminders: reminders.length ? reminders : [...io.defaultSettings.reminders],
      soundEnabled: ui.sound.checked,
      escalationEnabled: ui.escalation.checked,
      speedFactor: Number.isNaN(speed) || speed === 0 ? 1 : speed,
    };
  }

  function fillForm(settings) {
    const reminders = Array.isArray(settings.reminders) ? settings.reminders : [];
    for (const n of LEAD_TIMES) ui.reminder[n].checked = reminders.includes(n);
    ui.sound.checked = isOn(settings.soundEnabled);
    ui.escalation.checked = isOn(settings.escalationEnabled);
    const wanted = String(settings.speedFactor);
    const known = [...ui.speed.options].some((option) => option.value === wanted);
    ui.speed.value = known ? wanted : DEFAULT_SPEED_OPTION;
  }

  /** Ticks the box exactly when the program is registered to start at logon. */
  async function showStartAtLogon() {
    try {
      ui.autostart.checked = (await host.autostart.isEnabled()) === true;
    } catch (err) {
      ui.autostart.checked = false;
      logger.error('Lettura autostart fallita', err);
    }
  }

  async function initSettingsPage() {
    let settings;
    try {
      settings = await io.loadSettings();
    } catch (err) {
      logger.error('Caricamento delle impostazioni fallito', err);
      return;
    }
    const calendars = Array.isArray(settings.calendars) ? settings.calendars : [];
    page.editedCalendars = calendars.map(copyCalendar);
    renderCalendars();
    fillForm(settings);

    await showStartAtLogon();

    // First start (or an empty list saved): nothing would ever remind the user, so show up.
    // A page back after its renderer ended leaves the window as the user had it.
    if (calendars.length === 0 && !host.pageRecovered()) {
      try {
        await host.currentWindow.show();
        await host.currentWindow.setFocus();
      } catch (err) {
        logger.error('Apertura della finestra fallita', err);
      }
    }
  }

  // A press while a save runs is remembered, and one more save of the form as it then stands
  // follows (any number of presses make one). So the button never refuses a press: it shows
  // that a save is under way, and only the save that wrote the form's latest state confirms.
  let saving = null;
  let saveAgain = false;

  function handleSave() {
    if (saving) {
      saveAgain = true;
      return saving;
    }
    saving = (async () => {
      ui.save.setAttribute('aria-busy', 'true');
      try {
        do {
          saveAgain = false;
          await saveOnce();
        } while (saveAgain);
      } finally {
        saving = null;
        ui.save.removeAttribute('aria-busy');
      }
    })();
    return saving;
  }

  async function saveOnce() {
    // The form as it is at the press; everything after this waits on the host.
    const settings = collectSettings();
    const startAtLogon = ui.autostart.checked;
    // Whatever the line said no longer holds once this save is under way.
    ui.saveResult.textContent = '';
    try {
      await io.saveSettings(settings);
    } catch (err) {
      logger.error('Salvataggio fallito', err);
      ui.saveResult.textContent = SAVE_FAILED;
      return;
    }
    try {
      await (startAtLogon ? host.autostart.enable() : host.autostart.disable());
    } catch (err) {
      logger.error('Configurazione autostart fallita', err);
      // The box shows what the system has, not what was asked for.
      await showStartAtLogon();
    }
    try {
      await host.events.emit('settings-changed');
    } catch (err) {
      logger.error('Invio di "settings-changed" fallito', err);
      return;
    }
    // A press meanwhile means the store no longer holds the form as last saved.
    if (saveAgain) return;
    // Each save clears its own confirmation; a later save does not extend an earlier one.
    ui.saveResult.textContent = SAVE_CONFIRMATION;
    setTimeout(() => {
      // Only the confirmation goes away on its own; a later failure stays in view.
      if (ui.saveResult.textContent === SAVE_CONFIRMATION) ui.saveResult.textContent = '';
    }, SAVE_CONFIRMATION_MS);
  }

  /** Binds the page's own buttons; done before the first load so they work even if it fails. */
  function bindPageControls() {
    ui.add.addEventListener('click', addCalendar);
    ui.save.addEventListener('click', () => { handleSave(); });
    ui.testFlight.addEventListener('click', () => { emitEvent('demo-flight'); });
  }

  return Object.assign(page, {
    newCalendarId,
    addressKindWarning,
    renderCalendars,
    buildCalendarRow,
    verifyCalendar,
    selectedReminders,
    collectSettings,
    initSettingsPage,
    handleSave,
    bindPageControls,
  });
}
