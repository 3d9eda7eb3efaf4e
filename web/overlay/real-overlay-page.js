// The overlay page with its real parts: the settings, the host and the characters, over the
// document's #stage and #dim.
import { loadSettings, defaultSettings } from '../settings-io.js';
import { invoke, events, opener } from '../host.js';
import { charactersById } from './characters.js';
import { createOverlayPage } from './overlay-page.js';
import { createFeedReader } from '../feed-reader.js';

export function createRealOverlayPage(doc = document) {
  return createOverlayPage({
    loadSettings,
    readEvents: createFeedReader(),
    defaultSettings,
    host: { invoke, events, opener },
    characters: charactersById,
    stageElement: doc.getElementById('stage'),
    dim: doc.getElementById('dim'),
  });
}
