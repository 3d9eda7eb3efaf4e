// The train as the settings page offers it, and how close to the call its demo starts.
export default Object.freeze({
  id: 'train',
  emoji: '\u{1F682}',
  label: 'Trenino',
  hint: "La locomotiva è la prossima call, i vagoni il resto dell'agenda. A 1 minuto il tabellone annuncia la partenza.",
  // A demo takes the lead of the stage it plays.
  demoLead: null,
});
