import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, test } from 'vitest';
import { digestOf, listFiles, syncChanged } from '../../../incremental.js';

const UI = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const OUT = resolve(UI, '../../../build/ui');

const folders = [];
function folder(files) {
  const root = mkdtempSync(join(tmpdir(), 'pages-'));
  folders.push(root);
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, name)), { recursive: true });
    writeFileSync(join(root, name), text);
  }
  return root;
}
afterEach(() => { for (const root of folders.splice(0)) rmSync(root, { recursive: true, force: true }); });

const LONG_AGO = new Date('2020-01-01T00:00:00Z');
const mtime = (path) => statSync(path).mtimeMs;

describe('the incremental page build', () => {
  test('a fresh build reaches the last one as changed, new and removed files only', () => {
    const fresh = folder({ 'same.js': 'same', 'sub/changed.js': 'new text', 'sub/new.css': 'added', '.gitignore': '*.mjs' });
    const last = folder({ 'same.js': 'same', 'sub/changed.js': 'old text', 'gone.js': 'removed', '.gitignore': '*.mjs' });
    for (const file of ['same.js', '.gitignore']) utimesSync(join(last, file), LONG_AGO, LONG_AGO);

    expect(syncChanged(fresh, last).sort()).toEqual(['gone.js', 'sub/changed.js', 'sub/new.css']);
    expect(listFiles(last)).toEqual(listFiles(fresh));
    expect(readFileSync(join(last, 'sub/changed.js'), 'utf8')).toBe('new text');
    expect([mtime(join(last, 'same.js')), mtime(join(last, '.gitignore'))]).toEqual([LONG_AGO.getTime(), LONG_AGO.getTime()]);
    expect(syncChanged(fresh, last)).toEqual([]);
  });

  test('the digest changes with a source\'s bytes, a new source or a setting, and with nothing else', () => {
    const root = folder({ 'a.js': 'one', 'node_modules/x/index.js': 'dependency', 'test/a.test.js': 'a test' });
    const sources = () => listFiles(root, ['node_modules', 'test']);
    expect(sources()).toEqual(['a.js']);
    const first = digestOf(root, sources(), { mask: 1 });
    utimesSync(join(root, 'a.js'), LONG_AGO, LONG_AGO);
    writeFileSync(join(root, 'test/a.test.js'), 'another test');
    expect(digestOf(root, sources(), { mask: 1 })).toBe(first);
    expect(digestOf(root, sources(), { mask: 2 })).not.toBe(first);
    writeFileSync(join(root, 'a.js'), 'two');
    const changed = digestOf(root, sources(), { mask: 1 });
    expect(changed).not.toBe(first);
    writeFileSync(join(root, 'b.js'), '');
    expect(digestOf(root, sources(), { mask: 1 })).not.toBe(changed);
  });

  // On the real tree: the build runs once if it must, then a second run touches no file.
  test('a build of a built tree rebuilds nothing', () => {
    execFileSync('npm', ['run', '--silent', 'build'], { cwd: UI, stdio: 'pipe' });
    const files = ['www', 'shell', 'policy'].flatMap((part) => listFiles(join(OUT, part)).map((f) => join(OUT, part, f)));
    expect(files.length).toBeGreaterThan(10);
    const before = files.map(mtime);
    const said = execFileSync('npm', ['run', '--silent', 'build'], { cwd: UI, encoding: 'utf8' });
    expect(said).toContain('ui: pages up to date');
    expect(files.map(mtime)).toEqual(before);
    expect(existsSync(join(OUT, 'www/index.html'))).toBe(true);
  }, 600000);
});
