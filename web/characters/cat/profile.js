// The cat as the settings page offers it, and how close to the call its demo starts.
export default Object.freeze({
  id: 'cat',
  emoji: '\u{1F408}',
  label: 'Gatto',
  hint: 'Cammina sul bordo dello schermo e a 1 minuto butta giù la notifica come un bicchiere. Se lo ignori, fa cadere altra roba.',
  // A demo takes the lead of the stage it plays.
  demoLead: null,
});
