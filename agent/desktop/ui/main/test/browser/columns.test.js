import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { screenshotPath } from 'agent-ui-shared/test/browser/harness.js';
import { mediaUrl, REAL_AGENT, resetStandIn, startStandInSuite, waitFor } from './setup.js';

// 80 characters with the extension.
const LONG = 'Numerical methods in applied mathematics, lecture twelve: stability analysis.mp4';

// What a person misses in a table: cells and controls that lie outside the visible part of
// the scrolling frame, or that stick out of their own cell.
function hiddenParts(table) {
  const frame = table.closest('[data-testid="table-frame"]');
  const box = frame.getBoundingClientRect();
  const right = box.left + frame.clientLeft + frame.clientWidth + 0.5;
  const name = (node) => `${node.tagName.toLowerCase()}${node.dataset.testid ? `[${node.dataset.testid}]` : ''} "${node.textContent.slice(0, 20)}"`;
  const found = [];
  for (const cell of table.querySelectorAll('th, td')) {
    const rect = cell.getBoundingClientRect();
    if (rect.right > right || rect.width < 1) found.push(`cell ${name(cell)} at ${Math.round(rect.left)}..${Math.round(rect.right)}`);
    for (const part of cell.querySelectorAll('button, a, progress, input, [data-testid]')) {
      const inner = part.getBoundingClientRect();
      if (inner.width > 0 && inner.right > rect.right + 0.5) found.push(`${name(part)} sticks out of its cell`);
    }
  }
  if (table.getBoundingClientRect().width > frame.clientWidth + 0.5) found.push(`table ${table.getBoundingClientRect().width} px in a ${frame.clientWidth} px frame`);
  return found;
}

// What a person misreads in a table's headers: a text cut at its cell's edge, or a word broken
// across two lines (a break between words is fine).
function headerFaults(table) {
  const found = [];
  for (const th of table.querySelectorAll('thead th')) {
    const right = th.getBoundingClientRect().right - parseFloat(getComputedStyle(th).paddingRight) + 0.5;
    const chars = [];
    const walker = document.createTreeWalker(th, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (let at = 0; at < node.data.length; at++) {
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + 1);
        const rect = range.getBoundingClientRect();
        chars.push({ char: node.data[at], line: Math.round(rect.top + rect.height / 2), right: rect.right });
      }
    }
    const text = chars.map((c) => c.char).join('');
    if (chars.some((c) => c.char.trim() && c.right > right)) found.push(`"${text}" cut`);
    let word = [];
    for (const c of [...chars, { char: ' ' }]) {
      if (c.char.trim()) {
        word.push(c);
        continue;
      }
      if (new Set(word.map((w) => w.line)).size > 1) found.push(`"${word.map((w) => w.char).join('')}" broken in "${text}"`);
      word = [];
    }
  }
  return found;
}

// Whether the page or a table's frame scrolls sideways.
const sideways = (page) => page.evaluate(() => ['[data-testid="content-pane"]', '[data-testid="table-frame"]', 'html']
  .map((selector) => document.querySelector(selector))
  .filter((node) => node.scrollWidth > node.clientWidth).map((node) => `${node.dataset.testid ?? node.tagName} ${node.scrollWidth} > ${node.clientWidth}`));

// The long name: cut with an ellipsis (at the end of its line, or of its second line), whole in
// its title.
const longName = (page, selector) => page.$eval(selector, (node) => ({
  cut: node.scrollWidth > node.clientWidth || node.scrollHeight > node.clientHeight,
  ellipsis: getComputedStyle(node).textOverflow, title: node.title,
}));

