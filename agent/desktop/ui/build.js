// Builds the pages into build/ui only when what they are made of changed (the workspaces'
// sources, the installed packages, the build settings), so that a build of a built tree
// rebuilds nothing. The workspaces build into a staging folder; only the files whose bytes
// changed reach build/ui, so the asset embedder and the compiler redo only what changed.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { digestOf, listFiles, syncChanged } from './incremental.js';
import { buildSettings } from './player/build-settings.config.js';

const here = dirname(fileURLToPath(import.meta.url));
const BUILD = resolve(here, '../../../build');
const OUT = join(BUILD, 'ui');
const STAGING = join(BUILD, 'ui-staging');
const STAMP = join(OUT, '.inputs');
// What the workspaces write; build/ui also holds the tests' screenshots, which stay.
const PARTS = ['www', 'shell', 'policy'];

const sources = listFiles(here, ['node_modules', 'test']);
const digest = digestOf(here, [...sources, 'node_modules/.package-lock.json'], buildSettings);
const stamp = existsSync(STAMP) ? readFileSync(STAMP, 'utf8') : '';
if (stamp === digest && PARTS.every((part) => existsSync(join(OUT, part)))) {
  console.log('ui: pages up to date');
  process.exit(0);
}

rmSync(STAMP, { force: true });
const built = spawnSync('npm', ['run', 'build', '--workspaces', '--if-present'], {
  cwd: here, stdio: 'inherit', env: { ...process.env, AGENT_UI_OUT: STAGING },
});
if (built.status !== 0) process.exit(built.status ?? 1);
const changed = PARTS.flatMap((part) => syncChanged(join(STAGING, part), join(OUT, part)).map((file) => join(part, file)));
rmSync(STAGING, { recursive: true, force: true });
writeFileSync(STAMP, digest);
console.log(`ui: ${changed.length} file(s) of the pages changed`);
