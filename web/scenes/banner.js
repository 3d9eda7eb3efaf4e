// The two text spans every crossing banner carries: the call's title and how soon it starts.
// The container decides the look (`.banner`, `.cat-card`, `.train-banner`, `.plane-banner`
// restyle the same two classes).
//
//   appendBannerText(bannerElement, event.title, event.start, clock.now())
//   appendBannerText(trainBanner, `🚉 ${event.title}`, event.start, clock.now())
//
// The time text is computed once, here; it is not updated while the banner travels.
//
//   capBannerTitle(convoy, width, -780)   once the group is attached, before its end is taken
import { makeElement } from './dom.js';
import { formatWhen } from './format.js';
import { OFF_SCREEN_SLACK, groupWidth } from './keep-on-screen.js';

export function appendBannerText(container, title, start, now) {
  container.appendChild(makeElement('span', 'banner-title', title));
  container.appendChild(makeElement('span', 'banner-when', formatWhen(start, now)));
  return container;
}

/** The least room a capped title keeps, whatever else the group holds. */
export const TITLE_ROOM_MIN = 160;

/**
 * Caps the title of an attached crossing group, so that a long title ends with "…" instead of
 * making the group wider than `usualEnd` lets it leave in the usual time, and never wider than
 * half the screen: the character, the title's start and the time text then cross together at
 * the usual speed. Returns the cap in px.
 */
export function capBannerTitle(group, viewportWidth, usualEnd) {
  const title = group.querySelector('.banner-title');
  if (!title) return null;
  const rest = groupWidth(group) - title.getBoundingClientRect().width;
  const room = -usualEnd - OFF_SCREEN_SLACK - rest;
  const cap = Math.max(TITLE_ROOM_MIN, Math.min(viewportWidth / 2, room));
  title.style.maxWidth = `${cap}px`;
  return cap;
}
