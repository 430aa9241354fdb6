import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { REAL_AGENT, standInScenarios } from './setup.js';

// The shell names the language of its own texts in the query "locale" of the window's first
// page; the user's own choice (query "lng", cookie, stored state) still comes first.
describe('the language of the pages', { skip: REAL_AGENT ? 'runs against the stand-in only' : false }, () => {
  const suite = standInScenarios((_agent, browser) => suite.browser.context.clearCookies());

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
