import { expiryStatus } from './format.js';

const afterLastSlash = (key) => String(key ?? '').slice(String(key ?? '').lastIndexOf('/') + 1);
const upToLastSlash = (key) => String(key ?? '').slice(0, String(key ?? '').lastIndexOf('/') + 1);

export const nameOfKey = afterLastSlash;
export const folderOfKey = upToLastSlash;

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
  return (row) => row.contents.toLowerCase().includes(search)
    && (section || String(row.key ?? '').startsWith(command))
    && (!expiredOnly || row.expires.status === 'Expire');
}

export const downloadFilter = (search) => (entry) => nameOfKey(String(entry.contentInfo?.key ?? '').toLowerCase()).includes(search);

// Unfinished downloads first, the order otherwise kept.
export function downloadOrder(entries) {
  return [...entries.filter((e) => e.status !== 'Completed'), ...entries.filter((e) => e.status === 'Completed')];
}

export const UNFINISHED = new Set(['InProgress', 'Pending', 'Paused']);
export const unfinishedCount = (entries) => entries.filter((e) => UNFINISHED.has(e.status)).length;

export const videoLink = (url) => `/video?url=${encodeURIComponent(String(url))}`;
