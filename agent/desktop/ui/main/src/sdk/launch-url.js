import { base64UrlOfBytes, encodeBase64Url } from 'agent-ui-shared/base64url.js';
import { formSerialize, signedQuery } from './signature.js';
import { hmacSha256 } from './sha256.js';

export const LaunchType = Object.freeze({ Streaming: 'streaming', Downloading: 'downloading', OpeningPage: 'opening-page' });

export const SCHEME = 'x-vantelo-agent';
export const ALT_SCHEME = 'x-vantelo-agent-alt';
// 2,083 bytes, the URL length limit on Windows, less 64 kept for the signature.
export const MAX_UNSIGNED_BYTES = 2019;
const VALIDITY_SECONDS = '60';

// The content URL of a media item: every key but `url` as base64url JSON in the query, the
// older readers' keys, and the start time as the fragment.
/**
 * A medium as a content site hands it over; its other keys travel in the content URL.
 * @typedef {{ url: string | URL, returnUrl?: unknown, seekable?: boolean, origin?: string,
 *   startTime?: number | { value: number, syncedAt?: string | number | Date | null }, [key: string]: unknown }} LaunchItem
 * @typedef {{ appLink: string, app: string, api: string, androidPackage: string }} SdkHosts
 */

/** @param {LaunchItem} item */
export function contentUrl(item) {
  const url = new URL(String(item.url));
  const { url: _omit, ...config } = item;
  url.searchParams.append('_kxvo_item_cfg_', encodeBase64Url(JSON.stringify(config)));
  if (item.returnUrl != null) url.searchParams.append('_KXVO_RET_', String(item.returnUrl));
  if (item.seekable === false) url.searchParams.append('_KXVO_SEEKABLE_', 'false');
  const start = item.startTime;
  if (typeof start === 'number') {
    url.hash = `t=${start}`;
  } else if (start && typeof start === 'object') {
    let fragment = `t=${start.value}`;
    if (start.syncedAt != null) fragment += `;synced_at=${Math.trunc(new Date(start.syncedAt).getTime() / 1000)}`;
    url.hash = fragment;
  }
  return url;
}

const isDesktop = (/** @type {string} */ platform) => platform === 'Windows' || platform === 'macOS';

/**
 * @param {string} kind
 * @param {string} platform
 * @param {boolean} before10
 * @param {{ appLink: string, androidPackage?: string }} hosts
 */
function launchBase(kind, platform, before10, hosts) {
  const path = `${hosts.appLink}/${kind}`;
  if (platform === 'iOS' || platform === 'iPadOS') return { start: `https://${path}`, end: '' };
  if (platform === 'Android') {
    return { start: `intent://${path}`, end: `#Intent;scheme=${SCHEME};package=${hosts.androidPackage};end` };
  }
  const alt = platform === 'Windows' && !before10 && kind !== LaunchType.OpeningPage;
  return { start: `${alt ? ALT_SCHEME : SCHEME}://${path}`, end: '' };
}

const utf8Length = (/** @type {string} */ text) => new TextEncoder().encode(text).length;

// The launch URL before signing: its start, its pairs in order and its end (Android's intent).
/**
 * @param {{ kind: string, params: [string, unknown][], platform: string, before10?: boolean,
 *   config?: { minVersion?: string, env?: string }, hosts: { appLink: string, app: string }, now: number }} options
 */
export function launchParts({ kind, params, platform, before10 = false, config = {}, hosts, now }) {
  const { start, end } = launchBase(kind, platform, before10, hosts);
  /** @type {[string, string][]} */
  const pairs = params.map(([k, v]) => [k, String(v)]);
  pairs.push(['t', String(now)], ['e', VALIDITY_SECONDS], ['os', platform], ['v', '1']);
  if (isDesktop(platform) && config.minVersion) pairs.push(['min_ver', String(config.minVersion)]);
  if (config.env === 'dev') pairs.push(['env', 'dev']);
  if (isDesktop(platform)) pairs.push(['res_domain', hosts.app]);
  return { start, end, pairs };
}

/** @param {{ start: string, end: string, pairs: [string, string][] }} parts */
export const unsignedLength = ({ start, end, pairs }) => utf8Length(`${start}?${formSerialize(pairs)}${end}`);

// The signed launch URL. `params`: [key, value] pairs in order; `now`: Unix seconds;
// `createLink(urls)` answers the code of a link for the URLs that a too long URL moves out.
/**
 * @param {Parameters<typeof launchParts>[0] & { createLink(urls: string[]): Promise<string> }} options
 */
export async function buildLaunchUrl(options) {
  const { kind, platform, createLink } = options;
  const parts = launchParts(options);
  const { start, end } = parts;
  let { pairs } = parts;
  if (platform === 'Windows' && kind !== LaunchType.OpeningPage && unsignedLength(parts) > MAX_UNSIGNED_BYTES) {
    const urls = pairs.filter(([k]) => k === 'url').map(([, v]) => v);
    pairs = pairs.filter(([k]) => k !== 'url');
    pairs.push(['link', await createLink(urls)]);
  }
  return `${start}?${signedQuery(pairs)}${end}`;
}

// The link request that shortens a long launch URL: the body signed by HMAC with the time as key.
/**
 * @param {string[]} urls
 * @param {{ env?: string, hosts: { api: string }, now: number }} options
 */
export function linkRequest(urls, { env, hosts, now }) {
  const dev = env === 'dev';
  const body = JSON.stringify({ url: urls, env: dev ? 'dev' : null });
  const t = String(now);
  const enc = new TextEncoder();
  const s = base64UrlOfBytes(hmacSha256(enc.encode(t), enc.encode(body)));
  return {
    url: `https://${hosts.api}${dev ? '/dev' : ''}/link?t=${t}&s=${s}`,
    init: {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Client-Date': new Date(now * 1000).toUTCString() },
      body,
    },
  };
}

/**
 * @param {string[]} urls
 * @param {{ env?: string, hosts: { api: string }, now: number, fetchImpl?: typeof fetch }} options
 * @returns {Promise<string>}
 */
export async function createLink(urls, { env, hosts, now, fetchImpl = fetch }) {
  const { url, init } = linkRequest(urls, { env, hosts, now });
  const response = await fetchImpl(url, init);
  const answer = await response.json();
  if (response.status !== 200) throw new Error(answer?.error?.message ?? `link request failed: ${response.status}`);
  return answer.data.code;
}
