// The cat: it walks along the top edge behind a small card naming the call (flyby, or hover
// with a pause mid-path while the card wobbles), and in the final scene it sits near the top
// centre, pushes the call's card off the edge and the alarm card drops down the screen with
// gravity, bouncing, on a screen dimmed in rose. Until the user answers, it knocks down one
// more object every 12 s, four at most.
//
//   const cat = new CatCharacter();                // once per page; holds no flight state
//   await cat.fly(stageElement, dim, options, handlers);
//
// Tests pass { clock, sounds, viewport } to drive it with fakes.
import './scene.css';
import { appendBannerText, capBannerTitle } from '../../scenes/banner.js';
import { Character } from '../../scenes/character.js';
import { browserClock } from '../../scenes/clock.js';
import { driveCrossing } from '../../scenes/crossing.js';
import { makeElement } from '../../scenes/dom.js';
import { createSceneCard, driveArrival, revealCard } from '../../scenes/final-scene.js';
import { SCREEN_MARGIN, crossingEnd, fitBox, groupWidth } from '../../scenes/keep-on-screen.js';
import { playScene, soundOn } from '../../scenes/scene.js';
import { playMeow, playThud } from '../../scenes/sounds.js';

const CAT = '🐈';

const WALK_BASE = 9000;
const HOVER_PAUSE = 2600;
const WALK_END = -720;
const ARRIVAL = 2200;
const PUSHES = 3;
const PUSH_LENGTH = 450;
const CARD_TIMEOUT = 120000;
const JUNK_INTERVAL = 12000;

export const JUNK_ITEMS = Object.freeze(['📎', '☕', '🖊️', '📄']);
export const JUNK_LIMIT = 4;

export const FALL = Object.freeze({
  gravity: 2600,        // px/s²
  bounce: 0.45,         // share of the speed kept, upwards, at a bounce
  restSpeed: 180,       // px/s: a floor contact this slow ends the fall
  maxStep: 0.05,        // s: the longest integration step; a longer gap takes several
  maxGap: 10,           // s: a longer gap (a page that slept) advances the fall by this much
  spin: 220,            // degrees/s of a junk item at release
});

export const CAT_CARD_TEXTS = Object.freeze({
  label: '🐈 OPS… È CADUTA UNA CALL',
  linkedJoinText: '🐾 Entra nel Meet',
  dismissText: 'Ignora',
});

/**
 * Lets the element fall from (x, startY) to floorY, bouncing, one step per animation frame,
 * until it rests or leaves the document. Returns `moveTo(x, floorY)`, which gives the fall a
 * new x and floor, and puts an element already at rest there at once.
 */
export function dropWithPhysics(element, x, startY, floorY, withSound, spin, {
  clock = browserClock,
  thud = playThud,
} = {}) {
  let y = startY;
  let speed = 0;
  let angle = 0;
  let spinRate = spin ? FALL.spin : 0;
  let previous = clock.monotonic();
  let resting = false;
  const rest = () => { element.style.transform = `translate(${x}px, ${floorY}px) rotate(0deg)`; };

  let bounced = false;
  // One integration step of at most FALL.maxStep; true once the element rests.
  const advance = (dt) => {
    speed += FALL.gravity * dt;
    y += speed * dt;
    angle += spinRate * dt;
    if (y < floorY) return false;
    y = floorY;
    if (Math.abs(speed) <= FALL.restSpeed) return true;
    speed = -speed * FALL.bounce;
    spinRate = -spinRate * 0.5;
    bounced = true;
    return false;
  };

  const step = (frameTime) => {
    if (!element.isConnected) return;
    // A frame stamped before the start reading (possible in a frame callback) steps by 0. A
    // longer gap (a busy or software-drawn screen) is walked in steps of FALL.maxStep, so the fall
    // keeps to the clock: slowed down, a card would hang still mid-bounce and look at rest, then
    // drop under a pointer already aimed at its buttons.
    let left = Math.min(Math.max(0, (frameTime - previous) / 1000), FALL.maxGap);
    previous = frameTime;
    bounced = false;
    let rested = false;
    do {
      const dt = Math.min(left, FALL.maxStep);
      left -= dt;
      rested = advance(dt);
    } while (left > 0 && !rested);
    // At most one thud a frame, however many bounces a long gap held.
    if (bounced && withSound) thud();
    if (rested) {
      resting = true;
      rest();
      return;
    }
    element.style.transform = `translate(${x}px, ${y}px) rotate(${angle}deg)`;
    clock.requestFrame(step);
  };
  clock.requestFrame(step);
  return {
    moveTo(newX, newFloorY) {
      x = newX;
      floorY = newFloorY;
      if (resting) rest();
    },
  };
}

export class CatCharacter extends Character {
  constructor(deps) {
    super({ playMeow, playThud }, deps);
  }

  finalScene(stageElement, dim, options, handlers) {
    return this.knockdown(stageElement, dim, options, handlers);
  }

  crossingScene(stageElement, options, handlers, hover) {
    return this.walk(stageElement, options, handlers, hover);
  }

  dropWithPhysics(element, x, startY, floorY, withSound, spin) {
    return dropWithPhysics(element, x, startY, floorY, withSound, spin, {
      clock: this.clock,
      thud: () => this.sounds.playThud(),
    });
  }

