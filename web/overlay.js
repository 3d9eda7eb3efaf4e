// The overlay page's script: the reminder scheduler and its flights.

import { loadSettings, defaultSettings } from './settings-io.js';
import { invoke, events, opener } from './host.js';
import { charactersById } from './overlay/characters.js';
import { createOverlayPage } from './overlay/overlay-page.js';
import { createFeedReader } from './feed-reader.js';

export {
  refreshPeriod, tickPeriod, dueWindow, reportPeriod, eventHorizon, firedLimit,
} from './overlay/scheduler.js';
export { charactersById };

const stage = document.getElementById('stage');
const dim = document.getElementById('dim');

const page = createOverlayPage({
  loadSettings,
  readEvents: createFeedReader(),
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
