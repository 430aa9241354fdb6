import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';
import { fromMediaItem } from '../../src/bridge/media-item.js';
import { launchBrowser, makeClip, MASK, screenshotPath, startServer, stubShell, SUBTITLES, waitFor } from 'agent-ui-shared/test/browser/harness.js';

let server; let browser; let calls; let answers; let streamUrl;

const mediaUrl = (item = {}) => fromMediaItem({ url: 'https://media.example/movie.mp4', ...item }).href;
// The player page in English, the texts these tests read.
const playerPath = (item) => `/tessaro/index.html?video-url=${encodeURIComponent(mediaUrl(item))}&lng=en`;
const names = () => calls.map((c) => c.name);
const callsOf = (name) => calls.filter((c) => c.name === name);

function defaultAnswers() {
  return {
    get_host_url: () => `${server.origin}/`,
    open_video_stream: () => streamUrl,
    get_subtitles: () => [{ url: 'https://subs.example/movie.srt', language: 'en', label: 'English', mode: 'showing' }],
    get_session_settings: () => ({
      callback: { url: 'https://callback.example/', interval: 1, authorization: 'secret' },
      watermark: { interval: 0, duration: 1000, position: 'BottomRight', textColor: 'white', textOpacity: 70, textSize: 4, text: 'viewer-17 <b>' },
    }),
    get_bookmarks: () => [],
    get_session_error: () => null,
  };
}

before(async () => {
  const clip = makeClip();
  server = await startServer({ clip });
  streamUrl = `${server.origin}/stream/clip.webm?playback-session=S1&fallback=${server.port ^ MASK}`;
});

after(() => {
  server?.close();
});

// A fresh browser profile for every test, so no page state leaks from one to the next.
beforeEach(async () => {
  server.requests.length = 0;
  answers = defaultAnswers();
  browser = await launchBrowser();
  calls = await stubShell(browser.context, (name, args) => answers[name]?.(args));
});

afterEach(async () => {
  await browser.close();
});

async function openPlayer(item) {
  const page = await browser.context.newPage();
  await page.goto(`${server.origin}${playerPath(item)}`);
  await waitFor(() => page.evaluate(() => document.getElementById('tq-status-text')?.textContent === 'Playing'), 'playback');
  await waitFor(() => names().includes('update_duration'), 'stream initialisation');
  return page;
}

const video = (page, expression) => page.evaluate(`(() => { const v = document.querySelector('video'); return ${expression}; })()`);

