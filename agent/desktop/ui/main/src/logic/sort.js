// Sort state: a click on the current key moves desc -> asc -> none; another key starts at desc.
/**
 * @typedef {'contents' | 'fileSize' | 'expires'} SortKey
 * @typedef {{ by: SortKey | null, order: 'desc' | 'asc' | null }} SortState
 * @typedef {import('./rows.js').ContentRow} ContentRow
 */

/**
 * @param {SortState} state
 * @param {SortKey} key
 * @returns {SortState}
 */
export function nextSort(state, key) {
  if (state.by !== key) return { by: key, order: 'desc' };
  if (state.order === 'desc') return { by: key, order: 'asc' };
  return { by: null, order: null };
}

const collator = new Intl.Collator(undefined, { numeric: true });

// A missing value (for the size also 0) is smaller than every value.
/**
 * @param {number | null | undefined} a
 * @param {number | null | undefined} b
 */
function compareMissingSmallest(a, b) {
  const missingA = a == null || a === 0 || Number.isNaN(a);
  const missingB = b == null || b === 0 || Number.isNaN(b);
  if (missingA || missingB) return missingA === missingB ? 0 : missingA ? -1 : 1;
  return /** @type {number} */ (a) - /** @type {number} */ (b);
}

/** @type {Record<SortKey, (a: ContentRow, b: ContentRow) => number>} */
const KEYS = {
  contents: (a, b) => collator.compare(a.contents, b.contents),
  fileSize: (a, b) => compareMissingSmallest(a.size, b.size),
  expires: (a, b) => compareMissingSmallest(a.expires.date ? new Date(a.expires.date).getTime() : null,
    b.expires.date ? new Date(b.expires.date).getTime() : null),
};

/**
 * @param {ContentRow[]} rows
 * @param {SortState} sort
 */
export function sortRows(rows, { by, order }) {
  const compare = by && KEYS[by];
  if (!compare || !order) return rows;
  const sign = order === 'desc' ? -1 : 1;
  return [...rows].sort((a, b) => sign * compare(a, b));
}
