import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { mediaUrl, REAL_AGENT, standInScenarios, waitFor } from './setup.js';

// The shell names the language of its own texts in the query "locale" of the window's first
// page; the user's own choice (query "lng", cookie, stored state) still comes first.
describe('the language of the pages', { skip: REAL_AGENT ? 'runs against the stand-in only' : false }, () => {
  const suite = standInScenarios((_agent, browser) => browser.context.clearCookies());

  const title = async (page, path) => {
    await page.goto(`${suite.agent.origin}${path}`);
    return page.textContent('[data-testid="section-title"]');
  };

  for (const { what, path, stored, cookie, shown } of [
    { what: 'the shell speaks English', path: '/index.html?locale=en', shown: 'Local' },
    { what: 'the shell speaks Korean', path: '/index.html?locale=ko-kr', shown: '로컬' },
    { what: 'the shell names a language the pages lack', path: '/index.html?locale=de', shown: '로컬' },
    { what: 'no shell', path: '/index.html', shown: '로컬' },
    { what: 'the user chose Korean by the query', path: '/index.html?lng=ko&locale=en', shown: '로컬' },
    { what: 'the user chose English by the query', path: '/index.html?lng=en&locale=ko-kr', shown: 'Local' },
    { what: 'the user chose Korean before', path: '/index.html?locale=en', stored: 'ko', shown: '로컬' },
    { what: 'the user chose Korean by cookie', path: '/index.html?locale=en', cookie: 'ko', shown: '로컬' },
  ]) {
    test(`${what}: ${shown}`, async () => {
      if (cookie) await suite.browser.context.addCookies([{ name: 'i18next', value: cookie, url: suite.agent.origin }]);
      const page = await suite.browser.context.newPage();
      if (stored) {
        await page.goto(`${suite.agent.origin}/vantelo.svg`);
        await page.evaluate((lng) => localStorage.setItem('i18nextLng', lng), stored);
      }
      assert.equal(await title(page, path), shown);
    });
  }

  for (const [locale, shown] of [
    ['ko-kr', { pause: '일시정지', pending: '대기 중', close: '닫기', home: '홈', play: '재생', status: '재생 중' }],
    ['en', { pause: 'Pause', pending: 'Pending', close: 'Close', home: 'Home', play: 'Play', status: 'Playing' }],
  ]) {
    test(`the row buttons, the dialogs, the video page and its player speak the shell's ${locale}`, async () => {
      const { agent, media, browser } = suite;
      agent.addDownload(mediaUrl(media.origin, 'hold/Queued.mp4', { downloadPath: '/c/Queued.mp4' }), { start: false });
      const page = await browser.context.newPage();
      await page.goto(`${agent.origin}/index.html?locale=${locale}`);
      await page.click('li[data-key="download"] button >> nth=1');
      await page.waitForSelector('[data-testid="download-table"] button[data-testid="pause"]');
      assert.equal(await page.getAttribute('button[data-testid="pause"]', 'aria-label'), shown.pause);
      assert.equal(await page.textContent('[data-testid="sizes"]'), shown.pending);
      await page.click('li[data-key=""] button >> nth=-1');
      assert.equal(await page.getAttribute('[data-dialog="setting"] button[data-testid="close"]', 'aria-label'), shown.close);

      // The player's frame, within the same window, speaks the window's language.
      await page.goto(`${agent.origin}/video?url=${encodeURIComponent(mediaUrl(media.origin, 'movie.mp4'))}`);
      assert.equal(await page.getAttribute('button[data-testid="home"]', 'aria-label'), shown.home);
      const frame = await waitFor(() => page.frames().find((f) => f.url().includes('/tessaro/index.html')), 'the player frame');
      await waitFor(async () => (await frame.textContent('#tq-status-text')) === shown.status, 'the player playing');
      assert.equal(await frame.getAttribute('#tq-play-button', 'aria-label'), shown.play === 'Play' ? 'Pause' : '일시정지');
    });
  }

  test('the shell\'s language holds for the window\'s session, and a new start asks the shell again', async () => {
    const page = await suite.browser.context.newPage();
    assert.equal(await title(page, '/index.html?locale=ko-kr'), '로컬');
    // The desktop's language changed: the next start speaks it (nothing kept Korean as a choice).
    const next = await suite.browser.context.newPage();
    assert.equal(await title(next, '/index.html?locale=en'), 'Local');
    // A reload on a route that carries no query keeps the session's language.
    assert.equal(await title(next, '/'), 'Local');
    assert.equal(await title(next, '/?lng=ko'), '로컬');
    // A choice by the query is kept for later starts.
    const later = await suite.browser.context.newPage();
    assert.equal(await title(later, '/index.html?locale=en'), '로컬');
  });
});