describe('every column stays in view with a long name', { skip: REAL_AGENT ? 'runs against the stand-in only' : false }, () => {
  let suite; let agent; let browser;
  before(async () => {
    suite = await startStandInSuite();
    ({ agent, browser } = suite);
    const { media } = suite;
    await resetStandIn(agent, browser);
    agent.addContent({ key: `/courses/math/${LONG}`, url: 'https://media.example/long.mp4', size: 123456789,
      duration: 3725900000, lastPlayedTime: 150000000, expiresOn: Date.now() + 30 * 86400000 });
    agent.addContent({ key: '/courses/art/Intro.mp4', url: 'https://media.example/intro.mp4', size: 1536 });
    agent.addContent({ key: '/courses/art/Old.mp4', url: 'https://media.example/old.mp4', size: 2048, duration: 600000000,
      expiresOn: Date.now() - 86400000 });
    agent.addDownload(mediaUrl(media.origin, 'hold/long.mp4', { downloadPath: `/courses/math/${LONG}` }));
    agent.addDownload(mediaUrl(media.origin, 'hold/waiting.mp4', { downloadPath: '/courses/Waiting.mp4' }), { start: false });
    agent.addDownload(mediaUrl(media.origin, 'Done.mp4', { downloadPath: '/courses/Done.mp4' }));
  });
  after(() => suite?.close());

  // The widths of a table's columns, the first (the name) apart.
  const columnWidths = (page, table) => page.$$eval(`${table} thead th`, (cells) => cells.map((c) => Math.round(c.getBoundingClientRect().width)));
  // The header line (count and toolbar) holds one row: its parts share one line.
  const headerRows = (page) => page.$eval('[data-testid="header"]', (header) => {
    const parts = [header.firstElementChild, ...header.lastElementChild.children].filter((n) => n.getClientRects().length > 0);
    return new Set(parts.map((n) => Math.round(n.getBoundingClientRect().top + n.getBoundingClientRect().height / 2) >> 3)).size;
  });

  test('at 800 px the name column is the widest; the toolbars keep one row at every width, in Korean and English', async () => {
    const page = await browser.context.newPage();
    for (const width of [800, 1200, 1600]) {
      for (const lng of ['ko', 'en']) {
        await page.setViewportSize({ width, height: 900 });
        await page.goto(`${agent.origin}/?lng=${lng}`);
        await waitFor(async () => (await page.$$('[data-testid="content-table"] tbody tr')).length === 4, 'the library');
        await page.check('[data-testid="content-table"] tbody tr >> nth=0 >> input[type="checkbox"]');
        const [select, name, ...others] = await columnWidths(page, '[data-testid="content-table"]');
        if (width === 800) assert.ok(others.every((w) => name > w) && name > select, `library at ${width} (${lng}): name ${name}, others ${others}`);
        assert.equal(await headerRows(page), 1, `the library's toolbar at ${width} (${lng})`);
        if (width === 800) await page.screenshot({ path: screenshotPath(`columns-library-${lng}-${width}`) });

        await page.click('li[data-key="download"] button >> nth=1');
        await waitFor(async () => (await page.$$('[data-testid="download-table"] tbody tr')).length === 3, 'the downloads');
        const [downloadName, ...rest] = await columnWidths(page, '[data-testid="download-table"]');
        if (width === 800) assert.ok(rest.every((w) => downloadName > w), `downloads at ${width} (${lng}): name ${downloadName}, others ${rest}`);
        assert.equal(await headerRows(page), 1, `the downloads' toolbar at ${width} (${lng})`);
        if (width === 800) await page.screenshot({ path: screenshotPath(`columns-downloads-${lng}-${width}`) });
      }
    }
    await page.close();
  });

  test('headers are whole and break only between words, and nothing scrolls sideways, from 800 to 1920 px in Korean and English', async () => {
    const page = await browser.context.newPage();
    for (const width of [800, 900, 1000, 1100, 1200, 1400, 1600, 1920]) {
      for (const lng of ['ko', 'en']) {
        await page.setViewportSize({ width, height: 900 });
        await page.goto(`${agent.origin}/?lng=${lng}`);
        await waitFor(async () => (await page.$$('[data-testid="content-table"] tbody tr')).length === 4, 'the library');
        assert.deepEqual(await page.$eval('[data-testid="content-table"]', headerFaults), [], `library headers at ${width} (${lng})`);
        assert.deepEqual(await sideways(page), [], `the library at ${width} (${lng})`);
        await page.click('li[data-key="download"] button >> nth=1');
        await waitFor(async () => (await page.$$('[data-testid="download-table"] tbody tr')).length === 3, 'the downloads');
        await page.waitForSelector('[data-testid="download-table"] tr[data-status="Completed"]');
        assert.deepEqual(await page.$eval('[data-testid="download-table"]', headerFaults), [], `download headers at ${width} (${lng})`);
        assert.deepEqual(await sideways(page), [], `the downloads at ${width} (${lng})`);
      }
    }
    await page.close();
  });

  for (const lng of ['ko', 'en']) {
    test(`library and downloads at 800, 1200 and 1600 px wide (${lng})`, async () => {
      const page = await browser.context.newPage();
      for (const width of [800, 1200, 1600]) {
        await page.setViewportSize({ width, height: 900 });
        await page.goto(`${agent.origin}/?lng=${lng}`);
        const libraryName = `[data-testid="content-table"] [data-testid="contents"][title="${LONG}"]`;
        await page.waitForSelector(libraryName);
        await waitFor(async () => (await page.$$('[data-testid="content-table"] tbody tr')).length === 4, 'the library with the finished download');
        assert.deepEqual(await page.$eval('[data-testid="content-table"]', hiddenParts), [], `library at ${width} (${lng})`);
        // From 1200 px on the whole name fits on the name's two lines.
        const library = await longName(page, libraryName);
        assert.deepEqual(library, { cut: width === 800 ? true : library.cut, ellipsis: 'ellipsis', title: LONG }, `library name at ${width}`);
        await page.screenshot({ path: screenshotPath(`library-long-name-${lng}-${width}`) });

        await page.click('li[data-key="download"] button >> nth=1');
        const running = `[data-testid="download-table"] tr:has([title="${LONG}"])`;
        await waitFor(async () => (await page.textContent(`${running} [data-testid="percent"]`).catch(() => null)) === '25%', 'the running download');
        assert.equal((await page.$$('[data-testid="download-table"] tbody tr')).length, 3);
        assert.deepEqual(await page.$eval('[data-testid="download-table"]', hiddenParts), [], `downloads at ${width} (${lng})`);
        const download = await longName(page, `${running} [data-testid="name"]`);
        assert.deepEqual(download, { cut: width === 800 ? true : download.cut, ellipsis: 'ellipsis', title: LONG }, `download name at ${width}`);
        assert.ok(await page.isVisible(`${running} button[data-testid="pause"]`));
        await page.screenshot({ path: screenshotPath(`downloads-long-name-${lng}-${width}`) });
      }
      await page.close();
    });
  }
});

