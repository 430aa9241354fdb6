// The main UI in chromium with the agent's user agent and the injected bridge, against the
// test stand-in of the local server, or against a running agent when AGENT_UI_BASE_URL names
// its plain HTTP URL (AGENT_UI_USER_AGENT then carries the agent's trusted user agent).
import { after, afterEach, before, beforeEach } from 'node:test';
import { fromMediaItem } from 'agent-player/src/bridge/media-item.js';
import { launchBrowser, makeClip, MASK, stubShell, TLS_HOST, waitFor } from 'agent-ui-shared/test/browser/harness.js';
import { startMediaServer, startStandInAgent } from './stand-in-agent.js';

export const REAL_AGENT = process.env.AGENT_UI_BASE_URL ?? null;
export const USER_AGENT = process.env.AGENT_UI_USER_AGENT
  ?? 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Tessaro/4f7d1c7e-0d7a-4b8e-9a51-5d2b8e3c6a10';

export async function startAgent() {
  if (REAL_AGENT) {
    const origin = REAL_AGENT.replace(/\/$/, '');
    return { origin, port: Number(new URL(origin).port), real: true, close: () => {} };
  }
  return startStandInAgent({ clip: makeClip() });
}

export { startMediaServer };

// A browser whose shell answers the page's commands; the host URL names the local TLS host,
// which does not resolve here, so the event channel must fall back to the plain host.
// `locale` is the browser's own locale (its navigator.language and date formats).
export async function openBrowser(agent, { viewport = { width: 1280, height: 800 }, locale, extraAnswers = {} } = {}) {
  const browser = await launchBrowser({ userAgent: USER_AGENT, viewport, ...(locale ? { locale } : {}) });
  const answers = {
    get_localhost_url: () => `${agent.origin}/`,
    get_host_url: () => (agent.real ? `${agent.origin}/` : `https://${TLS_HOST}:${agent.port}/`),
    open_video_stream: () => `${agent.origin}/stream/clip.webm?playback-session=S1&fallback=${agent.port ^ MASK}`,
    get_subtitles: () => [],
    get_session_settings: () => null,
    get_bookmarks: () => [],
    get_session_error: () => null,
    ...extraAnswers,
  };
  const calls = await stubShell(browser.context, (name, args) => answers[name]?.(args));
  return { ...browser, calls, answers };
}

export async function openLibrary(browser, agent, path = '/') {
  const page = await browser.context.newPage();
  await page.goto(`${agent.origin}${path}`);
  await page.waitForSelector('[data-testid="section-title"]');
  return page;
}

export const mediaUrl = (origin, name, metadata = {}) => fromMediaItem({ url: `${origin}/${name}`, metadata }).href;
export const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));
export { waitFor };

// The stand-in emptied of contents, downloads, requests and held answers, and the pages'
// local storage cleared, so that each scenario starts alike.
export async function resetStandIn(agent, browser) {
  agent.contents.length = 0;
  agent.downloads.length = 0;
  agent.requests.length = 0;
  agent.holds.content = () => null;
  agent.holds.pause = null;
  agent.holds.lists = null;
  const blank = await browser.context.newPage();
  await blank.goto(`${agent.origin}/vantelo.svg`);
  await blank.evaluate(() => localStorage.clear());
  await blank.close();
}

// The stand-in, a media server and a browser at the default window size, for a suite's
// scenarios; `close` ends all three.
export async function startStandInSuite() {
  const agent = await startAgent();
  const media = await startMediaServer();
  const browser = await openBrowser(agent, { viewport: { width: 1200, height: 900 } });
  const close = async () => {
    await browser.close();
    agent.close();
    media.close();
  };
  return { agent, media, browser, close };
}

// The hooks of a suite of scenarios on one stand-in suite: each scenario starts with the
// stand-in reset and `prepare(agent, browser)` done, and its pages are closed after it. The
// returned object holds the suite's `agent`, `media` and `browser` once it has started.
export function standInScenarios(prepare = () => {}) {
  const suite = {};
  before(async () => { Object.assign(suite, await startStandInSuite()); });
  after(() => suite.close?.());
  beforeEach(async () => {
    await resetStandIn(suite.agent, suite.browser);
    await prepare(suite.agent, suite.browser);
  });
  afterEach(async () => {
    for (const open of suite.browser.context.pages()) await open.close();
  });
  return suite;
}
