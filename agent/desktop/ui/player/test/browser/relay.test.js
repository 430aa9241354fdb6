import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, makeClip, startServer, stubShell, waitFor } from './harness.js';

const FRAME = '<!doctype html><title>frame</title><p>frame</p>';
const top = (otherOrigin) => `<!doctype html><title>top</title>
<iframe id="same" src="/frame.html"></iframe><iframe id="other" src="${otherOrigin}/frame.html"></iframe>`;

let server; let browser; let calls; let page;

before(async () => {
  server = await startServer({
    clip: makeClip(),
    extraPages: {
      '/top.html': (port) => top(`http://127.0.0.1:${port}`),
      '/frame.html': FRAME,
      '/next.html': '<!doctype html><title>next</title>',
    },
  });
  browser = await launchBrowser();
  calls = await stubShell(browser.context, () => null);
  page = await browser.context.newPage();
  await page.goto(`${server.origin}/top.html`);
  await waitFor(() => page.frames().length === 3 && page.frames().every((f) => f.url() !== 'about:blank'), 'frames');
});

after(async () => {
  await browser?.close();
  server?.close();
});

const frameOf = (host) => page.frames().find((f) => f.url().includes(host) && f.url().endsWith('/frame.html'));

test('a frame of an allowed origin runs commands through the top window; others are ignored', async () => {
  await frameOf('127.0.0.1').evaluate(() => { document.title = 'from another origin'; });
  await frameOf('localhost').evaluate(() => { document.title = 'from the same origin'; });
  await waitFor(() => calls.some((c) => c.args.value === 'from the same origin'), 'relayed title');
  assert.deepEqual(calls.filter((c) => c.name === 'plugin:window|set_title').map((c) => c.args.value), ['from the same origin']);
});

test('only web addresses may replace the top window location', async () => {
  const post = (url) => frameOf('localhost').evaluate((u) => window.top.postMessage({ type: 'window.location.replace', url: u }, '*'), url);
  await post('javascript:document.title="hijacked"');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await page.title(), 'top');
  await post('/next.html');
  await page.waitForURL('**/next.html');
});
