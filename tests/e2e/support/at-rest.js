// Waits until an element of a page has come to rest, judged by the page's own frames rather
// than by the wall clock: on a busy machine a page may draw no frame for a second, and an
// element that is still falling or dropping in then looks still to two samples taken apart.
//
//   await waitUntilAtRest(overlay, '#stage .abduct-card', { what: "the cat's card" });
//
// At rest: none of the element's animations that end (a drop-in) is still to run, and over
// several drawn frames its placement (its inline left, top and transform, which scenes move
// it by) and its layout box stayed the same. Endless animations (a gentle float) do not count.
import { waitFor } from '../harness.js';

const FRAMES = 4;

const probe = (selector, frames) => `(async () => {
  const element = document.querySelector(${JSON.stringify(selector)});
  if (!element) return false;
  const placement = () => JSON.stringify([element.isConnected, element.style.left, element.style.top,
    element.style.transform, element.offsetLeft, element.offsetTop, element.offsetWidth, element.offsetHeight]);
  const moving = () => element.getAnimations({ subtree: true }).some((a) => a.playState !== 'finished'
    && Number.isFinite(a.effect?.getComputedTiming().endTime));
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(true)));
  // A page that draws nothing at all for this long answers "not yet", and is asked again.
  const stalled = () => new Promise((resolve) => setTimeout(() => resolve(false), 3000));
  const first = placement();
  for (let i = 0; i < ${frames}; i += 1) {
    if (!(await Promise.race([frame(), stalled()]))) return false;
    if (placement() !== first || moving()) return false;
  }
  return element.isConnected;
})()`;

/** Resolves once the element `selector` of `page` is at rest; rejects after `timeout` ms. */
export function waitUntilAtRest(page, selector, { timeout = 30000, what = selector } = {}) {
  return waitFor(() => page.evaluate(probe(selector, FRAMES)), { timeout, interval: 50, what: `${what} at rest` });
}
