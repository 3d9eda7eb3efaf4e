// What every character shares: its clock, sounds and viewport with its changes (real ones by
// default, fakes in tests), and the choice between its crossing and, at one minute, its final
// scene.
//
//   class FoxCharacter extends Character {
//     constructor(deps) { super({ playFoxCall }, deps); }
//     crossingScene(stageElement, options, handlers, hover) { ... }
//     finalScene(stageElement, dim, options, handlers) { ... }
//   }

import { browserClock } from './clock.js';
import { onViewportChange, viewportSize } from './dom.js';

export class Character {
  constructor(defaultSounds, {
    clock = browserClock, sounds = defaultSounds, viewport = viewportSize, viewportChanges = onViewportChange,
  } = {}) {
    this.clock = clock;
    this.sounds = sounds;
    this.viewport = viewport;
    this.viewportChanges = viewportChanges;
  }

  /**
   * The scene contract: resolves when the scene has ended. stageElement is the page's #stage,
   * the parent of everything a scene adds; options.stage is the scene stage it plays.
   */
  fly(stageElement, dim, options, handlers) {
    const sceneStage = options ? options.stage : undefined;
    if (sceneStage === 'abduction') return this.finalScene(stageElement, dim, options, handlers);
    return this.crossingScene(stageElement, options, handlers, sceneStage === 'hover');
  }
}
