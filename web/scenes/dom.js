// Small DOM helpers for building scene elements.
//
//   makeElement('div', 'convoy clickable')        element with classes
//   makeElement('span', 'banner-title', title)    ...and plain-text content (never markup)
//   viewportSize()                                { width, height } of the window, read now
//   onViewportChange(listener)                    listener() after each change of that size; returns the stop

export function makeElement(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined && text !== null) element.textContent = String(text);
  return element;
}

export function viewportSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}

export function onViewportChange(listener) {
  window.addEventListener('resize', listener);
  return () => window.removeEventListener('resize', listener);
}
