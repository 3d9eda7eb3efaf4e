// Recognition of the meeting link of a calendar event.

// Link characters: anything but white space (every Unicode space and line break, the no-break
// space and U+FEFF), quotes and angle brackets. No `u` flag: with it, `i` would also fold a few
// non-ASCII letters (ſ, K) onto ASCII ones.
const LINK_CHARS = '[^\\s\\u0085"\'<>]+';
// Host letters that may precede the Zoom and Webex domains: any depth of subdomain.
const HOST_LETTERS = '[A-Za-z0-9_.-]*';

/** In order of precedence: the first pattern that matches anywhere in the event wins. */
export const meetingLinkPatterns = [
  { service: 'Google Meet', pattern: /https:\/\/meet\.google\.com\/[A-Za-z0-9-]+/i },
  { service: 'Zoom', pattern: new RegExp(`https://${HOST_LETTERS}zoom\\.us/j/${LINK_CHARS}`, 'i') },
  { service: 'Microsoft Teams', pattern: new RegExp(`https://teams\\.microsoft\\.com/l/meetup-join/${LINK_CHARS}`, 'i') },
  { service: 'Webex', pattern: new RegExp(`https://${HOST_LETTERS}webex\\.com/${LINK_CHARS}`, 'i') },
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
