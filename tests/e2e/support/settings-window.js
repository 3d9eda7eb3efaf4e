// What the suites know of the settings window: how to find it, what its page says, and a store
// to start it with.

// xdotool's patterns do not take the dash of the title "Orvandel — Impostazioni".
export const SETTINGS_NAME = '^Orvandel .+ Impostazioni$';

/** The line under the save button once a save has been written. */
export const SAVED = 'Salvato ✓ — promemoria operativi';

/** A store with one calendar, switched off: the settings window starts in the tray and nothing is downloaded. */
export const oneCalendar = {
  settings: {
    calendars: [{ id: 'c1', name: 'Lavoro', icalUrl: 'https://127.0.0.1:1/x.ics', character: 'ufo', enabled: false }],
  },
};

/** "gio 09:05": the weekday and the time the page shows for an instant, in `timeZone`. */
export function italianStart(ms, timeZone) {
  const parts = Object.fromEntries(new Intl.DateTimeFormat('it-IT', {
    timeZone, weekday: 'short', hour: '2-digit', minute: '2-digit', hourCycle: 'h23',
  }).formatToParts(new Date(ms)).map((p) => [p.type, p.value]));
  return `${parts.weekday} ${parts.hour}:${parts.minute}`;
}
