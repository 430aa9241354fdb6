import assert from 'node:assert/strict';
import { loadavg } from 'node:os';
import { after, before, describe, test } from 'node:test';
import { screenshotPath } from '../../../player/test/browser/harness.js';
import { openBrowser, openLibrary, REAL_AGENT, startAgent, texts, waitFor } from './setup.js';

const RECORDS = 5000;
const DAY = 86400000;

// Counts the table rows React draws: a row's element gets a new props object only when its
// component renders (a memoised row that is skipped keeps the old one). React hands every
// commit to a developer-tools hook when there is one, in production builds too.
function countRowRenders() {
  const seen = new WeakMap();
  window.__rowRenders = 0;
  const visit = (first) => {
    for (let fiber = first; fiber; fiber = fiber.sibling) {
      if (fiber.type === 'tr' && fiber.memoizedProps?.['data-id'] != null && seen.get(fiber.stateNode) !== fiber.memoizedProps) {
        seen.set(fiber.stateNode, fiber.memoizedProps);
        window.__rowRenders += 1;
      }
      if (fiber.child) visit(fiber.child);
    }
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => {},
    onScheduleFiberRoot: () => {},
    onCommitFiberUnmount: () => {},
    onPostCommitFiberRoot: () => {},
    onCommitFiberRoot: (_id, root) => visit(root.current),
  };
}

// One user action in the page, timed from the click to the next frame, with the rows drawn for it.
const act = (page, selector) => page.evaluate(async (sel) => {
  window.__rowRenders = 0;
  const start = performance.now();
  document.querySelector(sel).click();
  await new Promise((done) => { requestAnimationFrame(() => setTimeout(done, 0)); });
  return { ms: Math.round(performance.now() - start), renders: window.__rowRenders };
}, selector);

const TABLE = '[data-testid="content-table"]';
const ROWS = `${TABLE} tbody tr[data-id]`;
// The row of "Lecture n.mp4", whose content id is n.
const rowOf = (n) => `${TABLE} tbody tr[data-id="${n}"]`;

// What the table holds in the page: rows drawn, their check boxes, and every element of the document.
const drawn = (page) => page.evaluate((rows) => ({
  rows: document.querySelectorAll(rows).length,
  checked: [...document.querySelectorAll(`${rows} input[type="checkbox"]`)].filter((box) => box.checked).length,
  elements: document.querySelectorAll('*').length,
}), ROWS);

// The rows a person sees in the frame, by name, top to bottom.
const seenRows = (page) => page.$$eval(ROWS, (rows) => {
  const frame = rows[0].closest('[data-testid="table-frame"]').getBoundingClientRect();
  return rows.filter((row) => {
    const box = row.getBoundingClientRect();
    return box.top >= frame.top - 1 && box.bottom <= frame.bottom + 1;
  }).map((row) => row.querySelector('[data-testid="contents"]').textContent);
});

const scrollFrame = (page, to) => page.$eval('[data-testid="table-frame"]', async (frame, top) => {
  frame.scrollTop = top === 'end' ? frame.scrollHeight : top;
  await new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done)); });
}, to);

