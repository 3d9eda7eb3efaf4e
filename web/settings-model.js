// Placeholder until the settings model lands.
export const defaultSettings = Object.freeze({
  calendars: [], reminders: [10, 5, 1], soundEnabled: true, escalationEnabled: true, speedFactor: 1,
});
export const characterIds = ['ufo', 'train', 'cat', 'snail', 'plane'];
export const characterTable = {};
export async function loadSettings() { return structuredClone(defaultSettings); }
export async function saveSettings() {}
