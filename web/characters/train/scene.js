// The train: a locomotive pulling the next calls as wagons along the bottom of the screen
// (flyby, or hover with a pause mid-path), and the final scene where it pulls into a station
// at the centre while the screen dims in amber and the departure card floats above it.
//
//   const train = new TrainCharacter();            // once per page; holds no flight state
//   await train.fly(stageElement, dim, options, handlers);
//
// Tests pass { clock, sounds, viewport } to drive it with fakes.
import './scene.css';
import { appendBannerText, capBannerTitle } from '../../scenes/banner.js';
import { Character } from '../../scenes/character.js';
import { browserClock } from '../../scenes/clock.js';
import { driveCrossing } from '../../scenes/crossing.js';
import { makeElement } from '../../scenes/dom.js';
import { createSceneCard, driveArrival, keepPlaced, revealCard } from '../../scenes/final-scene.js';
import {
  SCREEN_MARGIN, crossingEnd, groupWidth, keepCardOnScreen, restInside,
} from '../../scenes/keep-on-screen.js';
import { attachTransient, playScene, soundOn } from '../../scenes/scene.js';
import { playChime, playTrainHorn } from '../../scenes/sounds.js';

const STATION_SIGN = '🚉';
const LOCOMOTIVE = '🚂';
const WAGON = '🚃';
const STEAM = '💨';

const CROSSING_BASE = 10000;
const HOVER_PAUSE = 3000;
const ARRIVAL = 2200;
const CARD_TIMEOUT = 120000;
const STEAM_PERIOD = 700;
const STEAM_LIFE = 1700;
const BASE_WIDTH = 640;
const WAGON_WIDTH = 150;
const TITLE_LIMIT = 14;
const RAILS_BELOW_TRAIN = 118;
const ABOVE_BOTTOM = 190;

export const WAGON_LIMIT = 3;

export const TRAIN_CARD_TEXTS = Object.freeze({
  label: '🚉 IN PARTENZA — BINARIO 2',
  linkedJoinText: '🚂 Sali a bordo',
  dismissText: 'Perdi il treno',
});

/** At most n UTF-16 units; a longer text keeps n - 1 of them and ends with "…". */
export function truncateText(text, n) {
  const value = String(text ?? '');
  if (value.length <= n) return value;
  let head = value.slice(0, n - 1);
  // Never leave half of a surrogate pair: it would draw as a broken glyph.
  const last = head.charCodeAt(head.length - 1);
  if (last >= 0xd800 && last <= 0xdbff) head = head.slice(0, -1);
  return `${head}…`;
}

/** "09:05 Title…": the start on the local 24-hour clock, then the title cut to 14 units. */
export function wagonLabel(event) {
  const start = new Date(event.start);
  const hours = String(start.getHours()).padStart(2, '0');
  const minutes = String(start.getMinutes()).padStart(2, '0');
  return `${hours}:${minutes} ${truncateText(event.title, TITLE_LIMIT)}`;
}

/** The agenda events that ride as wagons, in the agenda's order. */
export function wagonEvents(options) {
  const agenda = options && Array.isArray(options.agenda) ? options.agenda : [];
  return agenda.slice(0, WAGON_LIMIT);
}

/** Nominal width of the train, for the crossing's end and the station's centring. */
export function trainWidth(options) {
  return BASE_WIDTH + WAGON_WIDTH * wagonEvents(options).length;
}

/** The rails strip under a train whose top is at y; it fades in from the next frame on. */
export function buildRails(stageElement, y, clock = browserClock) {
  const rails = makeElement('div', 'rails');
  rails.style.top = `${y + RAILS_BELOW_TRAIN}px`;
  stageElement.appendChild(rails);
  // A class added in the same frame as the element would skip the transition.
  clock.requestFrame(() => rails.classList.add('visible'));
  return rails;
}

/** One puff of steam at (x, y); it rises, fades and removes itself. */
export function spawnSteam(stageElement, x, y, clock = browserClock) {
  const puff = makeElement('span', 'steam', STEAM);
  puff.style.left = `${x}px`;
  puff.style.top = `${y}px`;
  attachTransient(stageElement, puff, STEAM_LIFE, clock);
}

export class TrainCharacter extends Character {
  constructor(deps) {
    super({ playTrainHorn, playChime }, deps);
  }

  finalScene(stageElement, dim, options, handlers) {
    return this.station(stageElement, dim, options, handlers);
  }

