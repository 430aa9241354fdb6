// The control bar as users meet it: at every window size, with the keyboard and through a
// screen reader's eyes, in Korean and in English.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { fromMediaItem } from '../../src/bridge/media-item.js';
import { launchBrowser, makeClip, MASK, screenshotPath, startServer, stubShell, waitFor } from 'agent-ui-shared/test/browser/harness.js';

let server; let streamUrl;

before(async () => {
  server = await startServer({ clip: makeClip() });
  streamUrl = `${server.origin}/stream/clip.webm?playback-session=S1&fallback=${server.port ^ MASK}`;
});

after(() => server?.close());

const RATE_IDS = [6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20]
  .map((n) => `tq-rate-button-${Math.trunc(n / 10)}_${n % 10}`);
// Every control and text of the bar, in the order they are seen from left to right.
const BAR = ['tq-play-button', 'tq-status-text', 'tq-current-time', 'tq-text_duration', 'tq-rewind-button', 'tq-skip-text',
  'tq-forward-button', ...RATE_IDS, 'tq-show-bookmark-list-button', 'tq-repeat-button', 'tq-fullscreen-button',
  'tq-pip-button', 'tq-volume-button', 'tq-track-volume-container'];

// A browser of the given size and language with the player playing the test clip.
async function openPlayer({ width = 1280, height = 720, lng }) {
  const browser = await launchBrowser({ viewport: { width, height } });
  const calls = await stubShell(browser.context, (name) => ({
    get_host_url: `${server.origin}/`, open_video_stream: streamUrl, get_subtitles: [], get_bookmarks: [],
  })[name] ?? null);
  const page = await browser.context.newPage();
  const item = fromMediaItem({ url: 'https://media.example/movie.mp4' }).href;
  const language = lng ? `&lng=${lng}` : '';
  await page.goto(`${server.origin}/tessaro/index.html?video-url=${encodeURIComponent(item)}${language}`);
  await waitFor(() => page.evaluate(() => document.querySelector('video').currentTime > 0), 'playback');
  await waitFor(() => calls.some((c) => c.name === 'update_duration'), 'the duration');
  return { browser, page };
}

