// Entry of the settings page (window "main"); module scripts run once the markup is parsed.
import { startSettingsPage } from './settings-page/start-settings-page.js';

startSettingsPage();
