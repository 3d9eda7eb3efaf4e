import { describe, it, expect, beforeEach } from 'vitest';
import { createDrawnRects, MOTION_LEAD } from './drawn-rects.js';

let stage;

// An element whose box is { left, top, width, height }; change it with el.box = {...}.
function part(className, box, parent = stage) {
  const el = document.createElement('div');
  el.className = className;
  el.box = box;
  el.getBoundingClientRect = () => {
    const { left, top, width, height } = el.box;
    return { left, top, width, height, x: left, y: top, right: left + width, bottom: top + height };
  };
  parent.appendChild(el);
  return el;
}

beforeEach(() => {
  document.body.innerHTML = '<div id="dim"></div><div id="stage"></div>';
  stage = document.getElementById('stage');
});

describe('createDrawnRects', () => {
  it('gives one box per part of the stage, around the part and everything inside it', () => {
    // A crossing group whose banner reaches past the group's own box, and a puff of steam.
    const group = part('convoy clickable', { left: 100, top: 50, width: 72, height: 72 });
    part('ufo', { left: 100, top: 50, width: 72, height: 72 }, group);
    part('banner', { left: 218, top: 60, width: 400, height: 54 }, group);
    part('steam', { left: 900, top: 300, width: 30, height: 30 });
    const measure = createDrawnRects(stage, document);

    expect(measure()).toEqual([
      { x: 100, y: 50, w: 518, h: 72 },
      { x: 900, y: 300, w: 30, h: 30 },
    ]);
  });

  it('leaves out what has no area: a hidden part, an empty one', () => {
    const group = part('convoy', { left: 0, top: 0, width: 0, height: 0 });
    part('rope', { left: 10, top: 20, width: 46, height: 0 }, group);
    part('rails', { left: 0, top: 600, width: 1280, height: 24 });
    expect(createDrawnRects(stage, document)()).toEqual([{ x: 0, y: 600, w: 1280, h: 24 }]);
  });

  it('adds a clickable element that lies outside the stage', () => {
    part('inside clickable', { left: 10, top: 10, width: 20, height: 20 });
    part('outside clickable', { left: 500, top: 400, width: 60, height: 40 }, document.body);
    expect(createDrawnRects(stage, document)()).toEqual([
      { x: 10, y: 10, w: 20, h: 20 }, { x: 500, y: 400, w: 60, h: 40 },
    ]);
  });

  it('stretches a moving part ahead along its motion since the last measure', () => {
    const group = part('convoy', { left: 1000, top: 100, width: 500, height: 80 });
    const card = part('abduct-card', { left: 400, top: 300, width: 400, height: 250 });
    const measure = createDrawnRects(stage, document);
    measure();

    // 30 px to the left and 4 up in one period; a falling card 50 px down.
    group.box = { left: 970, top: 96, width: 500, height: 80 };
    card.box = { left: 400, top: 350, width: 400, height: 250 };
    expect(measure()).toEqual([
      { x: 970 - 30 * MOTION_LEAD, y: 96 - 4 * MOTION_LEAD, w: 500 + 30 * MOTION_LEAD, h: 80 + 4 * MOTION_LEAD },
      { x: 400, y: 350, w: 400, h: 250 + 50 * MOTION_LEAD },
    ]);

    // Standing still again: their own boxes only.
    expect(measure()).toEqual([{ x: 970, y: 96, w: 500, h: 80 }, { x: 400, y: 350, w: 400, h: 250 }]);
  });

  it('takes a part that comes back as new: no stretch from where an earlier one was', () => {
    const puff = part('steam', { left: 100, top: 100, width: 30, height: 30 });
    const measure = createDrawnRects(stage, document);
    measure();
    puff.remove();
    expect(measure()).toEqual([]);
    puff.box = { left: 700, top: 100, width: 30, height: 30 };
    stage.appendChild(puff);
    expect(measure()).toEqual([{ x: 700, y: 100, w: 30, h: 30 }]);
  });

  it('gives nothing for an empty stage or none at all', () => {
    expect(createDrawnRects(stage, document)()).toEqual([]);
    expect(createDrawnRects(null, document)()).toEqual([]);
  });
});
