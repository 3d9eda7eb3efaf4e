// The module both pages share: the settings model and its store file, the character table.
// Calendar feeds are read in the reader's worker (feed-reader/), which alone loads calendar/.
export { loadSettings, saveSettings, defaultSettings, characterIds, characterTable, isOn } from './settings-model.js';
