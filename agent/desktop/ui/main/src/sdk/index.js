// The script that the service's content sites load to hand media to the agent: it builds
// signed launch URLs of the agent's URL schemes and opens them.
import { HOSTS } from './hosts.js';
import { buildLaunchUrl, contentUrl, createLink, LaunchType, SCHEME, ALT_SCHEME } from './launch-url.js';
import { showLaunchModal } from './modal.js';
import { getDeviceInfo, isWindowsBefore10, platformOf } from './platform.js';

const config = (window.VANTELO_CONFIG ??= {});
const nowSeconds = () => Math.floor(Date.now() / 1000);
/** @typedef {import('./launch-url.js').LaunchItem} LaunchItem */
/** @returns {LaunchItem} */
const asItem = (/** @type {LaunchItem | string | URL} */ media) => (typeof media === 'string' || media instanceof URL ? { url: media } : media);

/**
 * @param {string} kind
 * @param {[string, unknown][]} params
 */
async function open(kind, params) {
  const platform = platformOf();
  const url = await buildLaunchUrl({
    kind,
    params,
    platform,
    before10: platform === 'Windows' && await isWindowsBefore10(),
    config,
    hosts: HOSTS,
    now: nowSeconds(),
    createLink: (/** @type {string[]} */ urls) => createLink(urls, { env: config.env, hosts: HOSTS, now: nowSeconds() }),
  });
  const scheme = url.slice(0, url.indexOf(':'));
  if (scheme !== SCHEME && scheme !== ALT_SCHEME) window.location.href = url;
  else showLaunchModal(url, config);
}

/**
 * @param {string} kind
 * @param {LaunchItem | string | URL} mediaItem
 * @param {{ width?: unknown, height?: unknown }} [options]
 */
async function launchAgent(kind, mediaItem, options = {}) {
  const item = { ...asItem(mediaItem) };
  let value;
  if (kind === LaunchType.OpeningPage) {
    value = new URL(String(item.url)).href;
  } else {
    item.origin = document.location.origin;
    value = contentUrl(item).href;
  }
  /** @type {[string, unknown][]} */
  const params = [['url', value]];
  if (options.width != null) params.push(['width', options.width]);
  if (options.height != null) params.push(['height', options.height]);
  await open(kind, params);
}

/** @param {LaunchItem | string | URL | (LaunchItem | string | URL)[]} items */
async function download(items) {
  const list = (Array.isArray(items) ? items : [items]).map(asItem);
  await open(LaunchType.Downloading, list.map((item) => ['url', contentUrl(item).href]));
}

const sdk = { launch: launchAgent, download, getDeviceInfo: () => getDeviceInfo(), LaunchType };
window.vantelo = Object.assign(window.vantelo ?? {}, sdk);
Object.assign(window, { LaunchType, launchAgent, getDeviceInfo: sdk.getDeviceInfo });