const boxes = (page, ids) => page.evaluate((list) => list.map((id) => {
  const r = document.getElementById(id).getBoundingClientRect();
  return { id, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}), ids);

const overlap = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

describe('player control bar', () => {
  for (const [width, height] of [[800, 400], [800, 600], [1920, 1080]]) {
    test(`lays out at ${width}x${height}: inside the window, nothing over anything, a rate click sets the rate`, async () => {
      const { browser, page } = await openPlayer({ width, height, lng: 'en' });
      try {
        await page.evaluate(() => document.querySelector('video').pause());
        await page.screenshot({ path: screenshotPath(`player-${width}x${height}`) });
        const bar = await boxes(page, BAR);
        const [seek] = await boxes(page, ['tq-track-playback-container']);
        for (const box of [...bar, seek]) {
          assert.ok(box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height, `${box.id} inside: ${JSON.stringify(box)}`);
          assert.ok(box.right > box.left && box.bottom > box.top, `${box.id} shown`);
        }
        for (const box of bar) assert.ok(!overlap(box, seek), `${box.id} clear of the seek bar`);
        for (const [at, a] of bar.entries()) {
          for (const b of bar.slice(at + 1)) assert.ok(!overlap(a, b), `${a.id} clear of ${b.id}`);
        }
        // Seen in this order from left to right, on one line.
        for (let at = 1; at < bar.length; at++) assert.ok(bar[at].left >= bar[at - 1].right - 0.5, `${bar[at].id} after ${bar[at - 1].id}`);
        const position = await page.evaluate(() => document.querySelector('video').currentTime);
        await page.click('#tq-rate-button-1_4');
        assert.equal(await page.evaluate(() => document.querySelector('video').playbackRate), 1.4);
        assert.equal(await page.evaluate(() => document.querySelector('video').currentTime), position, 'the click did not seek');
      } finally {
        await browser.close();
      }
    });
  }

  test('Tab walks the controls in visual order; Enter and Space activate them; the keys on the page stay', async () => {
    const { browser, page } = await openPlayer({ lng: 'en' });
    try {
      const walked = [];
      for (let i = 0; i < 24; i++) {
        await page.keyboard.press('Tab');
        walked.push(await page.evaluate(() => document.activeElement?.id ?? ''));
      }
      assert.deepEqual(walked, ['tq-track-playback-container', 'tq-play-button', 'tq-rewind-button', 'tq-skip-text', 'tq-forward-button',
        ...RATE_IDS, 'tq-show-bookmark-list-button', 'tq-repeat-button', 'tq-fullscreen-button', 'tq-pip-button',
        'tq-volume-button', 'tq-track-volume-container'].slice(0, 24));
      const video = (expression) => page.evaluate(`document.querySelector('video').${expression}`);

      await page.focus('#tq-play-button');
      await page.keyboard.press('Enter');
      await waitFor(() => video('paused'), 'paused by Enter');
      await waitFor(async () => (await page.getAttribute('#tq-play-button', 'aria-label')) === 'Play', 'named play');
      await page.keyboard.press('Space');
      await waitFor(async () => !(await video('paused')), 'playing by Space');
      await waitFor(async () => (await page.getAttribute('#tq-play-button', 'aria-label')) === 'Pause', 'named pause');

      await page.focus('#tq-rate-button-0_8');
      await page.keyboard.press('Space');
      assert.equal(await video('playbackRate'), 0.8);
      await waitFor(async () => (await page.getAttribute('#tq-rate-button-0_8', 'aria-pressed')) === 'true', 'the rate pressed');

      await page.focus('#tq-volume-button');
      await page.keyboard.press('Enter');
      assert.equal(await video('muted'), true);
      await waitFor(async () => (await page.getAttribute('#tq-volume-button', 'aria-label')) === 'Unmute', 'named unmute');

      await page.focus('#tq-track-volume-container');
      await page.keyboard.press('ArrowDown');
      assert.equal(await video('volume'), 0.9);
      assert.equal(await video('muted'), false);

      await page.focus('#tq-repeat-button');
      await page.keyboard.press('Enter');
      assert.equal(await page.evaluate(() => document.querySelector('video').isRepeatOn()), true);
      assert.equal(await page.getAttribute('#tq-repeat-button', 'aria-pressed'), 'true');

      await page.focus('#tq-show-bookmark-list-button');
      await page.keyboard.press('Enter');
      assert.equal(await page.isVisible('#tq-bookmark-container'), true);
      assert.equal(await page.getAttribute('#tq-show-bookmark-list-button', 'aria-expanded'), 'true');
      await page.keyboard.press('Escape');
      assert.equal(await page.isVisible('#tq-bookmark-container'), false);

      // On the seek bar the arrows skip by the skip field's seconds.
      await page.evaluate(() => { document.querySelector('video').currentTime = 6; });
      await page.focus('#tq-track-playback-container');
      await page.keyboard.press('ArrowLeft');
      assert.ok((await video('currentTime')) < 1);

      // With the focus back on the page the keyboard map applies as before.
      await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.press('KeyZ');
      assert.equal(await video('playbackRate'), 1);
    } finally {
      await browser.close();
    }
  });

  const NAMES = {
    en: { play: 'Play', seek: 'Seek', rate: 'Playback rate 1.4', skip: 'Skip seconds', repeat: 'A-B repeat', full: 'Fullscreen',
      bookmark: 'Bookmark', volume: 'Volume', status: 'Paused' },
    ko: { play: '재생', seek: '재생 위치', rate: '재생 속도 1.4배', skip: '건너뛸 초', repeat: '구간 반복', full: '전체 화면',
      bookmark: '북마크', volume: '볼륨', status: '일시정지' },
  };
  for (const [lng, names] of Object.entries(NAMES)) {
    test(`a screen reader finds every control named in ${lng}`, async () => {
      const { browser, page } = await openPlayer({ lng });
      try {
        await page.evaluate(() => document.querySelector('video').pause());
        await waitFor(async () => (await page.textContent('#tq-status-text')) === names.status, 'the status in the language');
        const tree = await page.locator('#tq-control-container').ariaSnapshot();
        for (const line of [`button "${names.play}"`, `slider "${names.seek}"`, `button "${names.rate}"`, `textbox "${names.skip}"`,
          `button "${names.repeat}"`, `button "${names.full}"`, `button "${names.bookmark}"`, `slider "${names.volume}"`]) {
          assert.ok(tree.includes(line), `${line} in\n${tree}`);
        }
        // No control of the bar goes unnamed.
        const unnamed = await page.$$eval('#tq-control-container [tabindex="0"], #tq-control-container input',
          (nodes) => nodes.filter((n) => !n.getAttribute('aria-label')).map((n) => n.id));
        assert.deepEqual(unnamed, []);
        assert.equal(await page.textContent('.tq-bookmark-header'), names.bookmark);
      } finally {
        await browser.close();
      }
    });
  }
});
