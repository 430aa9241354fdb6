import { expiryStatus } from './format.js';

const afterLastSlash = (/** @type {any} */ key) => String(key ?? '').slice(String(key ?? '').lastIndexOf('/') + 1);
const upToLastSlash = (/** @type {any} */ key) => String(key ?? '').slice(0, String(key ?? '').lastIndexOf('/') + 1);

export const nameOfKey = afterLastSlash;
export const folderOfKey = upToLastSlash;

/**
 * @param {{ expiresOn: string | number | Date | import("dayjs").Dayjs | null | undefined; id: any; key: any; thumbnailUrl: any; url: any; size: any; createdAt: any; duration: any; lastPlayedTime: any; }} entry
 * @param {Date | undefined} [today]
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
export function contentFilter({ search, command, expiredOnly }) {
  const section = !command || command === 'local' || command === 'recent';
  return (/** @type {{ contents: string; key: any; expires: { status: string; }; }} */ row) => row.contents.toLowerCase().includes(search)
    && (section || String(row.key ?? '').startsWith(command))
    && (!expiredOnly || row.expires.status === 'Expire');
}

export const downloadFilter = (/** @type {string} */ search) => (/** @type {{ contentInfo: { key: any; }; }} */ entry) => nameOfKey(String(entry.contentInfo?.key ?? '').toLowerCase()).includes(search);

// Unfinished downloads first, the order otherwise kept.
/** @param {any[]} entries */
export function downloadOrder(entries) {
  return [...entries.filter((/** @type {{ status: string; }} */ e) => e.status !== 'Completed'), ...entries.filter((/** @type {{ status: string; }} */ e) => e.status === 'Completed')];
}

export const UNFINISHED = new Set(['InProgress', 'Pending', 'Paused']);
export const unfinishedCount = (/** @type {{ filter: (arg0: (e: any) => boolean) => { (): any; new (): any; length: any; }; }} */ entries) => entries.filter((/** @type {{ status: string; }} */ e) => UNFINISHED.has(e.status)).length;

export const videoLink = (/** @type {any} */ url) => `/video?url=${encodeURIComponent(String(url))}`;

// For each name, how many characters (code points) it shares at its start with the most alike
// other name of the list: where a cut name must show more to be told from the others.
/** @param {Iterable<any> | null | undefined} names */
export function sharedStarts(names) {
  const sorted = [...new Set(names)].map((name) => Array.from(name)).sort((a, b) => (a.join('') < b.join('') ? -1 : 1));
  const common = (/** @type {string | any[]} */ a, /** @type {string | any[]} */ b) => {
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
 * @param {string | Iterable<any> | ArrayLike<any>} name
 * @param {number} shared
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
