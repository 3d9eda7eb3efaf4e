// Recognises the addresses that users paste by mistake instead of the secret iCal address.
// Plain substring tests with exact case, first match wins.

const WARNINGS = [
  {
    mark: 'cid=',
    text: "⚠️ Questo è il link di condivisione, non il feed iCal: serve l'«Indirizzo segreto in formato iCal» (finisce con basic.ics).",
  },
  {
    mark: '/embed',
    text: "⚠️ Questo è il link della pagina incorporabile: nella stessa sezione c'è l'«Indirizzo segreto in formato iCal», usa quello.",
  },
  {
    mark: '/public/',
    text: "⚠️ Questo è l'indirizzo PUBBLICO (funziona solo con calendario reso pubblico). Usa l'«Indirizzo segreto» con /private-…/basic.ics.",
  },
];

/** Returns the warning for a wrong kind of address, or null when none applies. */
export function addressKindWarning(address) {
  const text = String(address);
  const hit = WARNINGS.find(({ mark }) => text.includes(mark));
  return hit ? hit.text : null;
}