  /** The call's card leading, the cat following on its right; the time text is fixed when built. */
  buildWalker(options) {
    const { event } = options;
    const walker = makeElement('div', 'cat-walk clickable');
    const card = makeElement('div', 'cat-card');
    appendBannerText(card, event.title, event.start, this.clock.now());
    walker.append(card, makeElement('div', 'cat', CAT));
    return walker;
  }

  walk(stageElement, options, handlers, hover) {
    return playScene(this.clock, (scene) => {
      scene.endOnAbort(handlers?.signal);
      const walker = scene.add(stageElement, this.buildWalker(options));
      const card = walker.querySelector('.cat-card');
      if (soundOn(options)) this.sounds.playMeow();

      const { width } = this.viewport();
      const x0 = width + 60;
      capBannerTitle(walker, width, WALK_END);
      const x1 = crossingEnd(WALK_END, groupWidth(walker));

      scene.onClick(walker, () => scene.joinAndEnd(handlers, options.event));

      const rule = { base: WALK_BASE, pause: HOVER_PAUSE, speedFactor: options.speedFactor, hover };
      driveCrossing(scene, rule, ({ t, progress, paused }) => {
        // The wobble turns about the card's bottom centre (its transform origin).
        card.style.transform = paused ? `rotate(${Math.sin(t / 110) * 9}deg)` : '';
        const x = x0 + (x1 - x0) * progress;
        const y = 10 + Math.abs(Math.sin(t / 180)) * 4;
        walker.style.transform = `translate(${x}px, ${y}px)`;
      });
    });
  }

  knockdown(stageElement, dim, options, handlers) {
    return playScene(this.clock, (scene) => {
      const { event } = options;
      const withSound = soundOn(options);
      const meow = () => { if (withSound) this.sounds.playMeow(); };

      const { width, height } = this.viewport();
      const cx = width / 2;
      const catFrom = width + 60;
      const catRest = cx + 30;
      const shelfX = cx - 210;
      const shelfY = 12;

      const cat = scene.add(stageElement, makeElement('div', 'cat cat-sitting clickable', CAT));
      const shelf = scene.own(makeElement('div', 'cat-card cat-card-shelf'));
      shelf.appendChild(makeElement('span', 'banner-title', event.title));
      shelf.style.transform = `translate(${shelfX}px, ${shelfY}px)`;
      // A long title ends with "…" before the screen's edge.
      shelf.style.maxWidth = `${width - SCREEN_MARGIN - shelfX}px`;

      const card = createSceneCard(scene, handlers, {
        event, theme: 'rose', noFloat: true, ...CAT_CARD_TEXTS,
      }, this.clock);

      scene.onClick(cat, () => scene.joinAndEnd(handlers, event));

      const placeCat = (x, y) => { cat.style.transform = `translate(${x}px, ${y}px)`; };
      const showShelf = () => { if (!shelf.isConnected) stageElement.appendChild(shelf); };

      const junk = [];
      const dropJunk = () => {
        if (junk.length >= JUNK_LIMIT) return;
        // Behind the card, which is painted over what comes before it: never over its buttons.
        const item = scene.own(makeElement('div', 'junk', JUNK_ITEMS[junk.length % JUNK_ITEMS.length]));
        stageElement.insertBefore(item, card.element.parentNode === stageElement ? card.element : null);
        junk.push(item);
        const x = cx - 120 + 70 * junk.length;
        this.dropWithPhysics(item, x, 20, this.viewport().height - 180, withSound, true);
        meow();
      };

      const fall = () => {
        shelf.remove();
        card.element.style.left = '0';
        card.element.style.top = '0';
        card.element.style.transform = `translate(${cx}px, 40px)`;
        revealCard(scene, { stageElement, dim, theme: 'rose', card, timeout: CARD_TIMEOUT });
        const box = card.element.getBoundingClientRect();
        // Centred on cx and resting on its floor, unless a tall card would then leave the screen.
        const restIn = (viewport) => fitBox(
          { left: cx - box.width / 2, top: height - 320, width: box.width, height: box.height }, viewport);
        const rest = restIn({ width, height });
        const drop = this.dropWithPhysics(card.element, rest.left, 40, rest.top, withSound, false);
        scene.onEnd(this.viewportChanges(() => scene.run(() => {
          const moved = restIn(this.viewport());
          drop.moveTo(moved.left, moved.top);
        })));
        scene.setInterval(dropJunk, JUNK_INTERVAL);
      };

      let pushes = 0;
      let fallen = false;
      driveArrival(scene, ARRIVAL, {
        moving(eased, t) {
          placeCat(catFrom + (catRest - catFrom) * eased, 10 + Math.abs(Math.sin(t / 180)) * 4);
          if (eased > 0.4) showShelf();
        },
        resting(t) {
          if (!fallen) {
            const k = Math.floor((t - ARRIVAL) / PUSH_LENGTH);
            if (k > pushes) {
              pushes = k;
              meow();
            }
            if (pushes < PUSHES) {
              // A page that skipped the arrival frames still shows the card being pushed.
              showShelf();
              const phase = ((t - ARRIVAL) % PUSH_LENGTH) / PUSH_LENGTH;
              placeCat(catRest - Math.sin(phase * Math.PI) * 16, 10);
              shelf.style.transform = `translate(${shelfX}px, ${shelfY}px) rotate(${4 * pushes}deg)`;
              return;
            }
            fallen = true;
            fall();
          }
          placeCat(catRest, 10 + Math.sin(t / 600) * 2);
        },
      });
    });
  }
}

export default CatCharacter;
