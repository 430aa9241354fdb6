import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { screenshotPath } from 'agent-ui-shared/test/browser/harness.js';
import { mediaUrl, openBrowser, openLibrary, REAL_AGENT, resetStandIn, startAgent, startMediaServer, texts, USER_AGENT, waitFor } from './setup.js';

// Scenarios that shape the library's data through the stand-in.
describe('library and downloads against the stand-in', { skip: REAL_AGENT ? 'runs against the stand-in only' : false }, () => {
  let agent; let media; let browser;


  before(async () => {
    agent = await startAgent();
    media = await startMediaServer();
    browser = await openBrowser(agent);
  });
  after(async () => {
    await browser?.close();
    agent?.close();
    media?.close();
  });
  // One browser for the scenarios; each starts with empty storage and a fresh page.
  beforeEach(async () => {
    await resetStandIn(agent, browser);
    agent.addContent({ key: '/courses/math/Lesson 2.mp4', url: mediaUrl('https://media.example', 'l2.mp4', { title: 'Lesson two' }),
      size: 1536, duration: 3725900000 });
    agent.addContent({ key: '/courses/math/Lesson 10.mp4', url: 'https://media.example/l10.mp4?x=1#t=3', size: 123456789,
      duration: 600000000, lastPlayedTime: 150000000 });
    agent.addContent({ key: '/courses/art/Intro.mp4', url: 'https://media.example/intro.mp4' });
  });
  afterEach(async () => {
    for (const open of browser.context.pages()) await open.close();
  });

  const rowNames = (page) => texts(page, '[data-testid="content-table"] [data-testid="contents"]');

  test('the library lists sizes and playback times in Korean and English, light and dark', async () => {
    const page = await openLibrary(browser, agent);
    await waitFor(async () => (await rowNames(page)).length === 3, 'three rows');
    assert.equal(await page.title(), 'Vantelo');
    assert.equal(await page.textContent('[data-testid="section-title"]'), '로컬');
    assert.equal(await page.textContent('[data-testid="total"]'), '총 3');
    assert.deepEqual(await texts(page, '[data-testid="size"]'), ['1.5 KB', '117.74 MB', '--']);
    const playback = await texts(page, '[data-testid="content-table"] tbody td:nth-child(3)');
    assert.deepEqual(playback, ['00:00:00 / 01:02:05', '00:02:30 / 00:10:00', ' - ']);
    assert.match(await page.textContent('[data-testid="content-table"] tbody'), /무제한/);
    await page.screenshot({ path: screenshotPath('library-light-ko') });

    // The settings dialog darkens the page at once, and the choice survives a reload.
    await page.click('li:has-text("설정") >> text=설정');
    await page.click('[data-dialog="setting"] input[value="dark"]');
    await page.click('[data-dialog="setting"] button[data-testid="close"]');
    assert.equal(await page.getAttribute('[data-testid="theme-root"]', 'data-theme'), 'dark');
    await page.reload();
    await waitFor(async () => (await rowNames(page)).length === 3, 'rows after reload');
    assert.equal(await page.getAttribute('[data-testid="theme-root"]', 'data-theme'), 'dark');
    await page.screenshot({ path: screenshotPath('library-dark-ko') });

    await page.goto(`${agent.origin}/?lng=en`);
    await waitFor(async () => (await rowNames(page)).length === 3, 'rows in English');
    assert.equal(await page.textContent('[data-testid="section-title"]'), 'Local');
    assert.equal(await page.textContent('[data-testid="total"]'), 'Total 3');
    await page.screenshot({ path: screenshotPath('library-dark-en') });
    await page.evaluate(() => localStorage.removeItem('theme'));
    await page.reload();
    await waitFor(async () => (await rowNames(page)).length === 3, 'rows, light');
    assert.equal(await page.getAttribute('[data-testid="theme-root"]', 'data-theme'), 'light');
    await page.screenshot({ path: screenshotPath('library-light-en') });
    assert.ok(agent.requests.filter((r) => r.path.startsWith('/content')).every((r) => r.userAgent === USER_AGENT));
  });

  test('sorting cycles desc, asc, none; the search applies 500 ms after the last key', async () => {
    const page = await openLibrary(browser, agent);
    await waitFor(async () => (await rowNames(page)).length === 3, 'rows');
    const byName = '[data-sort="contents"]';
    await page.click(byName);
    assert.deepEqual(await rowNames(page), ['Lesson 10.mp4', 'Lesson 2.mp4', 'Intro.mp4']);
    await page.click(byName);
    assert.deepEqual(await rowNames(page), ['Intro.mp4', 'Lesson 2.mp4', 'Lesson 10.mp4']);
    await page.click(byName);
    assert.deepEqual(await rowNames(page), ['Lesson 2.mp4', 'Lesson 10.mp4', 'Intro.mp4']);
    await page.click('[data-sort="fileSize"]');
    assert.deepEqual(await texts(page, '[data-testid="size"]'), ['117.74 MB', '1.5 KB', '--']);

    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await page.fill('[data-testid="search"]', '');
    await page.type('[data-testid="search"]', 'LESSON 1', { delay: 20 });
    await page.clock.runFor(499);
    assert.equal((await rowNames(page)).length, 3);
    await page.clock.runFor(1);
    await waitFor(async () => (await rowNames(page)).length === 1, 'the filtered list');
    assert.deepEqual(await rowNames(page), ['Lesson 10.mp4']);
  });

  test('selected rows are removed after the confirmation; folders filter the Local table', async () => {
    const page = await openLibrary(browser, agent);
    await waitFor(async () => (await rowNames(page)).length === 3, 'rows');
    await page.click('li[data-key="/courses/"] button >> nth=0');
    await page.click('li[data-key="/courses/math/"] >> text=math');
    assert.equal(await page.getAttribute('li[data-key="/courses/math/"]', 'data-active'), 'true');
    assert.equal(await page.getAttribute('li[data-key="local"]', 'data-active'), 'false');
    assert.equal(await page.textContent('[data-testid="section-title"]'), '로컬');
    await waitFor(async () => (await rowNames(page)).length === 2, 'the folder rows');

    await page.check('[data-testid="select-all"]');
    await page.click('[data-testid="delete-selected"]');
    assert.equal(await page.textContent('[data-dialog="delete"] p'), '삭제하시겠습니까?');
    await page.click('[data-dialog="delete"] button:has-text("아니요")');
    assert.equal(await page.$('[data-dialog="delete"]'), null);
    await page.click('[data-testid="delete-selected"]');
    await page.click('[data-dialog="delete"] button:has-text("목록에서 삭제")');
    await waitFor(async () => (await rowNames(page)).length === 0, 'the rows to go');
    assert.deepEqual(agent.contents.map((c) => c.key), ['/courses/art/Intro.mp4']);
    await page.click('li[data-key="local"] >> text=로컬');
    await waitFor(async () => (await rowNames(page)).length === 1, 'the rest of the library');
  });

  test('the sidebar resizes within its bounds and keeps 550 px for the content', async () => {
    const page = await openLibrary(browser, agent);
    await page.setViewportSize({ width: 1000, height: 800 });
    const width = (sel) => page.$eval(sel, (n) => Math.round(n.getBoundingClientRect().width));
    assert.equal(await width('[data-testid="sidebar"]'), 240);
    const drag = async (x) => {
      const box = await (await page.$('[data-testid="resize-bar"]')).boundingBox();
      await page.mouse.move(box.x + 1, box.y + 100);
      await page.mouse.down();
      await page.mouse.move(x, box.y + 100, { steps: 4 });
      await page.mouse.up();
    };
    await drag(500);
    assert.equal(await width('[data-testid="sidebar"]'), 450);
    assert.equal(await width('[data-testid="content-pane"]'), 550);
    await drag(300);
    assert.equal(await width('[data-testid="sidebar"]'), 300);
    // Positions outside 240..600 are ignored.
    const box = await (await page.$('[data-testid="resize-bar"]')).boundingBox();
    await page.mouse.move(box.x + 1, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(100, box.y + 100);
    await page.mouse.move(700, box.y + 100);
    await page.mouse.up();
    assert.equal(await width('[data-testid="sidebar"]'), 300);
  });

  test('downloads show live progress from the event channel, and a finished one joins the library', async () => {
    const page = await openLibrary(browser, agent);
    const held = mediaUrl(media.origin, 'hold/Held.mp4', { downloadPath: '/courses/Held.mp4' });
    const quick = mediaUrl(media.origin, 'Quick.mp4', { downloadPath: '/courses/Quick.mp4' });
    const historyBefore = await page.evaluate(() => history.length);
    await page.evaluate(({ a, b }) => window.requestNavigate({
      pathname: '/command/download', search: `?${new URLSearchParams([['url', a], ['url', b]])}`, hash: undefined,
    }), { a: held, b: quick });
    assert.equal(await page.evaluate(() => history.length), historyBefore);
    assert.equal(await page.textContent('[data-testid="section-title"]'), '다운로드');
    await waitFor(() => agent.downloads.length === 2, 'two downloads posted');
    assert.deepEqual(agent.downloads.map((d) => d.url), [held, quick]);

    const heldRow = '[data-testid="download-table"] tr:has-text("Held.mp4")';
    await waitFor(async () => (await page.textContent(`${heldRow} [data-testid="percent"]`).catch(() => null)) === '25%', 'progress of the held download');
    assert.equal(await page.textContent(`${heldRow} [data-testid="sizes"]`), '(512 B / 2 KB)');
    assert.match(await page.textContent(`${heldRow}`), /다운로드 중/);
    await waitFor(async () => (await page.textContent('[data-testid="download-table"] tr:has-text("Quick.mp4")')).includes('완료'), 'the quick one done');
    assert.equal(await page.textContent('[data-testid="badge"]'), '1');
    await page.screenshot({ path: screenshotPath('downloads-in-progress') });

    // The finished download is in the library; the event channel went to the plain host.
    await page.click('li[data-key="local"] >> text=로컬');
    await waitFor(async () => (await rowNames(page)).includes('Quick.mp4'), 'the finished download in the library');
    assert.equal(agent.requests.filter((r) => r.method === 'UPGRADE').length, 1);

    // Cancelling asks first, then the row goes.
    await page.click('li[data-key="download"] >> text=다운로드');
    await page.click(`${heldRow} [data-testid="manage"]`);
    assert.equal(await page.textContent('[data-dialog="delete"] p'), '취소하시겠습니까?');
    await page.click('[data-dialog="delete"] button:has-text("다운로드 취소")');
    await waitFor(async () => (await page.$(heldRow)) === null, 'the cancelled row to go');
    assert.equal(await page.$('[data-testid="badge"]'), null);
  });

  test('a running download\'s row follows every progress message', async () => {
    const source = await startMediaServer();
    try {
      agent.addDownload(mediaUrl(source.origin, 'hold/Steady.mp4', { downloadPath: '/courses/Steady.mp4' }));
      const page = await openLibrary(browser, agent);
      await page.click('li[data-key="download"] >> text=다운로드');
      const percent = '[data-testid="download-table"] [data-testid="percent"]';
      await waitFor(async () => (await page.textContent(percent).catch(() => null)) === '25%', 'the held download');
      // Every percentage the row shows from here on, as the page draws it.
      await page.evaluate((selector) => {
        window.shownPercents = [];
        new MutationObserver(() => {
          const text = document.querySelector(selector)?.textContent;
          if (text && window.shownPercents.at(-1) !== text) window.shownPercents.push(text);
        }).observe(document.querySelector('[data-testid="table-frame"]'), { subtree: true, childList: true, characterData: true });
      }, percent);
      source.release();
      await waitFor(async () => (await page.textContent('[data-testid="download-table"] tbody')).includes('완료'), 'the finished download');
      const shown = await page.evaluate(() => window.shownPercents);
      assert.deepEqual(shown.filter((p) => p === '50%' || p === '75%'), ['50%', '75%'], `shown: ${shown}`);
    } finally {
      source.close();
    }
  });

  test('an Added message for a listed item shows one row', async () => {
    const kept = agent.addDownload(mediaUrl(media.origin, 'hold/Kept.mp4'), { start: false });
    const page = await openLibrary(browser, agent);
    await page.click('li[data-key="download"] >> text=다운로드');
    await waitFor(() => agent.requests.some((r) => r.method === 'UPGRADE'), 'the event channel');
    await waitFor(async () => (await page.$$('[data-testid="download-table"] tbody tr')).length === 1, 'the row');
    agent.send({ type: 'download', name: 'Added', id: kept.id });
    await page.waitForTimeout(200);
    assert.equal((await page.$$('[data-testid="download-table"] tbody tr')).length, 1);
    assert.match(await page.textContent('[data-testid="download-table"] tbody'), /준비 중/);
  });

  test('the video page plays a library item in the player frame and titles the window', async () => {
    const page = await openLibrary(browser, agent);
    await waitFor(async () => (await rowNames(page)).length === 3, 'rows');
    await page.click('[data-testid="content-table"] a:has-text("Lesson 2.mp4")');
    await page.waitForURL('**/video?url=*');
    await waitFor(async () => (await page.title()) === 'Lesson two', 'the media title');
    const frame = await waitFor(() => page.frames().find((f) => f.url().includes('/tessaro/index.html')), 'the player frame');
    const source = new URL(frame.url()).searchParams.get('video-url');
    assert.equal(source, agent.contents[0].url);
    await waitFor(() => frame.evaluate(() => { const v = document.querySelector('video'); return v && v.currentTime > 0; }), 'playback');
    assert.ok(browser.calls.some((c) => c.name === 'open_video_stream'));
    // Home is the first page of the window's history (here the browser's blank page).
    await page.click('button[data-testid="home"]');
    await waitFor(() => !page.url().includes('/video'), 'leaving the video page');
  });

  test('the check boxes of the library are named for screen readers, in the page\'s language', async () => {
    for (const [path, all, row] of [['/', '모두 선택', 'Lesson 2.mp4 선택'], ['/?lng=en', 'Select all', 'Select Lesson 2.mp4']]) {
      const page = await openLibrary(browser, agent, path);
      await waitFor(async () => (await rowNames(page)).length === 3, 'rows');
      assert.equal(await page.getByRole('checkbox', { name: all, exact: true }).count(), 1, all);
      assert.equal(await page.getByRole('checkbox', { name: row, exact: true }).count(), 1, row);
      // Each row's box has a name of its own.
      const names = await page.$$eval('[data-testid="content-table"] tbody input[type="checkbox"]', (boxes) => boxes.map((b) => b.ariaLabel));
      assert.equal(new Set(names).size, 3, String(names));
      await page.close();
    }
  });

  test('a downloaded medium titles the window by its name from the downloads as from the library', async () => {
    const name = '강의 1.mp4';
    agent.addDownload(mediaUrl(media.origin, `media/${name}`));
    const page = await openLibrary(browser, agent);
    const titleFrom = async (section, table) => {
      await page.click(`li[data-key="${section}"] button >> nth=1`);
      await page.click(`[data-testid="${table}"] a:has-text("${name}")`);
      await page.waitForURL('**/video?url=*');
      await waitFor(async () => (await page.title()) !== 'Vantelo', 'the media title');
      const title = await page.title();
      await page.goBack();
      await page.waitForSelector('[data-testid="section-title"]');
      return title;
    };
    await waitFor(async () => (await rowNames(page)).includes(name), 'the finished download in the library');
    assert.equal(await titleFrom('download', 'download-table'), name);
    assert.equal(await titleFrom('local', 'content-table'), name);
  });

  test('the custom mode hands the window only to web pages', async () => {
    const page = await openLibrary(browser, agent);
    await page.goto(`${agent.origin}/video?mode=custom&url=${encodeURIComponent('javascript:document.title="taken"')}`);
    await page.waitForTimeout(200);
    assert.notEqual(await page.title(), 'taken');
    assert.match(page.url(), /\/video\?/);
    await page.evaluate((url) => window.requestNavigate({ pathname: '/command/open', search: `?url=${encodeURIComponent(url)}` }),
      `${media.origin}/page.html`);
    await page.waitForURL(`${media.origin}/page.html`);
  });

  test('an unknown command route says so', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${agent.origin}/command/frobnicate`);
    await page.waitForSelector('text=unknown command: frobnicate');
  });
});

// The road of one download, also against a running agent.
describe('download road', () => {
  let agent; let media; let browser;
  before(async () => {
    agent = await startAgent();
    media = await startMediaServer({ pauseMs: 50 });
    browser = await openBrowser(agent);
  });
  after(async () => {
    await browser?.close();
    agent?.close();
    media?.close();
  });

  test('a download posted from a deep link finishes and is listed in the library', async () => {
    const page = await openLibrary(browser, agent, '/index.html');
    const name = `Road-${Date.now()}.mp4`;
    const url = mediaUrl(media.origin, name, { downloadPath: `/road/${name}` });
    await page.evaluate((u) => window.requestNavigate({ pathname: '/command/download', search: `?url=${encodeURIComponent(u)}` }), url);
    await page.waitForURL(`${agent.origin}/`);
    assert.equal(await page.textContent('[data-testid="section-title"]'), '다운로드');
    await waitFor(async () => (await page.textContent('[data-testid="download-table"]').catch(() => '')).includes('완료'), 'completion', 20000);
    await page.click('li[data-key="local"] >> text=로컬');
    await waitFor(async () => (await texts(page, '[data-testid="contents"]')).length > 0, 'library rows');
  });
});
