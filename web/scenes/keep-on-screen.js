// Keeps what a scene shows on the screen whatever the title: cards and resting walkers move
// up or left just enough to fit, and a crossing ends only once its whole group has gone.
//
//   fitBox({ left, top, width, height }, viewport)          -> { left, top } inside the margin
//   keepCardOnScreen(card.element, { centre, top }, viewport)  after the card is attached
//   crossingEnd(-780, groupWidth(convoy))                  -> -780, or further left
//   restInside(width - 330, walker.offsetWidth, width)      -> the rest x, or further left
//
// A position that already fits is returned unchanged, so short titles keep their places.

/** Room kept free at the screen's edges; more than the 14 px a floating card rises. */
export const SCREEN_MARGIN = 24;

/** How far past the left edge a group's box ends: room for its glow and one frame's step. */
export const OFF_SCREEN_SLACK = 40;

// Into [low, high]: a box too big for the range keeps its start at `low`.
const clampStart = (value, low, high) => Math.max(low, Math.min(value, high));
// Into [low, high]: a box too big for the range keeps its end at the range's end.
const clampEnd = (value, low, high) => Math.min(high, Math.max(value, low));

/**
 * The left and top of a box moved just enough to lie inside the viewport with the margin.
 * A box taller than the screen keeps its bottom, where the buttons are, on the screen.
 */
export function fitBox({ left, top, width, height }, viewport, margin = SCREEN_MARGIN) {
  return {
    left: clampStart(left, margin, viewport.width - margin - width),
    top: clampEnd(top, margin, viewport.height - margin - height),
  };
}

/** As fitBox, for a box placed by its horizontal centre and its top edge. */
export function fitCentredBox({ centre, top, width, height }, viewport, margin = SCREEN_MARGIN) {
  const fitted = fitBox({ left: centre - width / 2, top, width, height }, viewport, margin);
  return { centre: fitted.left + width / 2, top: fitted.top };
}

/**
 * Moves an attached card (placed by `left` as its centre and `top`) onto the screen. `at` is
 * where the scene put it, in px; the inline position is only rewritten when the card must move.
 * With `above`, the card also keeps clear of what stands below that y, where there is room.
 */
export function keepCardOnScreen(element, at, viewport, { above = viewport.height, margin = SCREEN_MARGIN } = {}) {
  // Layout sizes: the floating and dropping animations transform the card, not its box.
  const width = element.offsetWidth;
  const height = element.offsetHeight;
  const room = above - 2 * margin >= height ? { width: viewport.width, height: above } : viewport;
  const fitted = fitCentredBox({ ...at, width, height }, room, margin);
  if (fitted.centre !== at.centre) element.style.left = `${fitted.centre}px`;
  if (fitted.top !== at.top) element.style.top = `${fitted.top}px`;
  return fitted;
}

/** The end x of a crossing: `x1`, or further left by as much as the group is wider than x1 allows. */
export function crossingEnd(x1, width, slack = OFF_SCREEN_SLACK) {
  return Math.min(x1, -width - slack);
}

/** A resting walker's x: `x`, or further left (never past the margin) to keep it all inside. */
export function restInside(x, width, viewportWidth, margin = SCREEN_MARGIN) {
  return clampStart(x, margin, viewportWidth - margin - width);
}

/** The width of a moving group, its overflowing parts (a long banner) included. */
export function groupWidth(element) {
  return Math.max(element.getBoundingClientRect().width, element.scrollWidth);
}
