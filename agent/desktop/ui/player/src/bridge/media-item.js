import { decodeBase64Url, encodeBase64Url } from 'agent-ui-shared/base64url.js';

// The page form of a media request: every key but `url` travels as base64url JSON in
// the `_kxvo_item_cfg_` query value.
const ITEM_KEY = '_kxvo_item_cfg_';
const SEEKABLE_KEY = '_KXVO_SEEKABLE_';

/**
 * A media request as pages make it; keys of the service's own travel with it.
 * @typedef {{ url?: string | URL, clipping?: import('./clipping.js').Clip | null, disablePlaybackRate?: boolean,
 *   seekable?: boolean, origin?: string, metadata?: { title?: string, downloadPath?: string, [key: string]: unknown },
 *   startTime?: number | { value: number, syncedAt?: Date | string | number | null }, [key: string]: unknown }} MediaItem
 */

/** @param {MediaItem} item */
export function fromMediaItem(item) {
  const url = new URL(String(item.url));
  const { url: _omit, ...config } = item;
  url.searchParams.append(ITEM_KEY, encodeBase64Url(JSON.stringify(config)));
  const start = item.startTime;
  if (typeof start === 'number') {
    url.hash = `t=${start}`;
  } else if (start && typeof start === 'object') {
    let fragment = `t=${start.value}`;
    if (start.syncedAt != null) fragment += `;synced_at=${new Date(start.syncedAt).getTime() / 1000}`;
    url.hash = fragment;
  }
  return url;
}

/**
 * @param {string | URL} source
 * @returns {MediaItem & { url: URL }}
 */
export function toMediaItem(source) {
  const url = new URL(String(source));
  const encoded = url.searchParams.get(ITEM_KEY);
  if (encoded === null) return { url };
  const item = JSON.parse(decodeBase64Url(encoded));
  if (item.startTime && typeof item.startTime === 'object' && item.startTime.syncedAt != null) {
    item.startTime = { ...item.startTime, syncedAt: new Date(item.startTime.syncedAt) };
  }
  if (item.seekable === undefined) {
    item.seekable = url.searchParams.get(SEEKABLE_KEY) !== 'false';
    url.searchParams.delete(SEEKABLE_KEY);
  }
  url.searchParams.delete(ITEM_KEY);
  return { ...item, url };
}

/** @param {typeof URL & { fromMediaItem?: typeof fromMediaItem }} [URLClass] */
export function installUrlFunctions(URLClass = URL) {
  URLClass.fromMediaItem = fromMediaItem;
  URLClass.prototype.toMediaItem = function toMediaItemOfUrl() {
    return toMediaItem(this);
  };
}
