import { describe, expect, it } from 'vitest';
import ICAL from 'ical.js';
import { findMeetingLink, meetingLinkPatterns } from './meeting-links.js';
import { calendar, vevent } from './test-fixtures/feeds.js';

/** The link of a VEVENT with these content lines. */
function linkOf(...lines) {
  const root = new ICAL.Component(ICAL.parse(calendar(vevent('UID:l', 'DTSTART:20250512T080000Z', ...lines))));
  return findMeetingLink(root.getFirstSubcomponent('vevent'));
}

describe('meetingLinkPatterns', () => {
  it('lists the four services in order of precedence', () => {
    expect(meetingLinkPatterns.map((p) => p.service)).toEqual(['Google Meet', 'Zoom', 'Microsoft Teams', 'Webex']);
  });
});

describe('findMeetingLink: where each link ends', () => {
  it.each([
    ['Meet', 'DESCRIPTION:Entra: https://meet.google.com/abc-defg-hij grazie', 'https://meet.google.com/abc-defg-hij'],
    ['Meet without its query', 'DESCRIPTION:https://meet.google.com/abc-defg-hij?authuser=0&hs=122', 'https://meet.google.com/abc-defg-hij'],
    ['Meet before a full stop', 'DESCRIPTION:Link: https://meet.google.com/abc-defg-hij.', 'https://meet.google.com/abc-defg-hij'],
    ['Meet in any case, as written', 'DESCRIPTION:HTTPS://Meet.Google.COM/ABC-defg-HIJ', 'HTTPS://Meet.Google.COM/ABC-defg-HIJ'],
    ['Zoom with its query', 'DESCRIPTION:https://us02web.zoom.us/j/85012345678?pwd=cGFzc3dvcmQ.1 fine',
      'https://us02web.zoom.us/j/85012345678?pwd=cGFzc3dvcmQ.1'],
    ['Zoom without a subdomain', 'LOCATION:https://zoom.us/j/123', 'https://zoom.us/j/123'],
    ['Zoom with deep subdomains', 'LOCATION:https://a.b-c.d_e.zoom.us/j/1', 'https://a.b-c.d_e.zoom.us/j/1'],
    ['Zoom personal room', 'LOCATION:https://us06web.zoom.us/my/mario.rossi?pwd=x1 ok', 'https://us06web.zoom.us/my/mario.rossi?pwd=x1'],
    ['Zoom personal room without a subdomain, in any case', 'LOCATION:HTTPS://Zoom.US/MY/Mario', 'HTTPS://Zoom.US/MY/Mario'],
    ['Zoom webinar', 'DESCRIPTION:Webinar: https://acme.zoom.us/w/98765432109?tk=abc.DEF\\, poi',
      'https://acme.zoom.us/w/98765432109?tk=abc.DEF,'],
    ['Teams meeting by id and passcode', 'DESCRIPTION:Entra: https://teams.microsoft.com/meet/2345678901234?p=AbCdEf12 grazie',
      'https://teams.microsoft.com/meet/2345678901234?p=AbCdEf12'],
    ['Teams meeting by id in any case, up to a quote', 'DESCRIPTION:<a href="HTTPS://Teams.Microsoft.com/Meet/23456?P=x">Entra</a>',
      'HTTPS://Teams.Microsoft.com/Meet/23456?P=x'],
    ['Zoom keeps an escaped comma', 'DESCRIPTION:Zoom: https://zoom.us/j/123\\, poi', 'https://zoom.us/j/123,'],
    ['Zoom keeps a full stop', 'DESCRIPTION:Zoom: https://zoom.us/j/123.', 'https://zoom.us/j/123.'],
    ['Teams up to the space', 'DESCRIPTION:https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2Q@thread.v2/0?context=%7b%7d fine',
      'https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2Q@thread.v2/0?context=%7b%7d'],
    ['Teams keeps a comma', 'LOCATION:Microsoft Teams https://teams.microsoft.com/l/meetup-join/abc\\, sala',
      'https://teams.microsoft.com/l/meetup-join/abc,'],
    ['Webex with a subdomain', 'LOCATION:https://acme.webex.com/meet/mario.rossi', 'https://acme.webex.com/meet/mario.rossi'],
    ['Webex without one', 'LOCATION:https://webex.com/join/x', 'https://webex.com/join/x'],
    ['an HTML attribute in double quotes', 'DESCRIPTION:<a href="https://zoom.us/j/99?pwd=x">Entra</a>', 'https://zoom.us/j/99?pwd=x'],
    ['an HTML attribute in single quotes', "DESCRIPTION:<a href='https://acme.webex.com/m/1'>x</a>", 'https://acme.webex.com/m/1'],
    ['angle brackets', 'DESCRIPTION:<https://zoom.us/j/5>', 'https://zoom.us/j/5'],
    ['a line break', 'DESCRIPTION:https://zoom.us/j/5\\nPassword: 1', 'https://zoom.us/j/5'],
    ['a tab', 'DESCRIPTION:https://zoom.us/j/5\tx', 'https://zoom.us/j/5'],
    ['a no-break space', 'DESCRIPTION:https://zoom.us/j/5\u00a0x', 'https://zoom.us/j/5'],
    ['U+FEFF', 'DESCRIPTION:https://zoom.us/j/5\ufeffx', 'https://zoom.us/j/5'],
    ['a next-line character', 'DESCRIPTION:https://zoom.us/j/5\u0085x', 'https://zoom.us/j/5'],
    ['a line separator', 'DESCRIPTION:https://zoom.us/j/5\u2028x', 'https://zoom.us/j/5'],
    ['an ideographic space', 'DESCRIPTION:https://zoom.us/j/5\u3000x', 'https://zoom.us/j/5'],
    ['URL as written, backslash and all', 'URL:https://zoom.us/j/1\\,2', 'https://zoom.us/j/1\\,2'],
  ])('%s', (_, line, link) => {
    expect(linkOf(line)).toBe(link);
  });
});