// Two lectures whose names begin alike for 20 characters and end alike: at every window width
// the two rows of each list must look different without hovering.
const SERIES = '자료구조와 알고리즘 기초 강좌 제1부 ';
const TWINS = [`${SERIES}정렬 알고리즘 분석과 구현 실습.mp4`, `${SERIES}탐색 알고리즘 분석과 구현 실습.mp4`];

describe('names that begin alike look different', { skip: REAL_AGENT ? 'runs against the stand-in only' : false }, () => {
  let suite;
  before(async () => {
    suite = await startStandInSuite();
    await resetStandIn(suite.agent, suite.browser);
    for (const name of TWINS) suite.agent.addDownload(mediaUrl(suite.media.origin, 'Done.mp4', { downloadPath: `/강좌/${name}` }));
  });
  after(() => suite?.close());

  // The pictures of the two rows' names (with the folder below), as the window shows them.
  const namePictures = async (page, table, testid) => Promise.all(TWINS.map((name) => page
    .locator(`[data-testid="${table}"] [data-testid="${testid}"][title="${name}"]`).locator('xpath=..').screenshot()));

  for (const lng of ['ko', 'en']) {
    test(`in both lists at every width from 800 to 1600 px (${lng})`, async () => {
      const { agent, browser } = suite;
      const page = await browser.context.newPage();
      for (let width = 800; width <= 1600; width += 50) {
        await page.setViewportSize({ width, height: 900 });
        await page.goto(`${agent.origin}/?lng=${lng}`);
        await waitFor(async () => (await page.$$('[data-testid="content-table"] tbody tr')).length === 2, 'the library');
        const [a, b] = await namePictures(page, 'content-table', 'contents');
        assert.notDeepEqual(a, b, `the library's names read alike at ${width} px (${lng})`);
        if (width % 400 === 0) await page.screenshot({ path: screenshotPath(`alike-names-library-${lng}-${width}`) });

        await page.click('li[data-key="download"] button >> nth=1');
        await waitFor(async () => (await page.$$('[data-testid="download-table"] tbody tr')).length === 2, 'the downloads');
        const [c, d] = await namePictures(page, 'download-table', 'name');
        assert.notDeepEqual(c, d, `the downloads' names read alike at ${width} px (${lng})`);
        if (width % 400 === 0) await page.screenshot({ path: screenshotPath(`alike-names-downloads-${lng}-${width}`) });
      }
      await page.close();
    });
  }

  // The second line is for names cut on the first; a whole name is not said twice.
  const shownTwice = (page, table, testid) => page.$$eval(`[data-testid="${table}"] [data-testid="${testid}"]`, (names) => names
    .filter((n) => n.scrollWidth <= n.clientWidth && n.parentElement.querySelector('[data-distinct]'))
    .map((n) => n.textContent));
  test('a name that fits on its line is shown once, at 1600 and 1920 px (ko and en)', async () => {
    const { agent, browser } = suite;
    const page = await browser.context.newPage();
    for (const width of [1600, 1920]) {
      for (const lng of ['ko', 'en']) {
        await page.setViewportSize({ width, height: 900 });
        await page.goto(`${agent.origin}/?lng=${lng}`);
        await waitFor(async () => (await page.$$('[data-testid="content-table"] tbody tr')).length === 2, 'the library');
        assert.deepEqual(await shownTwice(page, 'content-table', 'contents'), [], `library at ${width} (${lng})`);
        await page.click('li[data-key="download"] button >> nth=1');
        await waitFor(async () => (await page.$$('[data-testid="download-table"] tbody tr')).length === 2, 'the downloads');
        assert.deepEqual(await shownTwice(page, 'download-table', 'name'), [], `downloads at ${width} (${lng})`);
        assert.equal(await page.$$eval('[data-testid="download-table"] [data-testid="name"]', (n) => n.filter((x) => x.scrollWidth <= x.clientWidth).length), 2);
        if (lng === 'ko') await page.screenshot({ path: screenshotPath(`whole-names-downloads-${width}`) });
      }
    }
    await page.close();
  });
});
