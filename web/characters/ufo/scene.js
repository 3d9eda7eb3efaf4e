// The UFO: a flying saucer towing the call's banner across the upper screen (flyby, or hover
// with a pause mid-path), and the final scene where it parks at the top centre, beams down
// and shows the alarm card on a dimmed screen. It is also the fallback character.
//
//   const ufo = new UfoCharacter();               // once per page; holds no flight state
//   await ufo.fly(stageElement, dim, options, handlers);
//
// Tests pass { clock, sounds, viewport } to drive it with fakes.
import './scene.css';
import { appendBannerText, capBannerTitle } from '../../scenes/banner.js';
import { Character } from '../../scenes/character.js';
import { driveCrossing } from '../../scenes/crossing.js';
import { makeElement } from '../../scenes/dom.js';
import { createSceneCard, driveArrival, keepPlaced, revealCard } from '../../scenes/final-scene.js';
import { crossingEnd, groupWidth, keepCardOnScreen } from '../../scenes/keep-on-screen.js';
import { playScene, soundOn } from '../../scenes/scene.js';
import { playAbductionHum, playUfoSweep } from '../../scenes/sounds.js';

const UFO = '🛸';
const CROSSING_BASE = 9000;
const HOVER_PAUSE = 2800;
const CROSSING_END = -780;
const ARRIVAL = 2000;
const CARD_TIMEOUT = 120000;
const UFO_BOX = 96;
const BEAM_HALF_WIDTH = 130;

export const UFO_CARD_TEXTS = Object.freeze({
  label: '⚠️ SEI RICHIESTO A BORDO',
  linkedJoinText: '🛸 Entra nel Meet',
  dismissText: 'Ignora',
});

export class UfoCharacter extends Character {
  constructor(deps) {
    super({ playUfoSweep, playAbductionHum }, deps);
  }

  finalScene(stageElement, dim, options, handlers) {
    return this.abduction(stageElement, dim, options, handlers);
  }

  crossingScene(stageElement, options, handlers, hover) {
    return this.crossing(stageElement, options, handlers, hover);
  }

  /** Saucer, rope and banner, side by side; the time text is fixed when built. */
  buildConvoy(options) {
    const { event } = options;
    const convoy = makeElement('div', 'convoy clickable');
    const banner = makeElement('div', 'banner');
    appendBannerText(banner, event.title, event.start, this.clock.now());
    convoy.append(makeElement('div', 'ufo', UFO), makeElement('div', 'rope'), banner);
    return convoy;
  }

  crossing(stageElement, options, handlers, hover) {
    return playScene(this.clock, (scene) => {
      scene.endOnAbort(handlers?.signal);
      const convoy = scene.add(stageElement, this.buildConvoy(options));
      if (soundOn(options)) this.sounds.playUfoSweep();

      const { width, height } = this.viewport();
      const x0 = width + 80;
      capBannerTitle(convoy, width, CROSSING_END);
      const x1 = crossingEnd(CROSSING_END, groupWidth(convoy));
      const y0 = height * 0.16;

      scene.onClick(convoy, () => scene.joinAndEnd(handlers, options.event));

      const rule = { base: CROSSING_BASE, pause: HOVER_PAUSE, speedFactor: options.speedFactor, hover };
      driveCrossing(scene, rule, ({ t, progress, paused }) => {
        convoy.classList.toggle('pulsing', paused);
        const x = x0 + (x1 - x0) * progress;
        const y = y0 + 16 * Math.sin(t / 420);
        convoy.style.transform = `translate(${x}px, ${y}px)`;
      });
    });
  }

  abduction(stageElement, dim, options, handlers) {
    return playScene(this.clock, (scene) => {
      const { event } = options;
      const ufo = scene.add(stageElement, makeElement('div', 'ufo ufo-abduct', UFO));
      const beam = scene.own(makeElement('div', 'beam'));
      // No theme: the UFO's card keeps the default green look and floats.
      const card = createSceneCard(scene, handlers, { event, ...UFO_CARD_TEXTS }, this.clock);

      if (soundOn(options)) this.sounds.playAbductionHum();

      const { width, height } = this.viewport();
      const x0 = width + 80;
      const xc = width / 2 - UFO_BOX / 2;
      const y0 = height * 0.12;

      driveArrival(scene, ARRIVAL, {
        moving(eased) {
          ufo.style.transform = `translate(${x0 + (xc - x0) * eased}px, ${y0}px)`;
        },
        arrived: () => {
          const beamHeight = height * 0.46;
          beam.style.height = `${beamHeight}px`;
          beam.style.left = `${xc + UFO_BOX / 2 - BEAM_HALF_WIDTH}px`;
          beam.style.top = `${y0 + UFO_BOX - 18}px`;
          const cardAt = { centre: xc + UFO_BOX / 2, top: y0 + UFO_BOX + beamHeight - 40 };
          const placeCard = (viewport) => {
            card.element.style.left = `${cardAt.centre}px`;
            card.element.style.top = `${cardAt.top}px`;
            keepCardOnScreen(card.element, cardAt, viewport);
          };
          stageElement.appendChild(beam);
          revealCard(scene, { stageElement, dim, card, timeout: CARD_TIMEOUT });
          keepPlaced(scene, this, placeCard);
        },
        resting(t) {
          ufo.style.transform = `translate(${xc}px, ${y0 + 8 * Math.sin(t / 380)}px)`;
        },
      });
    });
  }
}

export default UfoCharacter;
