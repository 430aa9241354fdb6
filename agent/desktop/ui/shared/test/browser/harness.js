// Shared parts of the browser tests: a test clip made with ffmpeg, a local server that
// serves the built pages, the stream and a small stand-in for the agent's subtitle
// proxy, and Debian's chromium with a stub of the shell's command interface.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { buildSettings } from '../../build-settings.config.js';

const here = fileURLToPath(new URL('.', import.meta.url));
export const BUILD = resolve(here, '../../../../../../build/ui');
export const SCREENSHOTS = join(BUILD, 'screenshots');
const WWW = join(BUILD, 'www');
export const MASK = buildSettings.fallbackPortMask;
export const TLS_HOST = buildSettings.localTlsHost;

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml', '.webm': 'video/webm' };

export const SUBTITLES = 'WEBVTT\n\n00:00:00.000 --> 00:00:30.000\nHello <subtitle>\n';

// An 8 s VP8/Opus clip with a key frame every second, made once per build folder.
export function makeClip() {
  const file = join(BUILD, '..', 'ui-test-media', 'clip.webm');
  if (existsSync(file)) return file;
  mkdirSync(dirname(file), { recursive: true });
  const partial = `${file}.${process.pid}.webm`;
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=15',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000', '-t', '8', '-c:v', 'libvpx',
    '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '300k', '-g', '15', '-c:a', 'libopus', '-y', partial]);
  renameSync(partial, file);
  return file;
}

export function sendRange(req, res, file) {
  const size = statSync(file).size;
  const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '');
  const headers = { 'content-type': 'video/webm', 'accept-ranges': 'bytes', 'access-control-allow-origin': '*' };
  if (!range) {
    res.writeHead(200, { ...headers, 'content-length': size });
    res.end(readFileSync(file));
    return;
  }
  const start = range[1] === '' ? size - Number(range[2]) : Number(range[1]);
  const end = range[1] !== '' && range[2] !== '' ? Math.min(Number(range[2]), size - 1) : size - 1;
  res.writeHead(206, { ...headers, 'content-range': `bytes ${start}-${end}/${size}`, 'content-length': end - start + 1 });
  res.end(readFileSync(file).subarray(start, end + 1));
}

// The local server; `extraPages` maps paths to HTML (or to a function of the port). `requests` records every request as {method, path, range}.
export async function startServer({ clip, extraPages = {} }) {
  const requests = [];
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    requests.push({ method: req.method, path: url.pathname, search: url.search, range: req.headers.range });
    if (url.pathname === '/stream/close') {
      res.writeHead(200, { 'access-control-allow-origin': '*' }).end();
    } else if (url.pathname.startsWith('/stream/')) {
      if (url.pathname === '/stream/clip.webm') sendRange(req, res, clip);
      else res.writeHead(404).end();
    } else if (url.pathname === '/proxy') {
      // Stands in for the agent's subtitle proxy, which converts the track at `url`.
      res.writeHead(200, { 'content-type': 'text/vtt', 'access-control-allow-origin': '*' }).end(SUBTITLES);
    } else if (extraPages[url.pathname]) {
      const html = extraPages[url.pathname];
      res.writeHead(200, { 'content-type': 'text/html' }).end(typeof html === 'function' ? html(port) : html);
    } else {
      const file = normalize(join(WWW, url.pathname));
      if (!file.startsWith(WWW)) return res.writeHead(404).end();
      let body;
      try {
        body = readFileSync(file);
      } catch {
        return res.writeHead(404).end();
      }
      res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-cache, no-store' });
      res.end(body);
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const port = server.address().port;
  const close = () => {
    server.closeAllConnections();
    server.close();
  };
  return { server, port, origin: `http://localhost:${port}`, requests, close };
}

// `options` go to the browser context (a user agent, a viewport, a colour scheme).
export async function launchBrowser(options = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'player-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 720 },
    ...options,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
      // The local TLS host must fail at the network level without asking any resolver.
      `--host-resolver-rules=MAP ${TLS_HOST} ~NOTFOUND`],
  });
  return { context, close: async () => { await context.close(); rmSync(profile, { recursive: true, force: true }); } };
}

// A stub of the shell's command interface: every call is recorded and answered by
// `answer(name, args)` (a value, or a thrown value for a rejection). `trustedOrigins` are the
// origins the shell hands its pages.
export async function stubShell(context, answer, { trustedOrigins = [] } = {}) {
  const calls = [];
  await context.exposeBinding('agentShellCall', async (_source, name, args) => {
    calls.push({ name, args, at: Date.now() });
    try {
      return { result: (await answer(name, args)) ?? null };
    } catch (error) {
      return { error };
    }
  });
  await context.addInitScript((trusted) => {
    window.__AGENT_SHELL__ = {
      invoke: (name, args) => window.agentShellCall(name, args ?? {})
        .then((answer) => ('error' in answer ? Promise.reject(answer.error) : answer.result)),
      trustedOrigins: trusted,
    };
  }, trustedOrigins);
  await context.addInitScript({ path: join(BUILD, 'shell/player-bridge.js') });
  return calls;
}

// Polls until `predicate` holds; the bound only ends a wait that would never succeed, so it is
// wide enough for a machine that runs many browsers at once.
export async function waitFor(predicate, what, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

export function screenshotPath(name) {
  mkdirSync(SCREENSHOTS, { recursive: true });
  return join(SCREENSHOTS, `${name}.png`);
}
