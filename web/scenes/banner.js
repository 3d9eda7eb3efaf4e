// The two text spans every crossing banner carries: the call's title and how soon it starts.
// The container decides the look (`.banner`, `.cat-card`, `.train-banner`, `.plane-banner`
// restyle the same two classes).
//
//   appendBannerText(bannerElement, event.title, event.start, clock.now())
//   appendBannerText(trainBanner, `🚉 ${event.title}`, event.start, clock.now())
//
// The time text is computed once, here; it is not updated while the banner travels.
import { makeElement } from './dom.js';
import { formatWhen } from './format.js';

export function appendBannerText(container, title, start, now) {
  container.appendChild(makeElement('span', 'banner-title', title));
  container.appendChild(makeElement('span', 'banner-when', formatWhen(start, now)));
  return container;
}