describe('findMeetingLink: what is no meeting link', () => {
  it.each([
    ['plain http', 'DESCRIPTION:http://meet.google.com/abc-defg-hij http://zoom.us/j/1'],
    ['no code after the Meet host', 'DESCRIPTION:https://meet.google.com/ e basta'],
    ['something before the Meet host', 'DESCRIPTION:https://x.meet.google.com/abc'],
    ['something before the Teams host', 'DESCRIPTION:https://x.teams.microsoft.com/l/meetup-join/1'],
    ['a Zoom address that is no meeting', 'DESCRIPTION:https://zoom.us/download'],
    ['Zoom with letters glued to the domain', 'LOCATION:https://myzoom.us/j/1'],
    ['a look-alike Zoom host', 'DESCRIPTION:https://evilzoom.us/j/123456789'],
    ['a look-alike Zoom host with a hyphen, in capitals', 'DESCRIPTION:https://evil-zoom.us/J/1'],
    ['a look-alike Zoom host before a personal room and a webinar', 'DESCRIPTION:https://x.evilzoom.us/my/a https://evil_zoom.us/w/1'],
    ['a look-alike Webex host', 'DESCRIPTION:https://notwebex.com/meet/phish'],
    ['a look-alike Webex host under a subdomain', 'LOCATION:https://acme.notwebex.com/meet/phish'],
    ['a Teams meeting by id over plain http', 'DESCRIPTION:http://teams.microsoft.com/meet/123?p=x'],
    ['a Teams meeting path without an id', 'DESCRIPTION:https://teams.microsoft.com/meet/ ok'],
    ['something before the Teams host of a meeting by id', 'DESCRIPTION:https://x.teams.microsoft.com/meet/1?p=x'],
    ['a Zoom personal room over plain http', 'DESCRIPTION:http://zoom.us/my/mario'],
    ['a Teams address that is no meeting', 'DESCRIPTION:https://teams.microsoft.com/l/chat/0/0'],
    ['a Webex host without a path', 'DESCRIPTION:https://acme.webex.com/ ok'],
    ['a non-ASCII letter in the Zoom host', 'DESCRIPTION:https://ſzoom.us.evil/j/1 https://zoom.u\u017f/j/1'],
    ['a link split over two properties', 'LOCATION:https://zoom.us/j/', 'URL:123'],
    ['no properties at all'],
  ])('%s: null', (_, ...lines) => {
    expect(linkOf(...lines)).toBeNull();
  });
});

describe('findMeetingLink: which link wins', () => {
  it.each([
    ['a Meet link after a Zoom link in one DESCRIPTION',
      ['DESCRIPTION:Zoom https://zoom.us/j/1 oppure Meet https://meet.google.com/aaa-bbbb-ccc'], 'https://meet.google.com/aaa-bbbb-ccc'],
    ['Zoom in DESCRIPTION over Teams in LOCATION',
      ['LOCATION:https://teams.microsoft.com/l/meetup-join/x', 'DESCRIPTION:https://zoom.us/j/2'], 'https://zoom.us/j/2'],
    ['Teams over Webex', ['LOCATION:https://acme.webex.com/m/1', 'URL:https://teams.microsoft.com/l/meetup-join/t'],
      'https://teams.microsoft.com/l/meetup-join/t'],
    ['X-GOOGLE-CONFERENCE before LOCATION, URL and DESCRIPTION', [
      'DESCRIPTION:https://meet.google.com/ddd-dddd-ddd', 'URL:https://meet.google.com/ccc-cccc-ccc',
      'LOCATION:https://meet.google.com/bbb-bbbb-bbb', 'X-GOOGLE-CONFERENCE:https://meet.google.com/aaa-aaaa-aaa',
    ], 'https://meet.google.com/aaa-aaaa-aaa'],
    ['LOCATION before URL', ['URL:https://zoom.us/j/2', 'LOCATION:https://zoom.us/j/1'], 'https://zoom.us/j/1'],
    ['URL before DESCRIPTION', ['DESCRIPTION:https://zoom.us/j/2', 'URL:https://zoom.us/j/1'], 'https://zoom.us/j/1'],
    ['the first value of a property', ['LOCATION:https://zoom.us/j/1', 'LOCATION:https://meet.google.com/zzz-zzzz-zzz'],
      'https://zoom.us/j/1'],
    ['a Zoom webinar over a Teams meeting by id', ['LOCATION:https://teams.microsoft.com/meet/1?p=a',
      'DESCRIPTION:https://zoom.us/w/2'], 'https://zoom.us/w/2'],
    ['a real Webex link over a look-alike Zoom host written before it',
      ['DESCRIPTION:https://evilzoom.us/j/1 https://acme.webex.com/m/2'], 'https://acme.webex.com/m/2'],
    ['an https link after an http one', ['DESCRIPTION:http://zoom.us/j/1 https://zoom.us/j/2'], 'https://zoom.us/j/2'],
    ['a value that is no text is left out', ['URL;VALUE=BINARY:https://zoom.us/j/1',
      'DESCRIPTION:https://acme.webex.com/m/2'], 'https://acme.webex.com/m/2'],
  ])('%s', (_, lines, link) => {
    expect(linkOf(...lines)).toBe(link);
  });
});
