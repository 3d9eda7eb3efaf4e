// One calendar row of the settings page. The row writes straight into the calendar object it
// was built for. Only our own ids, emojis and labels go into markup; the name and the address
// the user typed are field values.
import { fallbackCharacterId } from '../characters/roster.js';

export const ADDRESS_PLACEHOLDER = 'https://calendar.google.com/calendar/ical/…/private-…/basic.ics';

function element(doc, tag, classes = [], props = {}) {
  const el = doc.createElement(tag);
  if (classes.length) el.classList.add(...classes);
  Object.assign(el, props);
  return el;
}

const asFieldText = (value) => (value === undefined || value === null ? '' : String(value));

/**
 * Builds the row of `calendar`.
 *   characterIds, characterTable: the picker's characters
 *   onRemove(calendar), onVerify(calendar, button, resultLine), onTest(calendar): row actions
 */
export function buildCalendarRow(calendar, { doc, characterIds, characterTable, onRemove, onVerify, onTest }) {
  // A stored character we do not know shows the UFO's face, as the overlay plays the UFO for it.
  const emojiOf = (id) => (characterTable[id] || characterTable[fallbackCharacterId]).emoji;

  const row = element(doc, 'div', ['calendar-row']);

  const top = element(doc, 'div', ['calendar-row-top']);
  const enabled = element(doc, 'input', ['cal-enabled'], { type: 'checkbox', title: 'Attivo' });
  enabled.checked = calendar.enabled === true;
  const name = element(doc, 'input', ['cal-name'], { type: 'text', placeholder: 'Nome (es. Lavoro)' });
  name.value = asFieldText(calendar.name);

  const picker = element(doc, 'div', ['char-picker']);
  const pickerButtons = characterIds.map((id) => {
    const info = characterTable[id];
    const button = element(doc, 'button', ['char-mini'], { type: 'button', textContent: info.emoji, title: info.label });
    button.dataset.char = id;
    if (id === calendar.character) button.classList.add('selected');
    picker.append(button);
    return button;
  });

  const remove = element(doc, 'button', ['icon-button', 'cal-remove'], {
    type: 'button', textContent: '🗑️', title: 'Rimuovi calendario',
  });
  top.append(enabled, name, picker, remove);

  const url = element(doc, 'input', ['cal-url'], { type: 'url', placeholder: ADDRESS_PLACEHOLDER });
  url.setAttribute('spellcheck', 'false');
  url.value = asFieldText(calendar.icalUrl);

  const actions = element(doc, 'div', ['inline-row']);
  const verify = element(doc, 'button', ['secondary', 'small', 'cal-verify'], { type: 'button', textContent: 'Verifica' });
  const test = element(doc, 'button', ['secondary', 'small', 'cal-test'], {
    type: 'button', textContent: `Prova ${emojiOf(calendar.character)}`,
  });
  const result = element(doc, 'span', ['hint', 'cal-result']);
  actions.append(verify, test, result);

  row.append(top, url, actions);

  enabled.addEventListener('change', () => { calendar.enabled = enabled.checked; });
  name.addEventListener('input', () => { calendar.name = name.value; });
  url.addEventListener('input', () => { calendar.icalUrl = url.value.trim(); });
  pickerButtons.forEach((button) => {
    button.addEventListener('click', () => {
      const id = button.dataset.char;
      calendar.character = id;
      pickerButtons.forEach((b) => b.classList.toggle('selected', b === button));
      test.textContent = `Prova ${emojiOf(id)}`;
      result.textContent = characterTable[id].hint;
    });
  });
  remove.addEventListener('click', () => onRemove(calendar));
  verify.addEventListener('click', () => { onVerify(calendar, verify, result); });
  test.addEventListener('click', () => { onTest(calendar); });

  return row;
}
