import { defineConfig } from 'vite';
import { readFileSync, readdirSync } from 'node:fs';
import { resolve, relative, sep } from 'node:path';

const root = import.meta.dirname;
const pageScripts = new Set(['main.js', 'overlay.js']);
// The character list and the profiles: read by the settings model, so shared by both pages.
const CHARACTER_LIST = /^characters[\\/](roster\.js|[^\\/]+[\\/]profile\.js)$/;

// The host embeds exactly what this build emits, so names and chunking are fixed here:
// one chunk per page script, one shared chunk "settings-io" (the top-level shared modules of
// web/ and any package the pages load), one style sheet per page, the sprite as is, and the
// reader's worker as one file that alone holds the calendar reader (web/calendar/, ical.js and
// CLDR's zone table).
function sharedChunk(id) {
  if (id.includes(`${sep}node_modules${sep}`)) return 'settings-io';
  const rel = relative(root, id.split('?')[0]);
  if (!rel.includes(sep) && rel.endsWith('.js') && !pageScripts.has(rel)) return 'settings-io';
  if (CHARACTER_LIST.test(rel)) return 'settings-io';
  return undefined;
}

// CLDR's Windows zone table, cut at build time to the rows the reader looks up (territory
// "001", name and zone), so the worker does not carry the whole table.
const WINDOWS_ZONES = /[\\/]cldr-core[\\/]supplemental[\\/]windowsZones\.json$/;
export function windowsZonesTable() {
  return {
    name: 'orvandel-windows-zones',
    enforce: 'pre',
    transform(code, id) {
      if (!WINDOWS_ZONES.test(id.split('?')[0])) return null;
      const rows = JSON.parse(code).supplemental.windowsZones.mapTimezones
        .filter(({ mapZone }) => mapZone._territory === '001')
        .map(({ mapZone }) => ({ mapZone: { _other: mapZone._other, _type: mapZone._type, _territory: '001' } }));
      return { code: JSON.stringify({ supplemental: { windowsZones: { mapTimezones: rows } } }), map: null };
    },
  };
}

// A character's sprite keeps its own name and bytes: its scene refers to it by a fixed path,
// /characters/<file>, whichever character's folder holds the file.
function copySprites() {
  return {
    name: 'orvandel-copy-sprites',
    generateBundle() {
      const folder = resolve(root, 'characters');
      for (const character of readdirSync(folder, { withFileTypes: true })) {
        if (!character.isDirectory()) continue;
        for (const name of readdirSync(resolve(folder, character.name))) {
          if (!name.endsWith('.png')) continue;
          const source = readFileSync(resolve(folder, character.name, name));
          this.emitFile({ type: 'asset', fileName: `characters/${name}`, source });
        }
      }
    },
  };
}

export default defineConfig({
  root,
  base: '/',
  publicDir: false,
  plugins: [copySprites(), windowsZonesTable()],
  // Both pages read calendar feeds in a module worker, one file of its own.
  worker: {
    format: 'es',
    plugins: () => [windowsZonesTable()],
    rollupOptions: { output: { entryFileNames: 'assets/[name]-[hash].js' } },
  },
  build: {
    outDir: process.env.ORVANDEL_WEB_OUT || resolve(root, 'dist'),
    emptyOutDir: true,
    target: 'chrome102',
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    rollupOptions: {
      input: {
        main: resolve(root, 'index.html'),
        overlay: resolve(root, 'overlay.html'),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        manualChunks: sharedChunk,
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.js'],
    exclude: ['node_modules/**', 'dist/**', '../tests/**'],
  },
});
