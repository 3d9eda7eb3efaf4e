// One object per character, made once when the page loads; a calendar's `character` names its
// entry here, and a name not found here flies the fallback character. Each character's scene is
// the default export of scene.js in its folder, so the roster's list is all there is to edit.

import { characterProfiles } from '../characters/roster.js';

const scenes = import.meta.glob('../characters/*/scene.js', { eager: true, import: 'default' });

function sceneFor(id) {
  const Scene = scenes[`../characters/${id}/scene.js`];
  if (typeof Scene !== 'function') throw new Error(`character ${id} has no scene`);
  return new Scene();
}

export const charactersById = Object.freeze(
  Object.fromEntries(characterProfiles.map(({ id }) => [id, sceneFor(id)])),
);
