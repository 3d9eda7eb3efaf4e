// The page side of the host bridge, injected into every page of the program's windows before
// the page's own scripts, right after Qt's channel client. It is a classic script, not a
// module: it defines window.__host, the one door that web/host.js goes through.
//
// Calls made before the channel is ready queue up and go out once it is. Rejections carry the
// host's error text as a plain string. A long answer arrives in pieces that are joined first.
(function () {
  'use strict';
  if (window.__host) return;
  const pending = new Map();
  const listeners = new Map();
  const queue = [];
  let host = null;
  let nextId = 1;

  // The host reads JSON strictly, and a lone UTF-16 surrogate (text cut inside a pair, pasted
  // from a broken source) has no place in it: each becomes U+FFFD before the text leaves the
  // page. JSON.stringify writes a lone half as an escape, older engines as it is; an escaped
  // backslash is skipped whole so that text which merely reads "\ud800" stays as it is.
  const LONE_HALF = /\\\\|\\u[dD][89a-fA-F][0-9a-fA-F]{2}|[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;
  function wholeJson(json) {
    return json.replace(LONE_HALF, function (found) { return found === '\\\\' ? found : found.length === 1 ? '\ufffd' : '\\ufffd'; });
  }

  function send(kind, name, operation, args) {
    return new Promise(function (resolve, reject) {
      const id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      let json;
      try { json = wholeJson(JSON.stringify(args === undefined ? null : args)); }
      catch (e) { pending.delete(id); reject(String(e && e.message || e)); return; }
      const message = [id, kind, name, operation, json];
      if (host) host.request.apply(host, message); else queue.push(message);
    });
  }

  function parse(text) {
    try { return JSON.parse(text); } catch (e) { return null; }
  }

  new QWebChannel(qt.webChannelTransport, function (channel) {
    host = channel.objects.orvandelHost;
    host.reply_part.connect(function (id, text) {
      const entry = pending.get(id);
      if (entry) (entry.parts || (entry.parts = [])).push(text);
    });
    host.reply.connect(function (id, ok, text) {
      const entry = pending.get(id);
      if (!entry) return;
      pending.delete(id);
      if (entry.parts) { entry.parts.push(text); text = entry.parts.join(''); }
      if (ok) entry.resolve(parse(text)); else entry.reject(text);
    });
    host.event.connect(function (listenerId, name, payloadText) {
      const handler = listeners.get(listenerId);
      if (!handler) return;
      try { handler({ event: name, payload: parse(payloadText) }); }
      catch (e) { console.error(e); }
    });
    queue.splice(0).forEach(function (message) { host.request.apply(host, message); });
  });

  function payloadOf(payload) { return payload === undefined ? null : payload; }

  window.__host = Object.freeze({
    invoke: function (command, args) { return send('invoke', String(command), '', args === undefined ? {} : args); },
    call: function (service, operation, args) {
      return send('call', String(service), String(operation), args === undefined ? {} : args);
    },
    emit: function (event, payload) {
      return send('call', 'event', 'emit', { event: String(event), payload: payloadOf(payload) }).then(function () {});
    },
    emitTo: function (label, event, payload) {
      return send('call', 'event', 'emit_to', { label: String(label), event: String(event), payload: payloadOf(payload) })
        .then(function () {});
    },
    listen: function (event, handler) {
      const id = nextId++;
      listeners.set(id, handler);
      return send('call', 'event', 'listen', { event: String(event), id: id }).then(function () {
        return function unlisten() {
          listeners.delete(id);
          return send('call', 'event', 'unlisten', { event: String(event), id: id }).then(function () {});
        };
      }, function (error) { listeners.delete(id); throw error; });
    }
  });
})();
