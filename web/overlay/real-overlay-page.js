// The overlay page with its real parts: the settings, the host and the characters, over the
// document's #stage and #dim.
import { loadSettings, parseEvents, defaultSettings } from '../settings-io.js';
import { invoke, events, opener } from '../host.js';
import { charactersById } from './characters.js';
import { createOverlayPage } from './overlay-page.js';

export function createRealOverlayPage(doc = document) {
  return createOverlayPage({
    loadSettings,
    parseEvents,
    defaultSettings,
    host: { invoke, events, opener },
    characters: charactersById,
    stage: doc.getElementById('stage'),
    dim: doc.getElementById('dim'),
  });
}
