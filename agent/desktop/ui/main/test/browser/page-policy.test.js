// The updater page as the running agent sends it (AGENT_UI_BASE_URL): under the content security
// policy, with the build's hash of its inline script and a fresh nonce for its inline style, it
// still lays itself out and answers its buttons in chromium; anything the page did not bring is
// refused. The main page goes without the policy.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from 'agent-ui-shared/test/browser/harness.js';
import { REAL_AGENT, USER_AGENT, waitFor } from './setup.js';

const UPDATER = '/updater/index.html?endpoint=https%3A%2F%2Fupdates.test%2Fupdate.json&force=true';

describe('pages under the content security policy', { skip: REAL_AGENT ? false : 'needs AGENT_UI_BASE_URL' }, () => {
  const origin = (REAL_AGENT ?? '').replace(/\/$/, '');
  let browser;
  const calls = [];
  before(async () => {
    browser = await launchBrowser({ userAgent: USER_AGENT });
    // The shell's own scripts, which the policy does not govern: its command interface and the
    // updater's page API (no update on offer, so OK closes the window).
    await browser.context.exposeBinding('agentShellCall', async (_source, name, args) => {
      calls.push({ name, args });
      return null;
    });
    await browser.context.addInitScript(() => {
      window.__AGENT_SHELL__ = { invoke: (name, args) => window.agentShellCall(name, args ?? {}) };
      window.__AGENT_UPDATER__ = { check: async () => null };
      window.violations = [];
      document.addEventListener('securitypolicyviolation',
        (e) => window.violations.push(`${e.effectiveDirective} ${e.blockedURI}`));
    });
  });
  after(async () => { await browser?.close(); });

  async function openUpdater() {
    const page = await browser.context.newPage();
    const answer = await page.goto(`${origin}${UPDATER}`);
    return { page, policy: answer.headers()['content-security-policy'] ?? '' };
  }

  test('the updater page runs its script and styles under the policy, and nothing else runs', async () => {
    const { page, policy } = await openUpdater();
    for (const part of ["default-src 'self'", "media-src 'self' secure-vod://*", "script-src 'self' 'sha256-"]) {
      assert.ok(policy.includes(part), `the policy names ${part}: ${policy}`);
    }
    const nonce = /style-src 'self' 'nonce-([A-Za-z0-9+/=]+)'/.exec(policy)?.[1];
    assert.ok(nonce, `a style nonce in ${policy}`);
    assert.equal(await page.evaluate(() => document.querySelector('style').nonce), nonce);

    // The inline script ran (a forced update hides Cancel) and the inline style applies.
    assert.equal(await page.textContent('#message'), 'An update to the latest version is required.');
    assert.equal(await page.$eval('#cancel', (b) => getComputedStyle(b).display), 'none');
    assert.equal(await page.$eval('body', (b) => getComputedStyle(b).display), 'flex');
    assert.deepEqual(await page.evaluate(() => window.violations), []);

    // Its button works: OK asks for the update and, with none on offer, closes the window.
    await page.click('#confirm');
    await waitFor(() => calls.some((c) => c.name === 'plugin:window|close'), 'the window close');

    // What the page did not bring is refused: an inline script of another text, a script and a
    // style sheet of another origin, an inline style without the nonce.
    await page.evaluate(() => {
      const inline = document.createElement('script');
      inline.textContent = 'window.injected = true;';
      document.body.append(inline);
      const foreign = document.createElement('script');
      foreign.src = 'https://cdn.example.test/x.js';
      document.body.append(foreign);
      const sheet = document.createElement('link');
      sheet.rel = 'stylesheet';
      sheet.href = 'https://cdn.example.test/x.css';
      document.head.append(sheet);
      const style = document.createElement('style');
      style.textContent = 'body { display: block !important; }';
      document.head.append(style);
    });
    await waitFor(async () => (await page.evaluate(() => window.violations.length)) >= 4, 'four refusals');
    assert.equal(await page.evaluate(() => window.injected), undefined);
    assert.equal(await page.$eval('body', (b) => getComputedStyle(b).display), 'flex');
    const refused = await page.evaluate(() => window.violations);
    assert.ok(refused.some((v) => v.startsWith('script-src-elem https://cdn.example.test')), refused.join('; '));
    assert.ok(refused.some((v) => v.startsWith('style-src-elem https://cdn.example.test')), refused.join('; '));
    await page.close();
  });

  test('every answer brings a nonce of its own; the main page is sent without the policy', async () => {
    const nonces = [];
    for (let i = 0; i < 2; i += 1) {
      const { page, policy } = await openUpdater();
      nonces.push(/'nonce-([^']+)'/.exec(policy)?.[1]);
      assert.equal(await page.$eval('#cancel', (b) => getComputedStyle(b).display), 'none');
      await page.close();
    }
    assert.ok(nonces[0] && nonces[1] && nonces[0] !== nonces[1], `two nonces: ${nonces}`);
    const main = await fetch(`${origin}/index.html`, { headers: { 'user-agent': USER_AGENT } });
    assert.equal(main.status, 200);
    assert.equal(main.headers.get('content-security-policy'), null);
  });
});
