import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { screenshotPath } from 'agent-ui-shared/test/browser/harness.js';
import { mediaUrl, openLibrary, REAL_AGENT, standInScenarios, texts, waitFor } from './setup.js';

const rowNames = (page) => texts(page, '[data-testid="download-table"] [data-testid="name"]');

describe('the download list as the user watches it', { skip: REAL_AGENT ? 'runs against the stand-in only' : false }, () => {
  const suite = standInScenarios();

  test('a download that finishes keeps its row under the pointer; queued ones stay in queue order', async () => {
    const { agent, media, browser } = suite;
    const done = agent.addDownload(mediaUrl(media.origin, 'Done.mp4', { downloadPath: '/c/Lecture 01.mp4' }));
    await waitFor(() => done.status === 'Completed', 'the first download');
    const queued = [2, 3, 4, 5].map((n) => agent.addDownload(mediaUrl(media.origin, 'Done.mp4', { downloadPath: `/c/Lecture 0${n}.mp4` }),
      { start: false }));
    const page = await openLibrary(browser, agent);
    await page.click('li[data-key="download"] button >> nth=1');
    const order = ['Lecture 02.mp4', 'Lecture 03.mp4', 'Lecture 04.mp4', 'Lecture 05.mp4', 'Lecture 01.mp4'];
    await waitFor(async () => JSON.stringify(await rowNames(page)) === JSON.stringify(order), 'the queue order');
    await waitFor(() => agent.socketCount() > 0, 'the event channel');

    const row = '[data-testid="download-table"] tr:has-text("Lecture 03.mp4")';
    const box = await page.locator(row).boundingBox();
    await page.mouse.move(box.x + box.width / 3, box.y + box.height / 2);
    agent.startDownload(queued[1]);
    await waitFor(async () => (await page.getAttribute(row, 'data-status')) === 'Completed', 'the finished row');
    assert.deepEqual(await rowNames(page), order);
    const under = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest('tr')?.textContent, { x: box.x + box.width / 3, y: box.y + box.height / 2 });
    assert.match(under, /Lecture 03\.mp4/);

    // Shown again, finished downloads go below the unfinished ones.
    await page.click('li[data-key="local"] button >> nth=1');
    await page.click('li[data-key="download"] button >> nth=1');
    await waitFor(async () => (await rowNames(page))[0] === 'Lecture 02.mp4' && (await rowNames(page)).at(-1) === 'Lecture 03.mp4', 'the new order');
  });

  test('before the list arrives the header shows that it loads, not a count of 0', async () => {
    const { agent, media, browser } = suite;
    agent.addDownload(mediaUrl(media.origin, 'hold/One.mp4', { downloadPath: '/c/One.mp4' }), { start: false });
    let release;
    agent.holds.lists = new Promise((done) => { release = done; });
    for (const [path, loading] of [['/', '불러오는 중'], ['/?lng=en', 'Loading']]) {
      const page = await browser.context.newPage();
      await page.goto(`${agent.origin}${path}`);
      await page.waitForSelector('[data-testid="loading"]');
      assert.equal(await page.textContent('[data-testid="loading"]'), loading);
      assert.equal(await page.$('[data-testid="total"]'), null);
      await page.click('li[data-key="download"] button >> nth=1');
      await page.waitForSelector('[data-testid="loading"]');
      assert.equal(await page.$('[data-testid="total"]'), null);
      if (path === '/') await page.screenshot({ path: screenshotPath('downloads-loading') });
    }
    release();
    const [korean, english] = browser.context.pages().slice(-2);
    await waitFor(async () => (await korean.textContent('[data-testid="total"]').catch(() => null)) === '총 1', 'the Korean count');
    await waitFor(async () => (await english.textContent('[data-testid="total"]').catch(() => null)) === 'Total 1', 'the English count');
    assert.equal(await korean.$('[data-testid="loading"]'), null);
  });
});
