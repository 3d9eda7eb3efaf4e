// The snail: one scene for every stage. It sets off from the left along the bottom of the
// screen when the reminder fires and crawls so that it reaches the right-hand part of the
// screen as the call starts, its chip counting down; then it sprints, and the alarm card is
// shown on a screen dimmed in teal. The journey follows the event's start, not the speed
// setting: at least 10 s (a call already running or about to), at most 15 minutes.
//
//   const snail = new SnailCharacter();           // once per page; holds no flight state
//   await snail.fly(stageElement, dim, options, handlers);
//
// Tests pass { clock, sounds, viewport } to drive it with fakes.
import './scene.css';
import { Character } from '../../scenes/character.js';
import { makeElement } from '../../scenes/dom.js';
import { createSceneCard, keepPlaced, revealCard } from '../../scenes/final-scene.js';
import { keepCardOnScreen, restInside } from '../../scenes/keep-on-screen.js';
import { formatCountdown } from '../../scenes/format.js';
import { playScene, soundOn } from '../../scenes/scene.js';
import { playChime, playWhoosh } from '../../scenes/sounds.js';

const SNAIL = '🐌';
export const SHORTEST_JOURNEY = 10_000;
export const LONGEST_JOURNEY = 900_000;
export const SPRINT = 1200;
const CARD_TIMEOUT = 90_000;
const CHIP_REFRESH = 500;

export const SNAIL_CARD_TEXTS = Object.freeze({
  theme: 'teal',
  label: '🐌 CE L\'HO FATTA! ORA TOCCA A TE',
  linkedJoinText: '🐌 Entra nel Meet',
  dismissText: 'Ignora',
});

/** How long the snail travels, crawl and sprint together, for a call starting at `start`. */
export function journeyLength(start, now) {
  const left = start - now;
  if (!(left > SHORTEST_JOURNEY)) return SHORTEST_JOURNEY; // NaN included
  return Math.min(left, LONGEST_JOURNEY);
}

// One scene for every stage: the snail's place on the screen is the countdown itself.
export class SnailCharacter extends Character {
  constructor(deps) {
    super({ playWhoosh, playChime }, deps);
  }

  /** The snail with its chip above it; the chip's countdown is filled by the scene. */
  buildWalker(event) {
    const walker = makeElement('div', 'snail-walk clickable');
    const chip = makeElement('div', 'snail-chip');
    chip.append(makeElement('span', 'chip-title', event.title), makeElement('span', 'chip-count'));
    walker.append(chip, makeElement('div', 'snail', SNAIL));
    return walker;
  }

  fly(stageElement, dim, options, handlers) {
    return playScene(this.clock, (scene) => {
      scene.endOnAbort(handlers?.signal);
      const { event } = options;
      const sound = soundOn(options);
      const slime = scene.add(stageElement, makeElement('div', 'slime'));
      const walker = scene.add(stageElement, this.buildWalker(event));

      const { width, height } = this.viewport();
      const journey = journeyLength(event.start, this.clock.now());
      const crawl = journey - SPRINT;
      const baseY = height - 150;
      const crawlFrom = -70;
      const crawlTo = 0.78 * width;
      // On a narrow screen this lies left of crawlTo and the snail sprints back a little.
      const sprintTo = width - 330;

      const card = createSceneCard(scene, handlers, { event, ...SNAIL_CARD_TEXTS }, this.clock);
      card.element.style.left = `${width - 250}px`;
      card.element.style.top = '42%';

      scene.onClick(walker, () => scene.joinAndEnd(handlers, event));

      const count = walker.querySelector('.chip-count');
      const refreshCount = () => { count.textContent = formatCountdown(event.start, this.clock.now()); };
      refreshCount();
      scene.setInterval(refreshCount, CHIP_REFRESH);

      let sprintStart = null;
      let cardShown = false;
      const place = (x, y) => {
        walker.style.transform = `translate(${x}px, ${y}px)`;
        slime.style.left = '0px';
        slime.style.top = `${baseY + 52}px`;
        slime.style.width = `${Math.max(x + 20, 0)}px`;
      };

      scene.startFrames((t) => {
        if (t < crawl && sprintStart === null) {
          place(crawlFrom + (crawlTo - crawlFrom) * (t / crawl), baseY + Math.sin(t / 500) * 2);
          return;
        }
        if (sprintStart === null) {
          sprintStart = t;
          walker.classList.add('sprinting');
          if (sound) this.sounds.playWhoosh();
        }
        const q = Math.min((t - sprintStart) / SPRINT, 1);
        // Read every frame: the chip widens when its countdown turns to "IN CORSO!".
        const rest = restInside(sprintTo, walker.offsetWidth, width);
        place(crawlTo + (rest - crawlTo) * q, baseY);
        if (q >= 1 && !cardShown) {
          cardShown = true;
          walker.classList.remove('sprinting');
          revealCard(scene, { stageElement, dim, theme: SNAIL_CARD_TEXTS.theme, card, timeout: CARD_TIMEOUT });
          // Clear of the resting snail and its chip, so that neither shows through the card.
          keepPlaced(scene, this, (viewport) => {
            card.element.style.left = `${width - 250}px`;
            card.element.style.top = '42%';
            keepCardOnScreen(card.element, { centre: width - 250, top: viewport.height * 0.42 }, viewport,
              { above: Math.min(baseY, viewport.height) });
          });
          if (sound) this.sounds.playChime();
        }
      });
    });
  }
}

export default SnailCharacter;
