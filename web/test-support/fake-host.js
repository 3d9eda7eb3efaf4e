// An in-memory stand-in for the bridge that the host injects as window.__host, with the host
// store's semantics: one store per file shared by every page, absent keys told apart from
// null, set touching memory only, save writing a JSON snapshot into `files`.
//
//   const host = createFakeHost({ files: { 'settings.json': '{"settings":{}}' } });
//   globalThis.__host = host.pageBridge('main');

export function createFakeHost({ files = {}, label = 'main' } = {}) {
  const state = {
    files: { ...files },          // file name -> text as last saved
    stores: new Map(),            // file name -> Map of keys (opened stores)
    commands: new Map(),          // command name -> async (args, label) => answer
    listeners: [],                // { label, event, handler }
    calls: [],                    // every invoke/call/emit, in order: { kind, label, name, args }
    failures: new Map(),          // "service.operation" or "invoke.command" -> error text
  };

  function openStore(path) {
    if (!state.stores.has(path)) {
      let data = {};
      const text = state.files[path];
      if (typeof text === 'string') {
        try {
          const parsed = JSON.parse(text);
          if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) data = parsed;
        } catch { /* unreadable: opens empty */ }
      }
      state.stores.set(path, new Map(Object.entries(data)));
    }
    return state.stores.get(path);
  }

  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

  const services = {
    store: {
      load: ({ path }) => { openStore(path); return { path }; },
      get: ({ path, key }) => {
        const s = openStore(path);
        return s.has(key) ? { present: true, value: clone(s.get(key)) } : { present: false };
      },
      set: ({ path, key, value }) => { openStore(path).set(key, clone(value)); return null; },
      has: ({ path, key }) => openStore(path).has(key),
      delete: ({ path, key }) => openStore(path).delete(key),
      clear: ({ path }) => { openStore(path).clear(); return null; },
      keys: ({ path }) => [...openStore(path).keys()],
      length: ({ path }) => openStore(path).size,
      save: ({ path }) => {
        state.files[path] = JSON.stringify(Object.fromEntries(openStore(path)), null, 2);
        return null;
      },
    },
    autostart: {
      enabled: false,
      is_enabled() { return this.enabled; },
      enable() { this.enabled = true; return null; },
      disable() { this.enabled = false; return null; },
    },
    opener: { open_url: () => null },
    window: { show: () => null, hide: () => null, set_focus: () => null },
  };

  function deliver(targetLabel, event, payload) {
    for (const l of [...state.listeners]) {
      if (l.event === event && (targetLabel === null || l.label === targetLabel)) {
        l.handler({ event, payload: payload === undefined ? null : clone(payload) });
      }
    }
  }

  function pageBridge(pageLabel = label) {
    return {
      async invoke(command, args = {}) {
        state.calls.push({ kind: 'invoke', label: pageLabel, name: command, args: clone(args) });
        const failure = state.failures.get(`invoke.${command}`);
        if (failure !== undefined) throw failure;
        const handler = state.commands.get(command);
        if (!handler) throw `Command ${command} not found`;
        return handler(clone(args), pageLabel);
      },
      async call(service, operation, args = {}) {
        state.calls.push({ kind: 'call', label: pageLabel, name: `${service}.${operation}`, args: clone(args) });
        const failure = state.failures.get(`${service}.${operation}`);
        if (failure !== undefined) throw failure;
        const svc = services[service];
        if (!svc || typeof svc[operation] !== 'function') throw `${service}.${operation} not allowed`;
        return clone(svc[operation](clone(args)));
      },
      async emit(event, payload = null) {
        state.calls.push({ kind: 'emit', label: pageLabel, name: event, args: clone(payload) });
        deliver(null, event, payload);
      },
      async emitTo(target, event, payload = null) {
        state.calls.push({ kind: 'emitTo', label: pageLabel, name: event, target, args: clone(payload) });
        deliver(target, event, payload);
      },
      async listen(event, handler) {
        const entry = { label: pageLabel, event, handler };
        state.listeners.push(entry);
        return () => { state.listeners = state.listeners.filter((l) => l !== entry); };
      },
    };
  }

  return {
    state,
    services,
    pageBridge,
    /** Registers a host command: handler(args, label) returns the answer or throws a text. */
    command(name, handler) { state.commands.set(name, handler); },
    /** Makes service.operation (or invoke.command) fail with this text until cleared. */
    fail(name, text) { state.failures.set(name, text); },
    clearFailure(name) { state.failures.delete(name); },
    /** Sends an app event as the host would (to every page, or to one label). */
    hostEmit(event, payload = null, target = null) { deliver(target, event, payload); },
    callsOf(kind, name) { return state.calls.filter((c) => c.kind === kind && (!name || c.name === name)); },
  };
}
