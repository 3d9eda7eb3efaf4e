// The user's settings: their defaults, the repair of a stored object, the load from and save
// to the shared store file (with the one-time move from the old flat layout), and the
// characters the settings page offers.
import { store } from './host.js';
import { isBlank, isOn } from './setting-values.js';
import { characterProfiles, fallbackCharacterId } from './characters/roster.js';

const SETTINGS_FILE = 'settings.json';
const SETTINGS_KEY = 'settings';
const DEFAULT_REMINDERS = [10, 5, 1];

function deepFreeze(value) {
  if (value && typeof value === 'object') {
    for (const inner of Object.values(value)) deepFreeze(inner);
    Object.freeze(value);
  }
  return value;
}

/** Frozen all the way down: callers that want to change it work on a copy. */
export const defaultSettings = deepFreeze({
  calendars: [],
  reminders: [...DEFAULT_REMINDERS],
  soundEnabled: true,
  escalationEnabled: true,
  speedFactor: 1,
});

export const characterIds = deepFreeze(characterProfiles.map((profile) => profile.id));

export const characterTable = deepFreeze(Object.fromEntries(
  characterProfiles.map(({ id, emoji, label, hint }) => [id, { emoji, label, hint }]),
));

export { isOn };

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** Repairs whatever was stored into a fresh Settings object; unknown keys ride along. */
function normalizeSettings(value) {
  // Built from entries so that any stored key name, "__proto__" included, stays a plain key.
  const merged = new Map(Object.entries(JSON.parse(JSON.stringify(defaultSettings))));
  // Only an object adds to the defaults; the blank values and hand-edited oddities
  // (texts, numbers, true, arrays) leave the defaults as they are.
  if (isPlainObject(value)) {
    for (const [key, inner] of Object.entries(value)) merged.set(key, inner);
  }
  const settings = Object.fromEntries(merged);

  if (!Array.isArray(settings.calendars)) settings.calendars = [];
  if (!Array.isArray(settings.reminders) || settings.reminders.length === 0) {
    settings.reminders = [...DEFAULT_REMINDERS];
  }
  const speed = settings.speedFactor;
  if (!(typeof speed === 'number' && Number.isFinite(speed) && speed > 0)) settings.speedFactor = 1;
  // soundEnabled / escalationEnabled keep whatever type they have: readers use isOn().
  if (settings.soundEnabled === undefined) settings.soundEnabled = true;
  if (settings.escalationEnabled === undefined) settings.escalationEnabled = true;
  return settings;
}

/** Builds Settings from the old layout, where the settings were top-level keys of the file. */
async function migrateFlatLayout(settingsStore, legacyUrl) {
  const calendars = [];
  if (!isBlank(legacyUrl)) {
    const character = await settingsStore.get('character');
    calendars.push({
      id: 'cal-1',
      name: 'Principale',
      icalUrl: legacyUrl,
      character: character === undefined || character === null ? fallbackCharacterId : character,
      enabled: true,
    });
  }
  const reminders = await settingsStore.get('reminders');
  const soundEnabled = await settingsStore.get('soundEnabled');
  const escalationEnabled = await settingsStore.get('escalationEnabled');
  const migrated = normalizeSettings({
    calendars,
    reminders,
    soundEnabled: soundEnabled === undefined || soundEnabled === null ? true : soundEnabled,
    escalationEnabled:
      escalationEnabled === undefined || escalationEnabled === null ? true : escalationEnabled,
  });
  // The legacy keys stay in the file: an older copy of the program may still read them.
  await settingsStore.set(SETTINGS_KEY, migrated);
  await settingsStore.save();
  return migrated;
}

/** Reads the settings from the shared store; fails only with the store's own error. */
export async function loadSettings() {
  const settingsStore = await store.load(SETTINGS_FILE);
  const stored = await settingsStore.get(SETTINGS_KEY);
  if (!isBlank(stored)) return normalizeSettings(stored);

  const legacyUrl = await settingsStore.get('icalUrl');
  if (legacyUrl === undefined) return normalizeSettings(stored);

  return normalizeSettings(await migrateFlatLayout(settingsStore, legacyUrl));
}

/** Stores the given object as it is and writes the file. */
export async function saveSettings(settings) {
  const settingsStore = await store.load(SETTINGS_FILE);
  await settingsStore.set(SETTINGS_KEY, settings);
  await settingsStore.save();
}
