// The pieces of the incremental page build: what the pages are made of, and copying a fresh
// build over the last one so that unchanged files keep their times.
import { createHash } from 'node:crypto';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';

// Every file under `root` by its path from there, in a fixed order; folders named in `skip`
// are left out wherever they lie.
export function listFiles(root, skip = []) {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        if (!skip.includes(entry.name)) walk(path);
      } else if (entry.isFile()) {
        found.push(relative(root, path));
      }
    }
  };
  if (existsSync(root)) walk(root);
  return found;
}

// One digest of the named files' paths and bytes and of the settings.
export function digestOf(root, files, settings) {
  const hash = createHash('sha256');
  hash.update(JSON.stringify(settings));
  for (const file of files) {
    hash.update(`\0${file}\0`);
    hash.update(readFileSync(join(root, file)));
  }
  return hash.digest('hex');
}

const sameBytes = (a, b) => statSync(a).size === statSync(b).size && readFileSync(a).equals(readFileSync(b));

// Makes `to` hold what `from` holds: new and changed files are copied, files that are gone are
// removed, unchanged ones are left alone. Gives the paths that changed.
export function syncChanged(from, to) {
  const changed = [];
  const fresh = listFiles(from);
  for (const file of fresh) {
    const target = join(to, file);
    if (existsSync(target) && sameBytes(join(from, file), target)) continue;
    mkdirSync(dirname(target), { recursive: true });
    copyFileSync(join(from, file), target);
    changed.push(file);
  }
  const kept = new Set(fresh);
  for (const file of listFiles(to)) {
    if (kept.has(file)) continue;
    rmSync(join(to, file));
    changed.push(file);
  }
  return changed;
}
