import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { screenshotPath } from 'agent-ui-shared/test/browser/harness.js';
import { openLibrary, REAL_AGENT, standInScenarios, texts, waitFor } from './setup.js';

const rowNames = (page) => texts(page, '[data-testid="content-table"] [data-testid="contents"]');

// The focused element, as a person would name it.
const focused = (page) => page.evaluate(() => {
  const node = document.activeElement;
  return {
    dialog: node.closest('[role="dialog"]')?.dataset.dialog ?? null,
    text: (node.getAttribute('aria-label') ?? (node.value || node.textContent) ?? '').trim(),
    tag: node.tagName.toLowerCase(),
  };
});

// Presses Tab (or Shift+Tab) `times` times and gives where the focus was after each press.
async function tabs(page, times, key = 'Tab') {
  const seen = [];
  for (let n = 0; n < times; n += 1) {
    await page.keyboard.press(key);
    seen.push(await focused(page));
  }
  return seen;
}

describe('the library from the keyboard', { skip: REAL_AGENT ? 'runs against the stand-in only' : false }, () => {
  const suite = standInScenarios((agent) => {
    agent.addContent({ key: '/courses/math/Lesson 1.mp4', url: 'https://media.example/l1.mp4', size: 100 });
    agent.addContent({ key: '/courses/art/Intro.mp4', url: 'https://media.example/intro.mp4', size: 200 });
  });

  test('Tab reaches every visible control of the page, folder chevrons too, which Enter and Space toggle', async () => {
    const page = await openLibrary(suite.browser, suite.agent);
    await waitFor(async () => (await rowNames(page)).length === 2, 'the rows');
    await page.waitForSelector('li[data-key="/courses/"]');
    // Every control a person can see (not the icons that only decorate their entry), against
    // what Tab goes through in one round.
    const controls = await page.$$eval('button, a[href], input', (nodes) => nodes
      .filter((n) => n.getClientRects().length > 0 && getComputedStyle(n).opacity !== '0' && !n.disabled
        && n.getAttribute('aria-hidden') !== 'true')
      .map((n, at) => { n.dataset.kbd = String(at); return String(at); }));
    const reached = new Set();
    for (let n = 0; n < controls.length * 2 && reached.size < controls.length; n += 1) {
      await page.keyboard.press('Tab');
      const at = await page.evaluate(() => document.activeElement.dataset.kbd);
      if (at) reached.add(at);
    }
    const missed = await page.$$eval('[data-kbd]', (nodes, hit) => nodes.filter((n) => !hit.includes(n.dataset.kbd))
      .map((n) => n.outerHTML.slice(0, 120)), [...reached]);
    assert.deepEqual(missed, []);

    const chevron = 'li[data-key="/courses/"] [data-testid="chevron"]';
    await page.focus(chevron);
    await page.keyboard.press('Enter');
    await page.waitForSelector('li[data-key="/courses/math/"]');
    assert.equal(await page.getAttribute(chevron, 'aria-expanded'), 'true');
    await page.keyboard.press('Space');
    await waitFor(async () => (await page.$('li[data-key="/courses/math/"]')) === null, 'the folder to close');
    assert.equal(await page.getAttribute(chevron, 'aria-expanded'), 'false');
    // A folder without sub-folders shows no chevron, and Tab passes it by.
    await page.keyboard.press('Enter');
    assert.equal(await page.$('li[data-key="/courses/math/"] [data-testid="chevron"]'), null);
  });

  test('a dialog takes the focus, keeps Tab inside, closes on Escape and gives the focus back', async () => {
    const page = await openLibrary(suite.browser, suite.agent);
    await waitFor(async () => (await rowNames(page)).length === 2, 'the rows');
    const setting = 'li:has-text("설정") button >> nth=1';
    await page.focus(setting);
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-dialog="setting"]');
    assert.deepEqual(await focused(page), { dialog: 'setting', text: '닫기', tag: 'button' });
    // Round and round its own three controls, both ways.
    const forward = await tabs(page, 7);
    assert.ok(forward.every((f) => f.dialog === 'setting'), JSON.stringify(forward));
    assert.equal(new Set(forward.map((f) => `${f.tag} ${f.text}`)).size, 3);
    const backward = await tabs(page, 4, 'Shift+Tab');
    assert.ok(backward.every((f) => f.dialog === 'setting'), JSON.stringify(backward));
    // The page behind takes no input meanwhile.
    assert.equal(await page.getAttribute('[data-testid="page-behind-dialogs"]', 'inert'), '');
    await page.screenshot({ path: screenshotPath('keyboard-settings-dialog') });
    await page.keyboard.press('Escape');
    await waitFor(async () => (await page.$('[data-dialog="setting"]')) === null, 'the dialog to close');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), '설정');
    assert.equal(await page.getAttribute('[data-testid="page-behind-dialogs"]', 'inert'), null);

    // A click on the backdrop leaves the focus on the body: Tab still goes into the dialog.
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-dialog="setting"]');
    await page.mouse.click(5, 5);
    await page.keyboard.press('Tab');
    assert.equal((await focused(page)).dialog, 'setting');
  });

  test('a confirmation from the keyboard: Escape keeps the rows, Enter on its button removes them', async () => {
    const page = await openLibrary(suite.browser, suite.agent);
    await waitFor(async () => (await rowNames(page)).length === 2, 'the rows');
    await page.focus('[data-testid="select-all"]');
    await page.keyboard.press('Space');
    await page.focus('[data-testid="delete-selected"]');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-dialog="delete"]');
    assert.deepEqual(await focused(page), { dialog: 'delete', text: '아니요', tag: 'button' });
    await page.screenshot({ path: screenshotPath('keyboard-delete-dialog') });
    await page.keyboard.press('Escape');
    await waitFor(async () => (await page.$('[data-dialog="delete"]')) === null, 'the dialog to close');
    assert.equal(suite.agent.contents.length, 2);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.testid), 'delete-selected');

    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-dialog="delete"]');
    await page.keyboard.press('Tab');
    assert.equal((await focused(page)).text, '목록에서 삭제');
    await page.keyboard.press('Enter');
    await waitFor(async () => (await rowNames(page)).length === 0, 'the rows to go');
    assert.equal(suite.agent.contents.length, 0);
  });
});
