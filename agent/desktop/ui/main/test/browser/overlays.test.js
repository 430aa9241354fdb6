import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { join } from 'node:path';
import { BUILD, launchBrowser, screenshotPath } from 'agent-ui-shared/test/browser/harness.js';
import { openBrowser, openLibrary, REAL_AGENT, startAgent, waitFor } from './setup.js';

const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const box = (handle) => handle.evaluate((node) => {
  const { left, top, right, bottom } = node.getBoundingClientRect();
  return { left, top, right, bottom };
});

describe('what lies over what', { skip: REAL_AGENT ? 'runs against the stand-in only' : false }, () => {
  let agent;
  before(async () => { agent = await startAgent(); });
  after(() => agent?.close());

  // A content site's page in the viewer's own browser. The launch URL goes to a hidden frame
  // (the browser says it is Apple's), which the site's policy blocks, so nothing leaves the test.
  test('the launch modal of the web SDK has the focus and shows no border or focus ring', async () => {
    const browser = await launchBrowser({ viewport: { width: 800, height: 600 } });
    try {
      const page = await browser.context.newPage();
      await page.addInitScript(() => Object.defineProperty(Navigator.prototype, 'vendor', { get: () => 'Apple Computer, Inc.' }));
      await page.route('https://site.example/agent.js', (route) => route.fulfill({ path: join(BUILD, 'www/agent.js') }));
      await page.route('https://site.example/lessons', (route) => route.fulfill({
        contentType: 'text/html',
        headers: { 'content-security-policy': "frame-src 'none'" },
        body: '<!doctype html><title>lessons</title><p>Lesson one</p><script src="/agent.js"></script>',
      }));
      await page.goto('https://site.example/lessons');
      await page.evaluate(() => window.launchAgent(window.LaunchType.OpeningPage, 'https://site.example/lessons/1'));
      const dialog = await page.waitForSelector('dialog[open]');
      const look = await dialog.evaluate((node) => {
        const style = getComputedStyle(node);
        return { focused: node.contains(document.activeElement), outline: style.outlineStyle, border: style.borderStyle };
      });
      assert.deepEqual(look, { focused: true, outline: 'none', border: 'none' });
      await page.screenshot({ path: screenshotPath('sdk-launch-modal') });
    } finally {
      await browser.close();
    }
  });

  test('the home button of the video page leaves the open bookmark panel free', async () => {
    const browser = await openBrowser(agent, { viewport: { width: 1200, height: 900 } });
    try {
      const page = await openLibrary(browser, agent);
      await page.goto(`${agent.origin}/video?url=${encodeURIComponent('https://media.example/lesson.mp4')}`);
      const frame = await waitFor(() => page.frames().find((f) => f.url().includes('/tessaro/index.html')), 'the player frame');
      await frame.waitForSelector('#tq-show-bookmark-list-button');
      await frame.click('#tq-show-bookmark-list-button');
      const panel = await frame.waitForSelector('#tq-bookmark-container:not(.tq-hidden)');
      // The frame fills the window, so its boxes are the window's.
      const [home, shown] = [await box(await page.$('button[data-testid="home"]')), await box(panel)];
      assert.ok(!overlap(home, shown), `home ${JSON.stringify(home)} over the panel ${JSON.stringify(shown)}`);
      assert.ok(shown.bottom - shown.top > 600, 'the panel keeps the height of the video area');
      await page.screenshot({ path: screenshotPath('video-bookmark-panel') });
    } finally {
      await browser.close();
    }
  });
});
