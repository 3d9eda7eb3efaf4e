// Recognition of the meeting link of a calendar event.

// Link characters: anything but white space (every Unicode space and line break, the no-break
// space and U+FEFF), quotes and angle brackets. No `u` flag: with it, `i` would also fold a few
// non-ASCII letters (ſ, K) onto ASCII ones.
const LINK_CHARS = '[^\\s\\u0085"\'<>]+';
// The Zoom and Webex domains themselves, or any depth of subdomain under them. The dot before
// the domain is required: letters glued to it (evilzoom.us) name somebody else's host.
const UNDER = (domain) => `(?:[A-Za-z0-9_.-]*\\.)?${domain}`;

/** In order of precedence: the first pattern that matches anywhere in the event wins. */
export const meetingLinkPatterns = [
  { service: 'Google Meet', pattern: /https:\/\/meet\.google\.com\/[A-Za-z0-9-]+/i },
  // Meetings (/j/), personal rooms (/my/) and webinars (/w/).
  { service: 'Zoom', pattern: new RegExp(`https://${UNDER('zoom\\.us')}/(?:j|my|w)/${LINK_CHARS}`, 'i') },
  // Meetings by their join address, and by id with the passcode in the query (/meet/<id>?p=).
  { service: 'Microsoft Teams', pattern: new RegExp(`https://teams\\.microsoft\\.com/(?:l/meetup-join|meet)/${LINK_CHARS}`, 'i') },
  { service: 'Webex', pattern: new RegExp(`https://${UNDER('webex\\.com')}/${LINK_CHARS}`, 'i') },
];

// Where a link may be written, in this order.
const LINK_PROPERTIES = ['x-google-conference', 'location', 'url', 'description'];

/** The meeting link written in a VEVENT (an ICAL.Component), exactly as written, or null. */
export function findMeetingLink(event) {
  const values = [];
  for (const name of LINK_PROPERTIES) {
    const value = event.getFirstPropertyValue(name);
    if (typeof value === 'string') values.push(value);
  }
  const text = values.join('\n');
  for (const { pattern } of meetingLinkPatterns) {
    const match = pattern.exec(text);
    if (match) return match[0];
  }
  return null;
}
