// The module both pages share: the settings model and its store file, the character table,
// and the reading of iCalendar feeds into upcoming calls.
export { loadSettings, saveSettings, defaultSettings, characterIds, characterTable, isOn } from './settings-model.js';
export { parseEvents } from './calendar/read-feed.js';
