// Every character, in the order the settings page offers them and hands them to new calendars.
// A character is its folder here (scene, style, profile) and its entry in this list.
import ufo from './ufo/profile.js';
import train from './train/profile.js';
import cat from './cat/profile.js';
import snail from './snail/profile.js';
import plane from './plane/profile.js';

export const characterProfiles = Object.freeze([ufo, train, cat, snail, plane]);

/** Plays for a calendar whose character is missing or unknown. */
export const fallbackCharacterId = ufo.id;

/** The profile of a known character id, or null. */
export function profileOf(id) {
  return characterProfiles.find((profile) => profile.id === id) ?? null;
}