describe('a library of thousands of items', { skip: REAL_AGENT ? 'runs against the stand-in only' : false }, () => {
  let agent; let browser; let page;
  before(async () => {
    agent = await startAgent();
    for (let n = 1; n <= RECORDS; n += 1) {
      agent.addContent({ key: `/courses/big/Lecture ${n}.mp4`, url: `https://media.example/${n}.mp4`, size: n * 1000,
        duration: 600000000, lastPlayedTime: 60000000, ...(n % 7 === 0 ? { expiresOn: Date.now() - DAY } : {}) });
    }
    browser = await openBrowser(agent, { viewport: { width: 1200, height: 900 } });
    await browser.context.addInitScript(countRowRenders);
    page = await openLibrary(browser, agent);
    await waitFor(async () => (await page.textContent('[data-testid="total"]')) === `총 ${RECORDS}`, 'the whole library');
  });
  after(async () => {
    await browser?.close();
    agent?.close();
  });

  test('draws the rows in view only, and sort, select all, unselect all and one check box draw no more', async (t) => {
    const inView = await page.$eval('[data-testid="table-frame"]', (frame) => Math.ceil(frame.clientHeight / 68));
    // The rows in view and a few beyond each edge, whatever the size of the library.
    const bound = inView + 2 * 4 + 1;
    const atStart = await drawn(page);
    assert.ok(atStart.rows <= bound && atStart.elements < 1000, `at start: ${JSON.stringify(atStart)}, bound ${bound} rows`);
    assert.deepEqual((await seenRows(page)).slice(0, 2), ['Lecture 1.mp4', 'Lecture 2.mp4']);

    const sort = await act(page, '[data-sort="contents"]');
    assert.deepEqual((await seenRows(page)).slice(0, 2), ['Lecture 5000.mp4', 'Lecture 4999.mp4']);
    assert.ok(sort.renders <= bound, `sort drew ${sort.renders} rows`);

    const selectAll = await act(page, '[data-testid="select-all"]');
    assert.ok(selectAll.renders <= bound, `select all drew ${selectAll.renders} rows`);
    const selected = await drawn(page);
    assert.equal(selected.checked, selected.rows);
    assert.ok(await page.isVisible('[data-testid="delete-selected"]'));

    // The rows further down were selected too, and the last one is reached whole.
    await scrollFrame(page, 'end');
    const end = await drawn(page);
    assert.ok(end.rows <= bound && end.checked === end.rows, `at the end: ${JSON.stringify(end)}`);
    assert.equal((await seenRows(page)).at(-1), 'Lecture 1.mp4');
    await page.screenshot({ path: screenshotPath('library-5000-rows-selected') });

    const unselectAll = await act(page, '[data-testid="select-all"]');
    assert.ok(unselectAll.renders <= bound, `unselect all drew ${unselectAll.renders} rows`);
    assert.equal((await drawn(page)).checked, 0);
    assert.equal(await page.$('[data-testid="delete-selected"]'), null);

    // In the middle: the row at the top of the view is the one its position names.
    const bodyTop = await page.$eval(`${TABLE} tbody`, (body) => {
      const frame = body.closest('[data-testid="table-frame"]');
      return body.getBoundingClientRect().top - frame.getBoundingClientRect().top + frame.scrollTop;
    });
    await scrollFrame(page, bodyTop + 2500 * 68);
    assert.equal((await seenRows(page))[0], 'Lecture 2500.mp4');
    const one = await act(page, `${rowOf(2499)} input[type="checkbox"]`);
    assert.equal(one.renders, 1, 'one check box draws its own row only');
    assert.equal((await drawn(page)).checked, 1);
    assert.ok(await page.isChecked(`${rowOf(2499)} input[type="checkbox"]`));
    assert.ok(await page.isVisible('[data-testid="delete-selected"]'));
    await page.screenshot({ path: screenshotPath('library-5000-rows-middle') });

    // Figures for a person to read; a time is no test's verdict.
    t.diagnostic(`${RECORDS} records: sort ${sort.ms} ms, select all ${selectAll.ms} ms, unselect all ${unselectAll.ms} ms, `
      + `one check box ${one.ms} ms; ${atStart.elements} elements, ${atStart.rows} rows drawn; load average ${loadavg()[0].toFixed(1)}`);
  });

  test('a search made far down the list shows what it finds', async () => {
    await page.reload();
    await waitFor(async () => (await texts(page, `${ROWS} [data-testid="contents"]`)).length > 0, 'the rows');
    await scrollFrame(page, 'end');
    await page.fill('[data-testid="search"]', 'lecture 4999');
    await waitFor(async () => (await page.textContent('[data-testid="total"]')) === '총 1', 'the search');
    await waitFor(async () => JSON.stringify(await seenRows(page)) === JSON.stringify(['Lecture 4999.mp4']), 'the row found');
  });

  test('Tab walks on through rows that were not drawn when it started', async () => {
    await page.reload();
    await waitFor(async () => (await texts(page, `${ROWS} [data-testid="contents"]`)).length > 0, 'the rows');
    const first = await page.$$eval(ROWS, (rows) => rows.length);
    await page.focus(`${ROWS} input[type="checkbox"]`);
    // A check box, a link and a delete button a row.
    for (let n = 0; n < 3 * (first + 5); n += 1) await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => {
      const row = document.activeElement.closest('tr[data-id]');
      const frame = document.querySelector('[data-testid="table-frame"]').getBoundingClientRect();
      const box = document.activeElement.getBoundingClientRect();
      return { name: row?.querySelector('[data-testid="contents"]').textContent, inView: box.top >= frame.top && box.bottom <= frame.bottom };
    });
    assert.deepEqual(focused, { name: `Lecture ${first + 6}.mp4`, inView: true });
  });
});
