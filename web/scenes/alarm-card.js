// The final-alarm card every final scene shows: label, the call's title, a live countdown and
// the join and dismiss buttons. createAlarmCard builds it detached and unpositioned; the
// caller places it by `left` (its horizontal centre) and `top`, attaches and removes it, and
// calls dispose() when its scene ends. Inside a scene, createSceneCard (final-scene.js) does
// that wiring. Themes: "amber", "rose", "teal", "orange"; no theme gives the default green.
//
//   const card = createAlarmCard({
//     event, theme: 'rose', label: '…', joinText: joinTextFor(event, '🐾 Entra nel Meet'),
//     dismissText: 'Ignora', noFloat: true, onJoin, onDismiss,
//   }, clock);
import { browserClock } from './clock.js';
import { makeElement } from './dom.js';
import { formatCountdown } from './format.js';

export const COUNTDOWN_REFRESH = 500;
export const PLAIN_JOIN_TEXT = 'Ok, ci vado!';

/** The join button's text: the character's own when the event has a link. */
export function joinTextFor(event, linkedText) {
  return event && typeof event.link === 'string' && event.link !== '' ? linkedText : PLAIN_JOIN_TEXT;
}

export function createAlarmCard(options, clock = browserClock) {
  const { event, theme, label, joinText, dismissText, noFloat, onJoin, onDismiss } = options;

  const element = makeElement('div', 'abduct-card clickable');
  if (theme) element.classList.add(`theme-${theme}`);
  if (noFloat) element.classList.add('no-float');

  const count = makeElement('div', 'card-count');
  const buttons = makeElement('div', 'card-buttons');
  const join = makeElement('button', 'join', joinText);
  const dismiss = makeElement('button', 'dismiss', dismissText);
  join.type = 'button';
  dismiss.type = 'button';
  join.addEventListener('click', () => { if (onJoin) onJoin(); });
  dismiss.addEventListener('click', () => { if (onDismiss) onDismiss(); });
  buttons.append(join, dismiss);

  element.append(
    makeElement('div', 'card-label', label),
    makeElement('div', 'card-title', event.title),
    count,
    buttons,
  );

  const refresh = () => { count.textContent = formatCountdown(event.start, clock.now()); };
  refresh();
  let timer = clock.setInterval(refresh, COUNTDOWN_REFRESH);

  return {
    element,
    dispose() {
      if (timer === null) return;
      clock.clearInterval(timer);
      timer = null;
    },
  };
}
