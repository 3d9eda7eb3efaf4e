// The plane as the settings page offers it, and how close to the call its demo starts.
export default Object.freeze({
  id: 'plane',
  emoji: '\u2708\uFE0F',
  label: 'Aereo QVRA',
  hint: "L'aereo aziendale coi colori sociali traina lo striscione della call; a 1 minuto ti consegna la carta d'imbarco: gate 2, si parte.",
  // A demo takes the lead of the stage it plays.
  demoLead: null,
});
