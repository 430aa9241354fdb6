import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, makeClip, MASK, startServer, stubShell, TLS_HOST } from 'agent-ui-shared/test/browser/harness.js';

const PAGE = `<!doctype html><title>pages</title><script>
window.ready = navigator.serviceWorker.controller ? Promise.resolve()
  : new Promise((done) => navigator.serviceWorker.addEventListener('controllerchange', done));
window.vantelo.startService(null, '/vantelo-service.js', { scope: '/' });
</script>`;

let server; let browser; let page;

before(async () => {
  server = await startServer({ clip: makeClip(), extraPages: { '/pages.html': PAGE } });
  browser = await launchBrowser();
  await stubShell(browser.context, (name) => (name === 'get_host_url' ? `${server.origin}/` : null));
  page = await browser.context.newPage();
  await page.goto(`${server.origin}/pages.html`);
  await page.evaluate(() => window.ready);
});

after(async () => {
  await browser?.close();
  server?.close();
});

const fetchIn = (url, init) => page.evaluate(async ([u, i]) => {
  try {
    const answer = await fetch(u, i);
    return { status: answer.status, bytes: (await answer.arrayBuffer()).byteLength };
  } catch (error) {
    return { error: String(error) };
  }
}, [url, init]);

test('a GET to the local TLS host that cannot connect is fetched once more from the plain port', async () => {
  server.requests.length = 0;
  const query = `?playback-session=S1&fallback=${server.port ^ MASK}`;
  const answer = await fetchIn(`https://${TLS_HOST}:5226/stream/clip.webm${query}`, { headers: { Range: 'bytes=0-9' } });
  assert.deepEqual(answer, { status: 206, bytes: 10 });
  assert.deepEqual(server.requests.map(({ method, path, search, range }) => ({ method, path, search, range })),
    [{ method: 'GET', path: '/stream/clip.webm', search: query, range: 'bytes=0-9' }]);
});

test('a POST is not taken over and gets no retry', async () => {
  server.requests.length = 0;
  const answer = await fetchIn(`https://${TLS_HOST}:5226/stream/close?playback-session=S1&fallback=${server.port ^ MASK}`, { method: 'POST' });
  assert.match(answer.error, /TypeError/);
  assert.deepEqual(server.requests, []);
});

test('an HTTP error of the plain port reaches the page unchanged, without a retry', async () => {
  server.requests.length = 0;
  const answer = await fetchIn(`${server.origin}/stream/missing.webm?fallback=${server.port ^ MASK}`);
  assert.equal(answer.status, 404);
  assert.equal(server.requests.length, 1);
});
