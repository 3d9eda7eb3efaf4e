// What every character shares: its clock, sounds and viewport (real ones by default, fakes in
// tests), and the choice between its crossing and, at one minute, its final scene.
//
//   class FoxCharacter extends Character {
//     constructor(deps) { super({ playFoxCall }, deps); }
//     crossingScene(stage, options, handlers, hover) { ... }
//     finalScene(stage, dim, options, handlers) { ... }
//   }

import { browserClock } from './clock.js';
import { viewportSize } from './dom.js';

export class Character {
  constructor(defaultSounds, { clock = browserClock, sounds = defaultSounds, viewport = viewportSize } = {}) {
    this.clock = clock;
    this.sounds = sounds;
    this.viewport = viewport;
  }

  /** The scene contract: resolves when the scene has ended. */
  fly(stage, dim, options, handlers) {
    const sceneStage = options ? options.stage : undefined;
    if (sceneStage === 'abduction') return this.finalScene(stage, dim, options, handlers);
    return this.crossingScene(stage, options, handlers, sceneStage === 'hover');
  }
}
