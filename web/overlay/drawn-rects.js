// Where the overlay page draws during a flight, for a desktop that cannot show the overlay
// window see-through: there the host shows only these rectangles of the window. Each part of
// the scene (a direct child of the stage: a crossing group, a card, a beam, a puff of steam) is
// one box around itself and everything inside it; a clickable element outside the stage is one
// more. A part that moved since the last measure is stretched ahead along its motion, so that
// it stays inside until a later measure, even one that comes late.
//
//   const measure = createDrawnRects(stageElement);
//   host.invoke('set_drawn_rects', { rects: measure() });   // every report period

/** How many report periods of motion a moving part's box reaches ahead. */
export const MOTION_LEAD = 2;

function boxAround(element) {
  let left = Infinity; let top = Infinity; let right = -Infinity; let bottom = -Infinity;
  for (const el of [element, ...element.querySelectorAll('*')]) {
    const r = el.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0)) continue;
    left = Math.min(left, r.left); top = Math.min(top, r.top);
    right = Math.max(right, r.left + r.width); bottom = Math.max(bottom, r.top + r.height);
  }
  return left < right && top < bottom ? { left, top, right, bottom } : null;
}

function stretched(box, previous) {
  if (!previous) return box;
  const dx = (box.left - previous.left) * MOTION_LEAD;
  const dy = (box.top - previous.top) * MOTION_LEAD;
  return {
    left: Math.min(box.left, box.left + dx), top: Math.min(box.top, box.top + dy),
    right: Math.max(box.right, box.right + dx), bottom: Math.max(box.bottom, box.bottom + dy),
  };
}

export function createDrawnRects(stageElement, root = globalThis.document) {
  let previous = new Map();
  return function measure() {
    const seen = new Map();
    const rects = [];
    const parts = stageElement ? [...stageElement.children] : [];
    for (const element of root.querySelectorAll('.clickable')) {
      if (!stageElement?.contains(element)) parts.push(element);
    }
    for (const element of parts) {
      const box = boxAround(element);
      if (!box) continue;
      seen.set(element, box);
      const { left, top, right, bottom } = stretched(box, previous.get(element));
      rects.push({ x: left, y: top, w: right - left, h: bottom - top });
    }
    // Only the parts still there: the measure holds no element of an ended scene.
    previous = seen;
    return rects;
  };
}