describe('player page', () => {
  test('plays the stream with subtitles from the proxy and reports the session', async () => {
    const page = await openPlayer({ subtitles: [] });
    const open = callsOf('open_video_stream')[0];
    assert.equal(new URL(open.args.url).origin, 'https://media.example');
    assert.equal(new URL(open.args.url).toMediaItem === undefined, true);
    assert.ok(Math.abs(callsOf('update_duration')[0].args.secs - 8) < 0.2);
    assert.equal(callsOf('update_duration')[0].args.streamUrl, streamUrl);
    await waitFor(() => callsOf('update_current_position').length > 0, 'position reports');
    await waitFor(() => callsOf('add_session_log').some((c) => c.args.log.type === 'Playing'), 'playing log');
    const proxied = server.requests.find((r) => r.path === '/proxy');
    assert.equal(new URLSearchParams(proxied.search).get('url'), 'https://subs.example/movie.srt');
    const cue = await waitFor(() => video(page, 'v.textTracks[0]?.cues?.[0]?.text'), 'subtitle cue');
    assert.equal(cue, SUBTITLES.split('\n')[3]);
    const watermark = await waitFor(() => page.evaluate(() => [...document.querySelectorAll('#tq-video-container div')]
      .find((d) => d.textContent === 'viewer-17 <b>' && d.style.opacity === '0.7')), 'watermark');
    assert.ok(watermark);
    await page.waitForTimeout(300);
    await page.screenshot({ path: screenshotPath('playing') });
    const before = callsOf('notify_playback_progress').length;
    await waitFor(() => callsOf('notify_playback_progress').length >= before + 2, 'two progress reports', 4000);
    await page.close();
  });

  test('rate buttons and keys change the rate within 0.6 and 2.0; the lock holds it', async () => {
    const page = await openPlayer();
    await page.click('#tq-rate-button-1_5');
    assert.equal(await video(page, 'v.playbackRate'), 1.5);
    // The button's mark follows the rate once the page has drawn it again.
    await waitFor(async () => (await page.getAttribute('#tq-rate-button-1_5', 'class')) === 'btn_s15_dot_cur', 'the 1.5 button marked');
    assert.equal(await page.getAttribute('#tq-rate-button-1_5', 'class'), 'btn_s15_dot_cur');
    await page.keyboard.press('KeyZ');
    for (let i = 0; i < 5; i++) await page.keyboard.press('KeyX');
    assert.equal(await video(page, 'v.playbackRate'), 0.6);
    await waitFor(async () => (await page.getAttribute('#tq-rate-button-0_6', 'class')) === 'btn_s06_cur', 'the 0.6 button marked');
    assert.equal(await page.getAttribute('#tq-rate-button-0_6', 'class'), 'btn_s06_cur');
    const rateLog = callsOf('add_session_log').filter((c) => c.args.log.type === 'Playing').at(-1).args.log;
    assert.equal(rateLog.rate, 0.6);
    await page.close();

    const locked = await openPlayer({ disablePlaybackRate: true });
    await locked.click('#tq-rate-button-2_0');
    await locked.keyboard.press('KeyC');
    assert.equal(await video(locked, 'v.playbackRate'), 1);
    await locked.close();
  });

  test('keys: play toggle, digits seek, A-B repeat and mute', async () => {
    const page = await openPlayer();
    await page.keyboard.press('Space');
    await waitFor(() => video(page, 'v.paused'), 'pause');
    assert.equal(await page.textContent('#tq-status-text'), 'Paused');
    await page.keyboard.press('Digit5');
    await waitFor(async () => Math.abs((await video(page, 'v.currentTime')) - 4) < 0.3, 'seek to half');
    await waitFor(() => callsOf('add_session_log').some((c) => c.args.log.type === 'Seeking'), 'seek log');
    await page.keyboard.press('BracketLeft');
    const duration = await video(page, 'v.duration');
    assert.deepEqual(await video(page, 'v.repeatRange()'), { start: await video(page, 'v.currentTime'), end: duration });
    assert.equal(await page.getAttribute('#tq-repeat-button', 'class'), 'btn_repeatHover');
    assert.equal(await page.isVisible('#tq-tq-track-playback-repeat-a'), true);
    await page.keyboard.press('Digit2');
    await page.waitForTimeout(100);
    await page.keyboard.press('BracketRight');
    assert.deepEqual(await video(page, 'v.repeatRange()').then((r) => r.end), duration, 'end before start is refused');
    await page.keyboard.press('Backslash');
    assert.equal(await video(page, 'v.isRepeatOn()'), false);
    assert.equal(await page.isVisible('#tq-tq-track-playback-repeat-a'), false);
    await page.keyboard.press('KeyM');
    assert.equal(await page.getAttribute('#tq-volume-button', 'class'), 'btn_soundMute');
    const before = await video(page, 'v.currentTime');
    await page.fill('#tq-skip-text', 'abc');
    await page.click('#tq-rewind-button');
    assert.equal(await video(page, 'v.currentTime'), before);
    await page.fill('#tq-skip-text', '15s');
    await page.click('#tq-rewind-button');
    assert.equal(await video(page, 'v.currentTime'), 0);
    await page.close();
  });

  test('a stream that may not seek ignores seeks but plays on', async () => {
    const page = await openPlayer({ seekable: false });
    // No further than it played meanwhile, however long a busy machine takes for the keys.
    const before = await video(page, 'v.currentTime');
    const started = Date.now();
    await page.keyboard.press('Digit5');
    await page.click('#tq-track-playback-container', { position: { x: 600, y: 6 } });
    await page.waitForTimeout(200);
    assert.ok((await video(page, 'v.currentTime')) < before + (Date.now() - started) / 1000 + 1);
    await waitFor(async () => Number.parseFloat(await page.$eval('#tq-track-playback-progress', (e) => e.style.width)) > 0, 'played bar');
    await page.close();
  });

  test('bookmark panel: add up to 100, edit titles as text, save on close', async () => {
    answers.get_bookmarks = () => Array.from({ length: 98 }, (_, i) => ({ title: i === 0 ? '<img src=x onerror=alert(1)>' : `mark ${i}`, pos: 7 }));
    const page = await openPlayer();
    await page.keyboard.press('Space');
    await page.click('#tq-show-bookmark-list-button');
    await waitFor(() => page.$$eval('.tq-bookmark', (e) => e.length === 98), 'bookmark list');
    assert.equal(await page.textContent('.tq-bookmark-title'), '<img src=x onerror=alert(1)>');
    await page.click('#tq-add-bookmark-button');
    await page.click('#tq-add-bookmark-button');
    await page.click('#tq-add-bookmark-button');
    assert.equal(await page.$$eval('.tq-bookmark', (e) => e.length), 100);
    assert.equal(await page.textContent('.tq-bookmark:nth-child(1) .tq-bookmark-title'), 'Untitled');
    assert.equal(callsOf('stash_bookmarks').length, 2);

    const long = `😀${'x'.repeat(119)}`;
    await page.click('.tq-bookmark:nth-child(1) .tq-bookmark-edit');
    await page.keyboard.insertText(long);
    await page.keyboard.press('Enter');
    const title = await page.textContent('.tq-bookmark:nth-child(1) .tq-bookmark-title');
    assert.equal(title, `😀${'x'.repeat(99)}`);
    await page.screenshot({ path: screenshotPath('bookmarks') });
    // Escape while editing keeps the old title and closes the panel.
    await page.click('.tq-bookmark:nth-child(2) .tq-bookmark-edit');
    await page.keyboard.insertText('dropped');
    await page.keyboard.press('Escape');
    assert.equal(await page.textContent('.tq-bookmark:nth-child(2) .tq-bookmark-title'), 'Untitled');
    await waitFor(() => callsOf('update_bookmarks').length === 1, 'saved list');
    const sent = callsOf('update_bookmarks')[0].args.bookmarks;
    assert.equal(sent.length, 100);
    assert.equal(sent[0].title, title);
    assert.equal(await page.isVisible('#tq-bookmark-container'), false);
    await page.close();
  });

  test('fullscreen hides the controls and the window follows', async () => {
    const page = await openPlayer();
    await page.mouse.move(640, 200);
    await page.keyboard.press('KeyF');
    await waitFor(() => page.evaluate(() => document.fullscreenElement?.id === 'tq-player-container'), 'fullscreen');
    await waitFor(() => callsOf('set_fullscreen').some((c) => c.args.fullscreen === true), 'set_fullscreen');
    assert.equal(await page.getAttribute('#tq-fullscreen-button', 'class'), 'btn_normalScr');
    const hidden = () => page.evaluate(() => document.getElementById('tq-player-container').classList.contains('controls-hidden'));
    assert.equal(await hidden(), false);
    await waitFor(hidden, 'controls hidden', 3000);
    await page.mouse.move(640, 710);
    await waitFor(async () => !(await hidden()), 'controls back');
    await page.keyboard.press('KeyF');
    await waitFor(() => callsOf('set_fullscreen').some((c) => c.args.fullscreen === false), 'leave fullscreen');
    await page.close();
  });

  test('open failure and media error show the overlay, as text', { timeout: 60000 }, async () => {
    answers.open_video_stream = () => { throw { type: 'Unexpected', message: 'session <i>expired</i>' }; };
    const page = await browser.context.newPage();
    await page.goto(`${server.origin}${playerPath()}`);
    const overlay = page.locator('.agent-error-overlay h2');
    await overlay.waitFor();
    assert.equal(await overlay.textContent(), 'session <i>expired</i>');
    // Closing the overlay goes back to the window's first page.
    await page.keyboard.press('Escape');
    await page.waitForURL('about:blank');
    await page.close();

    answers.open_video_stream = () => streamUrl.replace('clip.webm', 'missing.webm');
    const broken = await browser.context.newPage();
    await broken.goto(`${server.origin}${playerPath()}`);
    await broken.locator('.agent-error-overlay h2').waitFor();
    assert.equal(await broken.textContent('.agent-error-overlay h2'), 'Media format not supported');
    assert.equal(await broken.textContent('#tq-status-text'), 'Closed');
    await broken.click('.agent-error-overlay button');
    await broken.waitForURL('about:blank');
    await broken.close();
  });

  test('paused with the bar shown', async () => {
    const page = await openPlayer();
    await page.keyboard.press('Digit3');
    await page.keyboard.press('Space');
    await waitFor(() => video(page, 'v.paused'), 'pause');
    await page.waitForTimeout(200);
    await page.screenshot({ path: screenshotPath('paused') });
    await page.close();
  });

  test('a toast shows its text and goes after its time', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${server.origin}/tessaro/index.html`);
    // Long enough to be seen by the next call on a loaded machine.
    await page.evaluate(() => window.vantelo.showToast('<b>Download Starting</b>', 1500));
    const height = () => page.$eval('#toast-host', (h) => h.getBoundingClientRect().height);
    assert.ok((await height()) > 0);
    await waitFor(async () => (await height()) === 0, 'toast removed', 4000);
    await page.close();
  });

  test('closing: the finish and close at stream end, the beacon at unload', async () => {
    const page = await openPlayer();
    await page.evaluate(() => { const v = document.querySelector('video'); v.removeAttribute('src'); v.load(); });
    await waitFor(() => names().includes('close_video_stream'), 'close at emptied');
    assert.deepEqual(callsOf('notify_playback_finish').map((c) => c.args), [{ streamUrl, reason: 'UserExited' }]);
    assert.ok(names().lastIndexOf('notify_playback_finish') < names().lastIndexOf('close_video_stream'));
    await page.close();

    calls.length = 0;
    server.requests.length = 0;
    const leaving = await openPlayer();
    await leaving.goto('about:blank');
    const beacon = await waitFor(() => server.requests.find((r) => r.path === '/stream/close'), 'close beacon');
    assert.equal(beacon.method, 'POST');
    assert.deepEqual(Object.fromEntries(new URLSearchParams(beacon.search)), { 'playback-session': 'S1', reason: 'UserExited' });
    await waitFor(() => names().includes('close_video_stream'), 'close at unload');
    assert.equal(callsOf('notify_playback_finish')[0].args.reason, 'UserExited');
    await leaving.close();
  });
});
