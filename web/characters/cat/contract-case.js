// What the shared scene contract needs to know about the cat: see the suite in
// scenes/character-contract.test.js for what each field means.
import { expect } from 'vitest';
import { CatCharacter } from './scene.js';

const FPS60 = 1000 / 60;

export default function contractCase({ now }) {
  return {
    Character: CatCharacter,
    sounds: ['playMeow', 'playThud'],
    crossingSound: 'playMeow',
    eventAhead: 5 * 60_000,
    element: '.cat-walk',
    clickInside: '.cat',
    clickAt: 3000,
    crossing: {
      flyby: [[1, 9000], [1.4, 12_600], [0.7, 6300], [undefined, 9000]],
      hover: [[1, 11_600], [1.4, 15_200], [0.7, 8900]],
    },
    transient: null,
    final: {
      options: { stage: 'abduction' },
      start: now + 60_000,
      beforeCard: (clock) => clock.runUntil(3540),
      cardAt: 3550,
      // A junk item is in mid-air when the click comes.
      beforeClick: (clock, stageElement) => {
        clock.frameAt(3550 + 12_000);
        clock.frameAt(3550 + 12_016);
        expect(stageElement.querySelectorAll('.junk')).toHaveLength(1);
      },
      atTimeout: (stageElement) => expect(stageElement.querySelectorAll('.junk')).toHaveLength(4),
      // The seated cat takes clicks as the card's join does.
      joinTargets: ['.cat-sitting'],
      // Falls in progress stop on the first frame that sees their element gone.
      settleFrame: true,
      quiet: {
        until: 3550 + 12_000 * 2 + 3000,
        step: FPS60,
        check: (stageElement) => expect(stageElement.querySelectorAll('.junk')).toHaveLength(2),
      },
      timeout: 120_000,
      dim: 'on theme-rose',
    },
    style: {
      setUp: (fly, clock) => { fly({ stage: 'abduction' }); clock.runUntil(3550); clock.advance(12_000); },
      passThrough: ['.junk'],
      takeMouse: ['.cat-sitting', '.abduct-card'],
    },
  };
}
