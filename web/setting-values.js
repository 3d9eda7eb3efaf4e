// The loose readings of stored setting values, shared by both pages.

/**
 * The one loose reading of soundEnabled / escalationEnabled that every page uses:
 * false, null, 0 and "" are off, anything else (a missing key included) is on.
 */
export function isOn(value) {
  return !(value === false || value === null || value === 0 || value === '');
}

/** The stored "nothing here" values: absent, and whatever isOn reads as off. */
export function isBlank(value) {
  return value === undefined || !isOn(value);
}
