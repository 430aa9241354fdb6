import { expiryStatus } from './format.js';

const afterLastSlash = (/** @type {unknown} */ key) => String(key ?? '').slice(String(key ?? '').lastIndexOf('/') + 1);
const upToLastSlash = (/** @type {unknown} */ key) => String(key ?? '').slice(0, String(key ?? '').lastIndexOf('/') + 1);

export const nameOfKey = afterLastSlash;
export const folderOfKey = upToLastSlash;

/**
 * @typedef {import('agent-player/src/bridge/agent-lists.js').ContentEntry} ContentEntry
 * @typedef {import('agent-player/src/bridge/agent-lists.js').DownloadEntry} DownloadEntry
 * @typedef {ReturnType<typeof contentRow>} ContentRow
 */

/**
 * @param {ContentEntry} entry
 * @param {Date} [today]
 */
export function contentRow(entry, today) {
  const status = expiryStatus(entry.expiresOn, today);
  return {
    id: entry.id,
    key: entry.key,
    thumbnailUrl: entry.thumbnailUrl,
    url: entry.url,
    size: entry.size,
    createdAt: entry.createdAt,
    contents: afterLastSlash(entry.key),
    path: upToLastSlash(entry.key),
    expires: { status, date: entry.expiresOn, opacity: status === 'Expire' },
    progress: entry.duration ? [entry.lastPlayedTime ?? 0, entry.duration] : null,
  };
}

// Local and Recent: the search text in the name, the folder by key prefix, expired only.
/** @param {{ search: string, command: string, expiredOnly: boolean }} filter */
export function contentFilter({ search, command, expiredOnly }) {
  const section = !command || command === 'local' || command === 'recent';
  return (/** @type {ContentRow} */ row) => row.contents.toLowerCase().includes(search)
    && (section || String(row.key ?? '').startsWith(command))
    && (!expiredOnly || row.expires.status === 'Expire');
}

export const downloadFilter = (/** @type {string} */ search) => (/** @type {DownloadEntry} */ entry) => nameOfKey(String(entry.contentInfo?.key ?? '').toLowerCase()).includes(search);

// Unfinished downloads first, the order otherwise kept. A download is placed by the status it had
// when the view first listed it (kept in `firstSeen`, id -> finished), so that one finishing
// while the view is shown keeps its row under the pointer.
/**
 * @param {DownloadEntry[]} entries
 * @param {Map<unknown, boolean>} [firstSeen]
 */
export function downloadOrder(entries, firstSeen = new Map()) {
  const finished = (/** @type {DownloadEntry} */ e) => {
    if (!firstSeen.has(e.id)) firstSeen.set(e.id, e.status === 'Completed');
    return firstSeen.get(e.id);
  };
  return [...entries.filter((e) => !finished(e)), ...entries.filter(finished)];
}

export const UNFINISHED = new Set(['InProgress', 'Pending', 'Paused']);
export const unfinishedCount = (/** @type {DownloadEntry[]} */ entries) => entries.filter((e) => UNFINISHED.has(e.status)).length;

export const videoLink = (/** @type {URL | string} */ url) => `/video?url=${encodeURIComponent(String(url))}`;

// For each name, how many characters (code points) it shares at its start with the most alike
// other name of the list: where a cut name must show more to be told from the others.
/** @param {Iterable<string>} names */
export function sharedStarts(names) {
  const sorted = [...new Set(names)].map((name) => Array.from(name)).sort((a, b) => (a.join('') < b.join('') ? -1 : 1));
  const common = (/** @type {string[]} */ a, /** @type {string[]} */ b) => {
    let n = 0;
    while (n < a.length && n < b.length && a[n] === b[n]) n++;
    return n;
  };
  const shared = new Map();
  sorted.forEach((chars, at) => {
    const before = at > 0 ? common(chars, sorted[at - 1]) : 0;
    const after = at + 1 < sorted.length ? common(chars, sorted[at + 1]) : 0;
    shared.set(chars.join(''), Math.max(before, after));
  });
  return shared;
}

// Where two lines may not hold the start far enough, the second line begins at the word in
// which the name differs from the others ("…제12강 정렬.mp4"); null where the start tells it apart.
export const DISTINCT_WITHIN = 10;
/**
 * @param {string} name
 * @param {number | undefined} shared
 */
export function distinctPart(name, shared) {
  if (!shared || shared < DISTINCT_WITHIN) return null;
  const chars = Array.from(name);
  if (shared >= chars.length) return null;
  let from = shared;
  // Back to the start of the word, but never more than a few characters.
  while (from > 0 && from > shared - 6 && chars[from - 1] !== ' ') from--;
  if (from > 0 && chars[from - 1] !== ' ') from = shared;
  return `…${chars.slice(from).join('')}`;
}
