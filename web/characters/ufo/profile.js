// The UFO as the settings page offers it, and how close to the call its demo starts.
export default Object.freeze({
  id: 'ufo',
  emoji: '\u{1F6F8}',
  label: 'UFO',
  hint: 'Attraversa lo schermo col banner della call; a 1 minuto ti \u00ababduce\u00bb col raggio traente.',
  // A demo takes the lead of the stage it plays.
  demoLead: null,
});
