// Local calendar feeds for the end-to-end tests: plain HTTP, or HTTPS with a self-signed
// certificate made for 127.0.0.1. Binds 127.0.0.1 only; close() stops it.

import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { createServer as createTcpServer } from 'node:net';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** A self-signed certificate for 127.0.0.1 and localhost; certFile can be trusted by a client. */
export function makeCertificate() {
  const dir = mkdtempSync(join(tmpdir(), 'orvandel-cert-'));
  const keyFile = join(dir, 'key.pem');
  const certFile = join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', keyFile, '-out', certFile,
    '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost',
    '-addext', 'basicConstraints=critical,CA:TRUE'], { stdio: 'ignore' });
  return { dir, keyFile, certFile, key: readFileSync(keyFile), cert: readFileSync(certFile),
    remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/**
 * Serves `routes`: path -> iCalendar text, { body, type } (type defaulting to HTML), or
 * (req, res) => void for anything special; other paths get a 404. Every request is logged in
 * `requests` with its path and time.
 */
export async function startFeedServer(routes, { tls = null } = {}) {
  const requests = [];
  const handler = (req, res) => {
    const path = req.url.split('?')[0];
    requests.push({ method: req.method, path, url: req.url, at: Date.now() });
    const route = Object.hasOwn(routes, path) ? routes[path] : undefined;
    if (typeof route === 'function') return route(req, res);
    if (typeof route === 'string' || (route && typeof route === 'object')) {
      const { body, type } = typeof route === 'string' ? { body: route, type: 'text/calendar; charset=utf-8' } : route;
      res.writeHead(200, { 'Content-Type': type ?? 'text/html; charset=utf-8' });
      return res.end(body);
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    return res.end('not found');
  };
  const server = tls ? createHttpsServer({ key: tls.key, cert: tls.cert }, handler) : createHttpServer(handler);
  const sockets = new Set();
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  const origin = `${tls ? 'https' : 'http'}://127.0.0.1:${port}`;
  return {
    origin,
    port,
    requests,
    url: (path) => origin + path,
    requestsFor: (path) => requests.filter((r) => r.path === path),
    close: () => new Promise((resolve) => {
      for (const s of sockets) s.destroy();
      server.close(() => resolve());
    }),
  };
}

/** A loopback port with nothing listening on it (taken, then given back). */
export async function closedPort() {
  const server = createTcpServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

const pad = (n) => String(n).padStart(2, '0');

/** An iCalendar UTC time for an epoch-milliseconds instant. */
export function icsTime(ms) {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}${pad(d.getUTCMonth() + 1)}${pad(d.getUTCDate())}T${pad(d.getUTCHours())}`
    + `${pad(d.getUTCMinutes())}${pad(d.getUTCSeconds())}Z`;
}

/** A one-calendar feed: events { uid, start (ms), minutes (30), summary, description }. */
export function feed(events) {
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Orvandel tests//IT', 'CALSCALE:GREGORIAN'];
  for (const e of events) {
    lines.push('BEGIN:VEVENT', `UID:${e.uid}`, `DTSTAMP:${icsTime(Date.now())}`, `DTSTART:${icsTime(e.start)}`,
      `DTEND:${icsTime(e.start + (e.minutes ?? 30) * 60000)}`);
    if (e.summary !== undefined) lines.push(`SUMMARY:${e.summary}`);
    if (e.description !== undefined) lines.push(`DESCRIPTION:${e.description}`);
    lines.push('END:VEVENT');
  }
  lines.push('END:VCALENDAR');
  return `${lines.join('\r\n')}\r\n`;
}
