// Builds the main UI and the web SDK into build/ui/www beside the player pages (which the
// player workspace builds first and which this build keeps):
//   /index.html, /assets/*     the main UI
//   /vantelo.svg               its page icon
//   /agent.js, /agent.exports  the web SDK for content sites
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { build } from 'vite';
import { defines } from '../player/build-settings.config.js';

const here = dirname(fileURLToPath(import.meta.url));
const OUT = resolve(process.env.AGENT_UI_OUT ?? resolve(here, '../../../../build/ui'));
const WWW = join(OUT, 'www');

await build({
  configFile: false,
  root: here,
  logLevel: 'warn',
  define: defines,
  plugins: [react(), tailwindcss(), { name: 'page-title', transformIndexHtml: (html) => html.replace('%TITLE%', 'Vantelo') }],
  build: { outDir: WWW, emptyOutDir: false, target: 'es2022', assetsDir: 'assets' },
});

await build({
  configFile: false,
  logLevel: 'warn',
  define: defines,
  build: {
    outDir: WWW,
    emptyOutDir: false,
    copyPublicDir: false,
    minify: false,
    target: 'es2020',
    lib: { entry: resolve(here, 'src/sdk/index.js'), formats: ['iife'], name: 'vanteloSdk', fileName: () => 'agent.js' },
  },
});
writeFileSync(join(WWW, 'agent.exports'), 'export { LaunchType, launchAgent };\n');

// The main page has no inline script, so no hash of its own.
const hashesFile = join(OUT, 'policy/inline-script-hashes.json');
const hashes = JSON.parse(readFileSync(hashesFile, 'utf8'));
writeFileSync(hashesFile, `${JSON.stringify({ ...hashes, '/index.html': [] }, null, 2)}\n`);
console.log(`ui: main UI and web SDK built into ${WWW}`);
