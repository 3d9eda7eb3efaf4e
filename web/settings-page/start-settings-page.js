// The settings page with its real parts: the settings module and the host.
import * as settingsIo from '../settings-io.js';
import * as host from '../host.js';
import { createSettingsPage } from './settings-page.js';
import { createFeedReader } from '../feed-reader.js';

/**
 * Starts the page over the current document: binds its buttons, then loads the settings into
 * the form. Resolves with the page once the start has run (a failed load included).
 */
export async function startSettingsPage(options = {}) {
  const page = createSettingsPage({ io: settingsIo, readEvents: createFeedReader(), host, ...options });
  page.bindPageControls();
  await page.initSettingsPage();
  return page;
}
