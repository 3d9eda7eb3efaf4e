// The pages' only door to the host. Everything here goes through window.__host, which the
// host injects into every page of its windows before the page's own scripts run.

function bridge() {
  const host = globalThis.__host;
  if (!host) throw new Error('host bridge unavailable');
  return host;
}

/** Calls a host command; resolves with its answer or rejects with the host's error text. */
export function invoke(command, args = {}) {
  return bridge().invoke(command, args);
}

/** Calls an operation of a platform service (checked against the page's permissions). */
function call(service, operation, args = {}) {
  return bridge().call(service, operation, args);
}

export const events = {
  /** Sends an app event to every page. */
  emit: (event, payload = null) => bridge().emit(event, payload),
  /** Sends an app event to the pages of the windows with this label. */
  emitTo: (label, event, payload = null) => bridge().emitTo(label, event, payload),
  /** Resolves with an unlisten function; the handler receives {event, payload}. */
  listen: (event, handler) => bridge().listen(event, handler),
};

/** One open key-value store file, shared by every page of the program. */
class Store {
  constructor(path) { this.path = path; }
  #op(operation, args = {}) { return call('store', operation, { path: this.path, ...args }); }
  /** Resolves with the value, null included, or undefined when the key is absent. */
  async get(key) {
    const answer = await this.#op('get', { key });
    return answer && answer.present ? answer.value : undefined;
  }
  set(key, value) { return this.#op('set', { key, value: value === undefined ? null : value }); }
  has(key) { return this.#op('has', { key }); }
  delete(key) { return this.#op('delete', { key }); }
  clear() { return this.#op('clear'); }
  reset() { return this.#op('reset'); }
  keys() { return this.#op('keys'); }
  values() { return this.#op('values'); }
  entries() { return this.#op('entries'); }
  length() { return this.#op('length'); }
  reload() { return this.#op('reload'); }
  save() { return this.#op('save'); }
}

export const store = {
  /** Opens a store file by name (autosave off); every page gets the same in-memory store. */
  async load(file) {
    const answer = await call('store', 'load', { path: file, autoSave: false });
    return new Store(answer && answer.path ? answer.path : file);
  },
};

export const autostart = {
  isEnabled: () => call('autostart', 'is_enabled'),
  enable: () => call('autostart', 'enable'),
  disable: () => call('autostart', 'disable'),
};

export const opener = {
  openUrl: (url) => call('opener', 'open_url', { url }),
};

export const currentWindow = {
  show: () => call('window', 'show'),
  hide: () => call('window', 'hide'),
  setFocus: () => call('window', 'set_focus'),
};

/** Whether this document came back after its renderer process ended, rather than a first start. */
export function pageRecovered() {
  return globalThis.__hostPageRecovered === true;
}