  crossingScene(stageElement, options, handlers, hover) {
    return this.crossing(stageElement, options, handlers, hover);
  }

  /** Banner above a row of locomotive and wagons; the time text is fixed when built. */
  buildTrain(options) {
    const { event } = options;
    const train = makeElement('div', 'train-convoy clickable');
    const banner = makeElement('div', 'train-banner');
    appendBannerText(banner, `${STATION_SIGN} ${event.title}`, event.start, this.clock.now());
    const row = makeElement('div', 'train-row');
    row.appendChild(makeElement('div', 'loco', LOCOMOTIVE));
    for (const wagonEvent of wagonEvents(options)) {
      const wagon = makeElement('div', 'wagon');
      wagon.append(
        makeElement('span', 'wagon-label', wagonLabel(wagonEvent)),
        makeElement('span', 'wagon-emoji', WAGON),
      );
      row.appendChild(wagon);
    }
    train.append(banner, row);
    return train;
  }

  crossing(stageElement, options, handlers, hover) {
    return playScene(this.clock, (scene) => {
      scene.endOnAbort(handlers?.signal);
      const train = scene.add(stageElement, this.buildTrain(options));
      if (soundOn(options)) this.sounds.playTrainHorn();

      const { width, height } = this.viewport();
      const x0 = width + 80;
      const usualEnd = -trainWidth(options) - 160;
      capBannerTitle(train, width, usualEnd);
      const x1 = crossingEnd(usualEnd, groupWidth(train));
      const y0 = height - ABOVE_BOTTOM;
      scene.own(buildRails(stageElement, y0, this.clock));

      scene.onClick(train, () => scene.joinAndEnd(handlers, options.event));

      let lastPuff = 0;
      const rule = { base: CROSSING_BASE, pause: HOVER_PAUSE, speedFactor: options.speedFactor, hover };
      driveCrossing(scene, rule, ({ t, progress, paused }) => {
        train.classList.toggle('pulsing', paused);
        const x = x0 + (x1 - x0) * progress;
        const y = y0 + 2 * Math.sin(t / 90);
        train.style.transform = `translate(${x}px, ${y}px)`;
        if (t - lastPuff > STEAM_PERIOD) {
          spawnSteam(stageElement, x + 20, y - 10, this.clock);
          lastPuff = t;
        }
      });
    });
  }

  station(stageElement, dim, options, handlers) {
    return playScene(this.clock, (scene) => {
      const { event } = options;
      // Clickable like every moving group, but in the station a click on it does nothing.
      const train = scene.add(stageElement, this.buildTrain(options));
      if (soundOn(options)) this.sounds.playTrainHorn();

      const { width, height } = this.viewport();
      // At rest in the station the whole train stays on the screen: a long title ends with "…".
      train.querySelector('.train-banner').style.maxWidth = `${width - 2 * SCREEN_MARGIN}px`;
      const x0 = width + 80;
      const xs = restInside(width / 2 - trainWidth(options) / 2, groupWidth(train), width);
      const y0 = height - ABOVE_BOTTOM;
      scene.own(buildRails(stageElement, y0, this.clock));

      const card = createSceneCard(scene, handlers, {
        event, theme: 'amber', ...TRAIN_CARD_TEXTS,
      }, this.clock);
      card.element.style.left = '50%';
      card.element.style.top = '26%';

      let placed = false;
      driveArrival(scene, ARRIVAL, {
        moving(eased) {
          train.style.transform = `translate(${x0 + (xs - x0) * eased}px, ${y0}px)`;
          placed = true;
        },
        arrived: () => {
          // A page stalled through the whole arrival still shows the train in the station.
          if (!placed) train.style.transform = `translate(${xs}px, ${y0}px)`;
          revealCard(scene, { stageElement, dim, theme: 'amber', card, timeout: CARD_TIMEOUT });
          keepPlaced(scene, this, (viewport) => {
            card.element.style.left = '50%';
            card.element.style.top = '26%';
            keepCardOnScreen(card.element, { centre: viewport.width * 0.5, top: viewport.height * 0.26 }, viewport);
          });
          if (soundOn(options)) this.sounds.playChime();
          scene.setInterval(() => spawnSteam(stageElement, xs + 20, y0 - 10, this.clock), STEAM_PERIOD);
        },
      });
    });
  }
}

export default TrainCharacter;
