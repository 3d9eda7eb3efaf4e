import { loadSettings } from './settings-io.js';

document.documentElement.dataset.ready = 'true';
loadSettings();
