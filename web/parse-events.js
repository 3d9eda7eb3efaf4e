// Placeholder until the iCalendar reader lands.
export function parseEvents() { return []; }
