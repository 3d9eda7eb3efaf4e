// Entry of the overlay page: the reminder scheduler and its flights.
import { createRealOverlayPage } from './overlay/real-overlay-page.js';

const page = createRealOverlayPage();
document.documentElement.dataset.ready = 'true';
page.startOverlay();
