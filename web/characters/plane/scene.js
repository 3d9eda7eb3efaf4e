// The plane: a single-engine plane towing the call's banner across the upper screen, bobbing,
// tilting and leaving a contrail (flyby, or hover with a pause mid-path); and the boarding
// scene, where it flies in alone to the top centre and hovers while a boarding-pass card drops
// in on a screen dimmed in orange.
//
//   const plane = new PlaneCharacter();           // once per page; holds no flight state
//   await plane.fly(stageElement, dim, options, handlers);
//
// Contrail puffs remove themselves 1,500 ms after they were made, so a few may outlive the
// scene that left them. Tests pass { clock, sounds, viewport } to drive it with fakes.
import './scene.css';
import { appendBannerText, capBannerTitle } from '../../scenes/banner.js';
import { Character } from '../../scenes/character.js';
import { driveCrossing } from '../../scenes/crossing.js';
import { makeElement } from '../../scenes/dom.js';
import { createSceneCard, driveArrival, keepPlaced, revealCard } from '../../scenes/final-scene.js';
import { crossingEnd, groupWidth, keepCardOnScreen } from '../../scenes/keep-on-screen.js';
import { attachTransient, playScene, soundOn } from '../../scenes/scene.js';
import { playChime, playPlaneEngine } from '../../scenes/sounds.js';

export const PLANE_SPRITE = '/characters/plane-qvra.png';
const SPRITE_WIDTH = 170;
const CROSSING_BASE = 9500;
const HOVER_PAUSE = 2800;
const CROSSING_END = -960;
const ARRIVAL = 2200;
const CARD_TIMEOUT = 120_000;
export const CROSSING_PUFF_GAP = 260;
export const BOARDING_PUFF_EVERY = 420;
export const PUFF_LIFETIME = 1500;

export const PLANE_CARD_TEXTS = Object.freeze({
  theme: 'orange',
  label: '🎫 IMBARCO IMMEDIATO \u2014 GATE 2',
  linkedJoinText: '\u2708\uFE0F Sali a bordo',
  dismissText: 'Perdi il volo',
});

export class PlaneCharacter extends Character {
  constructor(deps) {
    super({ playPlaneEngine, playChime }, deps);
  }

  finalScene(stageElement, dim, options, handlers) {
    return this.boarding(stageElement, dim, options, handlers);
  }

  crossingScene(stageElement, options, handlers, hover) {
    return this.crossing(stageElement, options, handlers, hover);
  }

  /** The plane, and in a crossing the rope and the banner it tows; the time text is fixed here. */
  buildConvoy(options, withBanner) {
    const convoy = makeElement('div', 'plane-convoy clickable');
    const sprite = makeElement('img', 'plane-sprite');
    sprite.src = PLANE_SPRITE;
    sprite.alt = '';
    sprite.setAttribute('draggable', 'false');
    convoy.appendChild(sprite);
    if (withBanner) {
      const { event } = options;
      const banner = makeElement('div', 'plane-banner');
      appendBannerText(banner, event.title, event.start, this.clock.now());
      convoy.append(makeElement('div', 'plane-rope'), banner);
    }
    return convoy;
  }

  /** One contrail puff at (x, y); it goes away on its own, whether or not its scene still runs. */
  spawnPuff(stageElement, x, y) {
    const puff = makeElement('span', 'contrail');
    puff.style.left = `${x}px`;
    puff.style.top = `${y}px`;
    attachTransient(stageElement, puff, PUFF_LIFETIME, this.clock);
  }

  crossing(stageElement, options, handlers, hover) {
    return playScene(this.clock, (scene) => {
      scene.endOnAbort(handlers?.signal);
      const convoy = scene.add(stageElement, this.buildConvoy(options, true));
      if (soundOn(options)) this.sounds.playPlaneEngine();

      const { width, height } = this.viewport();
      const x0 = width + 80;
      capBannerTitle(convoy, width, CROSSING_END);
      const x1 = crossingEnd(CROSSING_END, groupWidth(convoy));
      const y0 = 0.14 * height;

      scene.onClick(convoy, () => scene.joinAndEnd(handlers, options.event));

      let lastPuff = 0;
      const rule = { base: CROSSING_BASE, pause: HOVER_PAUSE, speedFactor: options.speedFactor, hover };
      driveCrossing(scene, rule, ({ t, progress, paused }) => {
        convoy.classList.toggle('pulsing', paused);
        const swing = Math.sin(t / 480);
        const x = x0 + (x1 - x0) * progress;
        const y = y0 + swing * 14;
        convoy.style.transform = `translate(${x}px, ${y}px) rotate(${swing * 2.5}deg)`;
        if (t - lastPuff > CROSSING_PUFF_GAP) {
          this.spawnPuff(stageElement, x + 150, y + 46); // at the plane's tail
          lastPuff = t;
        }
      });
    });
  }

  boarding(stageElement, dim, options, handlers) {
    return playScene(this.clock, (scene) => {
      const { event } = options;
      // Clickable so the host keeps clicks on it from the windows below; it has no action.
      const convoy = scene.add(stageElement, this.buildConvoy(options, false));
      if (soundOn(options)) this.sounds.playPlaneEngine();

      const { width, height } = this.viewport();
      const x0 = width + 80;
      const xr = width / 2 - SPRITE_WIDTH / 2;
      const yr = 0.1 * height;

      const card = createSceneCard(scene, handlers, { event, ...PLANE_CARD_TEXTS }, this.clock);
      card.element.classList.add('card-drop');
      card.element.style.left = '50%';
      card.element.style.top = '32%';

      driveArrival(scene, ARRIVAL, {
        moving(eased) {
          convoy.style.transform = `translate(${x0 + (xr - x0) * eased}px, ${yr}px)`;
        },
        arrived: () => {
          revealCard(scene, { stageElement, dim, theme: PLANE_CARD_TEXTS.theme, card, timeout: CARD_TIMEOUT });
          keepPlaced(scene, this, (viewport) => {
            card.element.style.left = '50%';
            card.element.style.top = '32%';
            keepCardOnScreen(card.element, { centre: viewport.width * 0.5, top: viewport.height * 0.32 }, viewport);
          });
          if (soundOn(options)) this.sounds.playChime();
          scene.setInterval(() => this.spawnPuff(stageElement, xr + 160, yr + 46), BOARDING_PUFF_EVERY);
        },
        resting(t) {
          const swing = Math.sin(t / 420);
          convoy.style.transform = `translate(${xr}px, ${yr + swing * 7}px) rotate(${swing * 2}deg)`;
        },
      });
    });
  }
}

export default PlaneCharacter;
