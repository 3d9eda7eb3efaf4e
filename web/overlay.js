// The overlay page's script: the reminder scheduler and its flights.

import { loadSettings, defaultSettings } from './settings-io.js';
import { invoke, events, opener } from './host.js';
import { charactersById } from './overlay/characters.js';
import { createOverlayPage } from './overlay/overlay-page.js';
import { createWorkerReader } from './overlay/worker-reader.js';

export {
  refreshPeriod, tickPeriod, dueWindow, reportPeriod, eventHorizon, firedLimit,
} from './overlay/scheduler.js';
export { charactersById };

const stage = document.getElementById('stage');
const dim = document.getElementById('dim');

// Feeds are read off this page's thread, so a large one never stalls a flight.
const readEvents = createWorkerReader(
  () => new Worker(new URL('./overlay/reader-worker.js', import.meta.url), { type: 'module' }));

const page = createOverlayPage({
  loadSettings,
  readEvents,
  defaultSettings,
  host: { invoke, events, opener },
  characters: charactersById,
  stage,
  dim,
});

export const {
  startOverlay, refreshEvents, stageFor, checkReminders, reportClickRects,
  runFlight, runDemo, demoAgenda, demoCharacter,
} = page;

// Tests import this module to reach its parts; only the real page starts the scheduler.
if (stage && !import.meta.env.VITEST) {
  document.documentElement.dataset.ready = 'true';
  startOverlay();
}
