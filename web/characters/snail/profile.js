// The snail as the settings page offers it, and how close to the call its demo starts.
export default Object.freeze({
  id: 'snail',
  emoji: '\u{1F40C}',
  label: 'Lumaca',
  hint: "Parte al primo promemoria e arriva al bordo destro esattamente all'ora della call: la sua posizione È il countdown.",
  // Its crawl is the countdown, so a demo starts it this close to the call, ms.
  demoLead: 40_000,
});
