// The command of a location: the last "/"-separated segment of its pathname.
export const commandOf = (/** @type {string | undefined} */ pathname) => String(pathname ?? '').split('/').pop();

// The media one address may queue: the bound the agent puts on the media of one link, so that an
// address of this page (which the shell may open for any link) queues no more than a link would.
export const MAX_LINK_URLS = 100;

// The `url` values of a query, in order: the first MAX_LINK_URLS of them.
/** @param {string | undefined} search */
export function urlsOfSearch(search) {
  const urls = new URLSearchParams(search ?? '').getAll('url');
  if (urls.length > MAX_LINK_URLS) console.warn(`an address names ${urls.length} media; only the first ${MAX_LINK_URLS} are queued`);
  return urls.slice(0, MAX_LINK_URLS);
}

// Every key and value of the query; a repeated key keeps its last value.
export const stateOfSearch = (/** @type {string} */ search) => Object.fromEntries(new URLSearchParams(search ?? ''));

// What window.requestNavigate does with a location on the current path.
/**
 * @param {PageLocation | null | undefined} location
 * @param {string} currentPath
 * @returns {{ kind: 'append', search?: string } | { kind: 'navigate', to: string, replace: boolean }
 *   | { kind: 'unknown', command?: string }}
 */
export function navigationAction(location, currentPath) {
  const command = commandOf(location?.pathname);
  const to = `${location?.pathname ?? ''}${location?.search ?? ''}${location?.hash ?? ''}`;
  if (command === 'download') {
    if (currentPath === '/' || currentPath === '/command/download') return { kind: 'append', search: location?.search };
    return { kind: 'navigate', to, replace: false };
  }
  if (command === 'streaming' || command === 'open') return { kind: 'navigate', to, replace: currentPath === '/video' };
  return { kind: 'unknown', command };
}

// The window title of a media item: its title, the file name of its download path, or the
// percent-decoded last segment of the URL's path.
/**
 * @param {{ metadata?: { title?: unknown, downloadPath?: unknown } } | null | undefined} item
 * @param {URL} url
 */
export function mediaTitle(item, url) {
  const metadata = item?.metadata ?? {};
  if (metadata.title != null) return String(metadata.title);
  if (metadata.downloadPath != null) return /** @type {string} */ (String(metadata.downloadPath).split('/').pop());
  const last = /** @type {string} */ (url.pathname.split('/').pop());
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

// A media URL whose item is titled `title`, so that the video page names a medium by the name
// its row shows, as the library's own records do; the URL as it is without the bridge.
/** @param {URL} url @param {string} title */
export function titledMediaUrl(url, title) {
  const item = url.toMediaItem?.();
  const fromMediaItem = /** @type {any} */ (URL).fromMediaItem;
  if (!item || !fromMediaItem || !title) return url;
  return fromMediaItem({ ...item, metadata: { ...item.metadata, title } });
}

// The custom mode of the video page hands the whole window to the URL; only web pages may
// take it (a javascript: URL would run in the agent's own origin).
/** @param {URL} url */
export function isWebPageUrl(url) {
  return url.protocol === 'http:' || url.protocol === 'https:';
}

export const playerSource = (/** @type {URL | string} */ mediaUrl) => `/tessaro/index.html?${new URLSearchParams({ 'video-url': String(mediaUrl) })}`;
