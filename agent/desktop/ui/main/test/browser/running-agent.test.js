// The main UI in chromium against the local server of a running agent (AGENT_UI_BASE_URL; the
// e2e suite starts the built agent and runs this file): a download started on the downloads page
// goes through the agent's queue, reports its progress over the event channel and lands in the
// library, whose rows are then removed. Screenshots of both pages go to build/ui/screenshots.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { screenshotPath } from 'agent-ui-shared/test/browser/harness.js';
import { mediaUrl, openBrowser, openLibrary, REAL_AGENT, startAgent, startMediaServer, USER_AGENT, waitFor } from './setup.js';

// The other settings the built pages took from the build, which the served SDK must name.
const SDK_HOSTS = ['AGENT_APP_LINK_HOST', 'AGENT_SERVICE_APP_HOST', 'AGENT_SERVICE_API_HOST']
  .map((name) => process.env[name]).filter(Boolean);

describe('main UI on the running agent', { skip: REAL_AGENT ? false : 'needs AGENT_UI_BASE_URL' }, () => {
  let agent; let media; let browser;
  before(async () => {
    agent = await startAgent();
    // The agent reports progress at most every 250 ms, and reports the bytes it has written
    // once its next read returns: 512 bytes show while the source holds after 768.
    media = await startMediaServer({ chunk: 256, pauseMs: 400, holdAt: 768 });
    browser = await openBrowser(agent);
  });
  after(async () => {
    await browser?.close();
    agent?.close();
    media?.close();
  });

  const local = (path, init = {}) => fetch(`${agent.origin}${path}`, { ...init, headers: { 'user-agent': USER_AGENT, ...init.headers } });
  // A name of this run: the agent may hold items of earlier ones.
  const name = `Lecture ${Date.now()}.mp4`;
  const key = `/courses/math/${name}`;
  const downloadRow = `[data-testid="download-table"] tbody tr:has-text("${name}")`;
  const openSection = (page, key) => page.click(`li[data-key="${key}"] > button:nth-child(2)`);
  const contentRow = `[data-testid="content-table"] tbody tr:has-text("${name}")`;
  const listed = async () => (await (await local('/content')).json()).filter((c) => c.key === key);

  // Each variant reloads the page: the lists then come from the agent afresh.
  async function screenshots(page, name, ready) {
    for (const [lng, theme] of [['ko', 'light'], ['ko', 'dark'], ['en', 'dark'], ['en', 'light']]) {
      await page.evaluate((t) => localStorage.setItem('theme', t), theme);
      await page.goto(`${agent.origin}/index.html?lng=${lng}`);
      await openSection(page, name === 'downloads' ? 'download' : 'local');
      await ready(page);
      assert.equal(await page.getAttribute('[data-testid="theme-root"]', 'data-theme'), theme);
      await page.screenshot({ path: screenshotPath(`agent-${name}-${theme}-${lng}`) });
    }
    await page.evaluate(() => { localStorage.removeItem('theme'); localStorage.removeItem('i18nextLng'); });
    await page.goto(`${agent.origin}/index.html`);
  }

  test('a download from the downloads page shows its progress, finishes into the library and is removed', async () => {
    const page = await openLibrary(browser, agent, '/index.html');
    await openSection(page, 'download');
    assert.equal(await page.textContent('[data-testid="section-title"]'), '다운로드');
    await page.waitForSelector('[data-testid="total"]');

    const url = mediaUrl(media.origin, 'hold/lecture.mp4', { downloadPath: key });
    await page.evaluate((u) => window.requestNavigate({ pathname: '/command/download', search: `?url=${encodeURIComponent(u)}` }), url);
    await waitFor(async () => (await page.textContent(`${downloadRow} [data-testid="percent"]`).catch(() => null)) === '25%',
      'progress of the held download', 20000);
    assert.equal(await page.textContent(`${downloadRow} [data-testid="sizes"]`), '(512 B / 2 KB)');
    assert.match(await page.textContent(downloadRow), /다운로드 중/);
    assert.match(await page.textContent(downloadRow), /\/courses\/math\//);
    assert.equal(await page.textContent('[data-testid="badge"]'), '1');
    // After a reload the row shows what the agent has stored, which may be ahead of the events.
    await screenshots(page, 'downloads', (p) => waitFor(() => p.$(`${downloadRow} [data-testid="percent"]`), 'the held download after a reload'));

    // The rest of the body: the row completes from the events alone, and the badge goes.
    await openSection(page, 'download');
    await waitFor(() => page.$(`${downloadRow} [data-testid="percent"]`), 'the row', 20000);
    media.release();
    await waitFor(async () => (await page.textContent(downloadRow)).includes('완료'), 'completion', 20000);
    await waitFor(async () => (await page.$('[data-testid="badge"]')) === null, 'the badge to go');

    // The library lists it with its size, under its folder, as the agent answers it.
    await openSection(page, 'local');
    await waitFor(() => page.$(contentRow), 'the download in the library');
    assert.equal(await page.textContent(`${contentRow} [data-testid="size"]`), '2 KB');
    assert.match(await page.textContent(contentRow), /무제한/);
    const [record] = await listed();
    assert.equal(record.size, 2048);
    assert.ok('expiresOn' in record, 'GET /content names expiresOn');
    await screenshots(page, 'library', (p) => waitFor(() => p.$(contentRow), 'the library row'));

    // The finished download leaves the download list only after its confirmation; the file stays.
    await openSection(page, 'download');
    await page.click(`${downloadRow} [data-testid="manage"]`);
    assert.match(await page.textContent('[data-dialog="delete"]'), /삭제하시겠습니까\?다운로드 목록에서만 삭제됩니다\./);
    await page.click('[data-dialog="delete"] button:has-text("목록에서 삭제")');
    await waitFor(async () => (await page.$(downloadRow)) === null, 'the download row to go');
    assert.ok((await (await local('/download')).json()).every((d) => d.url !== url));
    assert.equal((await listed()).length, 1, 'the content stays');

    // Removing the content asks first; "NO" keeps it.
    await openSection(page, 'local');
    await waitFor(() => page.$(contentRow), 'the library row');
    await page.click(`${contentRow} [data-testid="delete-row"]`);
    assert.equal(await page.textContent('[data-dialog="delete"] p'), '삭제하시겠습니까?');
    await page.click('[data-dialog="delete"] button:has-text("아니요")');
    assert.equal((await listed()).length, 1);
    await page.click(`${contentRow} [data-testid="delete-row"]`);
    await page.click('[data-dialog="delete"] button:has-text("목록에서 삭제")');
    await waitFor(async () => (await page.$(contentRow)) === null, 'the library row to go');
    assert.deepEqual(await listed(), []);
  });

  test('the served web SDK names the hosts of the build', { skip: SDK_HOSTS.length ? false : 'no SDK hosts given' }, async () => {
    const sdk = await (await local('/agent.js')).text();
    for (const host of SDK_HOSTS) assert.ok(sdk.includes(JSON.stringify(host)), `agent.js names ${host}`);
  });
});
