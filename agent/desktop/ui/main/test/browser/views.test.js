import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { screenshotPath } from 'agent-ui-shared/test/browser/harness.js';
import { mediaUrl, openBrowser, openLibrary, REAL_AGENT, resetStandIn, startAgent, startStandInSuite, texts, waitFor } from './setup.js';

const DAY = 86400000;
const rowNames = (page) => texts(page, '[data-testid="content-table"] [data-testid="contents"]');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Four played lessons, the second expired; modifiedAt gives the recent order 2, 3, 4, 1.
function addLessons(agent) {
  const base = Date.now() - 10 * DAY;
  [[1, 100, 1], [2, 300, 4], [3, 200, 3], [4, 400, 2]].forEach(([n, size, modified]) => agent.addContent({
    key: `/courses/math/Lesson ${n}.mp4`, url: `https://media.example/l${n}.mp4`, size, duration: 600000000,
    lastPlayedTime: 3725900000 / 10, modifiedAt: base + modified,
    ...(n === 2 ? { expiresOn: Date.now() - DAY } : {}),
  }));
}

describe('library views against the stand-in', { skip: REAL_AGENT ? 'runs against the stand-in only' : false }, () => {
  let suite; let agent; let media; let browser;
  before(async () => {
    suite = await startStandInSuite();
    ({ agent, media, browser } = suite);
  });
  after(() => suite?.close());
  beforeEach(async () => {
    await resetStandIn(agent, browser);
    addLessons(agent);
  });
  afterEach(async () => {
    for (const open of browser.context.pages()) await open.close();
  });

  const searchFor = async (page, text, expected) => {
    await page.fill('[data-testid="search"]', text);
    await waitFor(async () => JSON.stringify(await rowNames(page)) === JSON.stringify(expected), `rows for "${text}"`);
  };
  const viewState = async (page) => ({
    search: await page.inputValue('[data-testid="search"]'),
    expiredOnly: await page.isChecked('[data-testid="expired-only"]'),
    deleteButton: (await page.$('[data-testid="delete-selected"]')) !== null,
    total: await page.textContent('[data-testid="total"]'),
    rows: await rowNames(page),
  });

  test('Local and Recent each start with no search, sort, selection or expired-only switch; a folder keeps the view', async () => {
    const page = await openLibrary(browser, agent);
    const loaded = ['Lesson 1.mp4', 'Lesson 2.mp4', 'Lesson 3.mp4', 'Lesson 4.mp4'];
    await waitFor(async () => (await rowNames(page)).length === 4, 'the library');
    await page.click('[data-sort="fileSize"]');
    await searchFor(page, 'lesson 3', ['Lesson 3.mp4']);
    await page.check('[data-testid="content-table"] tbody tr:has-text("Lesson 3") input[type="checkbox"]');
    await page.check('[data-testid="expired-only"]');
    await page.waitForSelector('[data-testid="empty-state"]');

    await page.click('li[data-key="recent"] >> text=최근 재생');
    await waitFor(async () => (await rowNames(page)).length === 4, 'the recent list');
    assert.deepEqual(await viewState(page), { search: '', expiredOnly: false, deleteButton: false, total: '총 4',
      rows: ['Lesson 2.mp4', 'Lesson 3.mp4', 'Lesson 4.mp4', 'Lesson 1.mp4'] });
    await searchFor(page, 'lesson 2', ['Lesson 2.mp4']);

    await page.click('li[data-key="local"] >> text=로컬');
    await waitFor(async () => (await rowNames(page)).length === 4, 'the library again');
    assert.deepEqual(await viewState(page), { search: '', expiredOnly: false, deleteButton: false, total: '총 4', rows: loaded });

    // Choosing a folder only filters the Local view that is on screen.
    await searchFor(page, 'lesson 1', ['Lesson 1.mp4']);
    await page.click('li[data-key="/courses/"] button >> nth=0');
    await page.click('li[data-key="/courses/math/"] >> text=math');
    assert.equal(await page.inputValue('[data-testid="search"]'), 'lesson 1');
    assert.deepEqual(await rowNames(page), ['Lesson 1.mp4']);
  });

  test('content added at the same time adds every new folder to the sidebar, whichever item answers first', async () => {
    const page = await openLibrary(browser, agent);
    await page.waitForSelector('li[data-key="/courses/"]');
    const added = ['alpha', 'beta', 'gamma'].map((folder) => agent.addContent({
      key: `/${folder}/Intro.mp4`, url: `https://media.example/${folder}.mp4`, size: 10,
    }));
    // The first item answers at once, the other two while the sidebar rebuilds its tree.
    agent.holds.content = (id) => (id === added[0].id ? null : sleep(300));
    for (const record of added) agent.send({ type: 'content', name: 'Added', id: record.id });
    const folders = () => page.$$eval('[data-testid="sidebar"] li[data-key^="/"]', (nodes) => nodes.map((n) => n.dataset.key));
    await waitFor(async () => (await folders()).length === 4, 'four top folders');
    // First seen, first listed: alpha answered first; beta and gamma in whichever order they answered.
    const [courses, alpha, ...held] = await folders();
    assert.deepEqual([courses, alpha, held.sort()], ['/courses/', '/alpha/', ['/beta/', '/gamma/']]);
  });

  test('an expired row keeps the row separators and the played time stays on one line', async () => {
    const page = await openLibrary(browser, agent);
    await waitFor(async () => (await rowNames(page)).length === 4, 'the library');
    for (const width of [800, 1200]) {
      await page.setViewportSize({ width, height: 900 });
      const look = await page.$$eval('[data-testid="content-table"] tbody tr', (rows) => rows.map((row) => {
        const cells = [...row.cells];
        const walker = document.createTreeWalker(cells[2], NodeFilter.SHOW_TEXT);
        const lines = new Set();
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const range = document.createRange();
          range.selectNodeContents(node);
          for (const rect of range.getClientRects()) lines.add(Math.round(rect.top));
        }
        return {
          cellOpacity: [...new Set(cells.map((c) => getComputedStyle(c).opacity))],
          separator: getComputedStyle(cells[1]).borderBottomColor,
          contentOpacity: getComputedStyle(cells[1].firstElementChild).opacity,
          playbackLines: lines.size,
        };
      }));
      const [first, expired] = look;
      assert.deepEqual(look.map((r) => r.cellOpacity), [['1'], ['1'], ['1'], ['1']], `cells at ${width}`);
      assert.equal(expired.separator, first.separator);
      assert.deepEqual(look.map((r) => r.contentOpacity), ['1', '0.3', '1', '1']);
      assert.deepEqual(look.map((r) => r.playbackLines), [1, 1, 1, 1], `played time lines at ${width}`);
      await page.screenshot({ path: screenshotPath(`library-expired-row-${width}`) });
    }
  });

  test('the pause button shows its request at once; the row changes with the events, and not on a failure', async () => {
    let release;
    agent.holds.pause = new Promise((done) => { release = done; });
    agent.addDownload(mediaUrl(media.origin, 'hold/Stalled.mp4', { downloadPath: '/courses/Stalled.mp4' }));
    const page = await openLibrary(browser, agent);
    await page.click('li[data-key="download"] >> text=다운로드');
    const row = '[data-testid="download-table"] tr:has-text("Stalled.mp4")';
    await waitFor(async () => (await page.textContent(`${row} [data-testid="percent"]`).catch(() => null)) === '25%', 'the stalled download');
    const button = (label) => page.$eval(`${row} button[data-testid="${label}"]`, (b) => ({
      busy: b.getAttribute('aria-busy') === 'true', disabled: b.disabled, spinner: b.querySelector('[data-testid="pending"]') !== null,
    }));
    assert.deepEqual(await button('pause'), { busy: false, disabled: false, spinner: false });

    await page.click(`${row} button[data-testid="pause"]`);
    await waitFor(async () => (await button('pause')).busy, 'the pending pause', 1000);
    assert.deepEqual(await button('pause'), { busy: true, disabled: true, spinner: true });
    assert.match(await page.textContent(row), /다운로드 중/);
    await page.screenshot({ path: screenshotPath('downloads-pause-pending') });
    release();
    await waitFor(async () => (await page.getAttribute(row, 'data-status')) === 'Paused', 'the paused row');
    assert.deepEqual(await button('resume'), { busy: false, disabled: false, spinner: false });

    await page.click(`${row} button[data-testid="resume"]`);
    await waitFor(async () => (await page.getAttribute(row, 'data-status')) === 'InProgress', 'the resumed row');
    agent.holds.pause = new Promise((done) => { release = done; });
    await page.click(`${row} button[data-testid="pause"]`);
    await waitFor(async () => (await button('pause')).busy, 'the second pending pause', 1000);
    release('fail');
    await waitFor(async () => !(await button('pause')).busy, 'the failed pause to end');
    assert.equal(await page.getAttribute(row, 'data-status'), 'InProgress');
    assert.match(await page.textContent(row), /다운로드 중/);
  });
});

// The expiry date follows the browser's own locale, whatever language the texts are in.
describe('expiry dates', { skip: REAL_AGENT ? 'runs against the stand-in only' : false }, () => {
  let agent;
  before(async () => {
    agent = await startAgent();
    agent.addContent({ key: '/courses/Dated.mp4', url: 'https://media.example/d.mp4', expiresOn: new Date(2030, 11, 31, 12).getTime() });
  });
  after(() => agent?.close());

  for (const { locale, lng, title, date } of [
    { locale: 'de-DE', lng: 'ko', title: '로컬', date: '31.12.2030' },
    { locale: 'ko-KR', lng: 'en', title: 'Local', date: '2030. 12. 31.' },
  ]) {
    test(`a ${locale} web view with the texts in ${lng} writes ${date}`, async () => {
      const browser = await openBrowser(agent, { locale });
      try {
        const page = await openLibrary(browser, agent, `/?lng=${lng}`);
        const expiry = '[data-testid="content-table"] tbody td:nth-child(5)';
        await page.waitForSelector(expiry);
        assert.equal(await page.textContent('[data-testid="section-title"]'), title);
        assert.equal(await page.textContent(expiry), date);
      } finally {
        await browser.close();
      }
    });
  }
});
