// Builds the pages into build/ui at the repository root:
//   build/ui/www/               the folder the asset embedder embeds, its root is "/": the player
//                               and updater pages, the service worker, /updater.js,
//                               /@tailwindcss/browser@4 and /.gitignore
//   build/ui/shell/             the shell's own scripts, embedded apart from the pages:
//     player-bridge.js          the script the shell injects into every page of its main window
//     page-api.js, media-sources.js, channel.js, close-requested.js   the page API, the command
//                               channel and the close request of every window, updater-api.js
//                               and updater-event.js the updater window's page API and its events
//   build/ui/policy/inline-script-hashes.json   CSP hashes of the pages' inline scripts (embedded
//                               apart from the pages for the policy the agent sends with them)
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { defines } from 'agent-ui-shared/build-settings.config.js';
import { drawSheet, spriteRules } from './skin/sprite.js';

const here = dirname(fileURLToPath(import.meta.url));
// AGENT_UI_OUT: another folder for the same files (the incremental build stages them there).
export const OUT = resolve(process.env.AGENT_UI_OUT ?? resolve(here, '../../../../build/ui'));
const WWW = join(OUT, 'www');

async function bundle(entry, outFile, { minify = true } = {}) {
  await build({
    configFile: false,
    logLevel: 'warn',
    define: defines,
    build: {
      outDir: dirname(outFile),
      emptyOutDir: false,
      minify,
      target: 'es2022',
      lib: { entry: resolve(here, entry), formats: ['iife'], name: 'agentBundle', fileName: () => outFile.split('/').pop() },
      rollupOptions: { output: { extend: true } },
    },
  });
}

const inlineScripts = (html) => [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);

function inlineScriptHashes(html) {
  return inlineScripts(html).map((text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`);
}

rmSync(OUT, { recursive: true, force: true });
mkdirSync(join(WWW, 'tessaro/images'), { recursive: true });

await bundle('src/bridge/index.js', join(OUT, 'shell/player-bridge.js'));
// The shell's own scripts, carried as they are: the shell writes its values in for their
// placeholders (__AGENT_SHELL_LABEL__, ...) before it runs them.
for (const script of ['page-api.js', 'media-sources.js', 'channel.js', 'close-requested.js', 'updater-api.js',
  'updater-event.js']) {
  copyFileSync(join(here, 'src/shell', script), join(OUT, 'shell', script));
}
await bundle('src/player/index.js', join(WWW, 'tessaro/tessaro.js'));
await bundle('src/service-worker/vantelo-service.js', join(WWW, 'vantelo-service.js'));
await bundle('src/service-worker/vantelo-service.js', join(WWW, 'vantelo-service.dev.js'), { minify: false });

const page = readFileSync(join(here, 'src/player/index.html'), 'utf8');
writeFileSync(join(WWW, 'tessaro/index.html'), page);
writeFileSync(join(WWW, 'tessaro/tessaro.css'), `${readFileSync(join(here, 'skin/tessaro.css'), 'utf8')}\n${spriteRules()}\n`);
writeFileSync(join(WWW, 'tessaro/tessaro.png'), drawSheet());
writeFileSync(join(WWW, 'tessaro/tessaro.exports'), 'export { Tessaro };\n');
for (const icon of ['plus', 'pencil', 'trash', 'bookmark']) {
  copyFileSync(join(here, `skin/images/${icon}.svg`), join(WWW, `tessaro/images/${icon}.svg`));
}
// The updater page is one static file beside the player. Its script is kept in a file of its own
// for the type check and written into the page as the inline script that the page's policy admits
// by its hash.
const UPDATER_SCRIPT_TAG = '<script src="updater.js"></script>';
const updaterSource = readFileSync(join(here, '../updater/index.html'), 'utf8');
if (!updaterSource.includes(UPDATER_SCRIPT_TAG)) throw new Error(`updater/index.html lacks ${UPDATER_SCRIPT_TAG}`);
const updaterScript = readFileSync(join(here, '../updater/updater.js'), 'utf8');
const updaterPage = updaterSource.replace(UPDATER_SCRIPT_TAG, () => `<script>\n${updaterScript}</script>`);
mkdirSync(join(WWW, 'updater'), { recursive: true });
writeFileSync(join(WWW, 'updater/index.html'), updaterPage);
// Carried beside it, loaded by no page: the updater dialog's script on its own, the browser build
// of Tailwind CSS (utility styles made in the page) and the ignore list of the pages' folder.
writeFileSync(join(WWW, 'updater.js'), `${inlineScripts(updaterPage).join('\n').trim()}\n`);
mkdirSync(join(WWW, '@tailwindcss'), { recursive: true });
const tailwindBrowser = createRequire(import.meta.url).resolve('@tailwindcss/browser');
copyFileSync(tailwindBrowser, join(WWW, '@tailwindcss/browser@4'));
writeFileSync(join(WWW, '.gitignore'), '*.min.js\n*.min.mjs\n*.mjs\n');
mkdirSync(join(OUT, 'policy'), { recursive: true });
writeFileSync(join(OUT, 'policy/inline-script-hashes.json'),
  `${JSON.stringify({ '/tessaro/index.html': inlineScriptHashes(page),
    '/updater/index.html': inlineScriptHashes(updaterPage) }, null, 2)}\n`);
console.log(`ui: pages built into ${OUT}`);
