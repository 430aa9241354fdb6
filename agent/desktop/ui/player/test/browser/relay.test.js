import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, test } from 'node:test';
import { launchBrowser, makeClip, startServer, stubShell, waitFor } from './harness.js';

const FRAME = '<!doctype html><title>frame</title><p>frame</p>';
const top = (origins) => `<!doctype html><title>top</title>
${origins.map((o) => `<iframe src="${o}/frame.html"></iframe>`).join('')}`;

// Another program's server on this machine: a page of its own, loaded as a frame of the agent's.
async function localProgram() {
  const other = createServer((_req, res) => res.writeHead(200, { 'content-type': 'text/html' }).end(FRAME));
  await new Promise((done) => other.listen(0, '127.0.0.1', done));
  return { origin: `http://localhost:${other.address().port}`, close: () => other.close() };
}

let server; let listed; let unlisted; let browser; let calls; let page;

before(async () => {
  listed = await localProgram();
  unlisted = await localProgram();
  server = await startServer({
    clip: makeClip(),
    extraPages: {
      '/top.html': (port) => top(['', `http://127.0.0.1:${port}`, listed.origin, unlisted.origin]),
      '/frame.html': FRAME,
      '/next.html': '<!doctype html><title>next</title>',
    },
  });
  browser = await launchBrowser();
  // The shell names the page's own server and one more of the agent's (its TLS server, say).
  calls = await stubShell(browser.context, () => 'answered', { trustedOrigins: [server.origin, listed.origin] });
  page = await browser.context.newPage();
  await page.goto(`${server.origin}/top.html`);
  await waitFor(() => page.frames().length === 5 && page.frames().every((f) => f.url() !== 'about:blank'), 'frames');
});

after(async () => {
  await browser?.close();
  server?.close();
  listed?.close();
  unlisted?.close();
});

const frameOf = (origin) => page.frames().find((f) => f.url() === `${origin}/frame.html`);

// Posts an invoke to the top window as the bridge of a frame does and waits for its answer.
const relayFrom = (frame, name) => frame.evaluate((command) => new Promise((resolve) => {
  const id = Math.floor(Math.random() * 1e9);
  window.addEventListener('message', (event) => {
    if (event.data?.type === 'invoke-return' && event.data.id === id) resolve(event.data.result ?? event.data.error);
  });
  window.top.postMessage({ type: 'invoke', name: command, args: {}, id }, '*');
  setTimeout(() => resolve('no answer'), 1000);
}), name);

test('a frame of another local port gets no answer; a port the shell names does', async () => {
  assert.equal(await relayFrom(frameOf(unlisted.origin), 'get_localhost_url'), 'no answer');
  assert.equal(await relayFrom(frameOf(listed.origin), 'get_bookmarks'), 'answered');
  const names = calls.map((c) => c.name);
  assert.ok(names.includes('get_bookmarks'));
  assert.ok(!names.includes('get_localhost_url'));
});

test('a frame of another local port cannot move the top window', async () => {
  await frameOf(unlisted.origin).evaluate((url) => window.top.postMessage({ type: 'window.location.replace', url }, '*'),
    `${unlisted.origin}/frame.html?moved`);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(page.url(), `${server.origin}/top.html`);
});

test('a frame of an allowed origin runs commands through the top window; others are ignored', async () => {
  await frameOf(server.origin.replace('localhost', '127.0.0.1')).evaluate(() => { document.title = 'from another origin'; });
  await frameOf(unlisted.origin).evaluate(() => { document.title = 'from another local program'; });
  await frameOf(server.origin).evaluate(() => { document.title = 'from the same origin'; });
  await waitFor(() => calls.some((c) => c.args.value === 'from the same origin'), 'relayed title');
  assert.deepEqual(calls.filter((c) => c.name === 'plugin:window|set_title').map((c) => c.args.value), ['from the same origin']);
});

test('only web addresses may replace the top window location', async () => {
  const post = (url) => frameOf(server.origin).evaluate((u) => window.top.postMessage({ type: 'window.location.replace', url: u }, '*'), url);
  await post('javascript:document.title="hijacked"');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await page.title(), 'top');
  await post('/next.html');
  await page.waitForURL('**/next.html');
});
