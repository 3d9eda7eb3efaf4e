// Texts and easing shared by every scene. Pure: the current time is an argument (scenes pass
// clock.now()); it defaults to the wall clock.
//
//   formatWhen(start)       banner text: "ORA!", "tra 1 minuto", "tra 7 min"
//   formatCountdown(start)  card countdown: "IN CORSO!", "0:59", "62:05"
//   easeOutCubic(t)         0..1 -> 0..1, fast start, soft stop (arrivals)

/** Whole minutes left, rounded to nearest with halves going up. */
export function formatWhen(start, now = Date.now()) {
  const minutes = Math.round((start - now) / 60000);
  if (minutes <= 0) return 'ORA!';
  if (minutes === 1) return 'tra 1 minuto';
  return `tra ${minutes} min`;
}

/** Minutes and seconds left; minutes are not capped at 59 (hours are not shown). */
export function formatCountdown(start, now = Date.now()) {
  const seconds = Math.round((start - now) / 1000);
  if (seconds <= 0) return 'IN CORSO!';
  const minutes = Math.floor(seconds / 60);
  return `${minutes}:${String(seconds % 60).padStart(2, '0')}`;
}

export function easeOutCubic(t) {
  return 1 - (1 - t) ** 3;
}
