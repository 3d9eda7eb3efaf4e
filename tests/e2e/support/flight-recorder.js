// What the overlay page tells the host about its flights, recorded in the page: every
// set_flight_active in window.__flights, the latest in window.__flying (null before the
// first), and the last non-empty click rectangles in window.__rects.
export const recordFlights = `(() => {
  const host = window.__host;
  window.__flights = [];
  window.__flying = null;
  window.__rects = [];
  window.__host = { ...host, invoke: (command, args) => {
    if (command === 'set_flight_active') {
      window.__flights.push(args.active);
      window.__flying = args.active;
    }
    if (command === 'set_click_rects' && args.rects.length) window.__rects = args.rects;
    return host.invoke(command, args);
  } };
  return true;
})()`;
