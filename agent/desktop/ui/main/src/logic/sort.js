// Sort state: a click on the current key moves desc -> asc -> none; another key starts at desc.
/**
 * @param {{ by: any; order: any; }} state
 * @param {any} key
 */
export function nextSort(state, key) {
  if (state.by !== key) return { by: key, order: 'desc' };
  if (state.order === 'desc') return { by: key, order: 'asc' };
  return { by: null, order: null };
}

const collator = new Intl.Collator(undefined, { numeric: true });

// A missing value (for the size also 0) is smaller than every value.
/**
 * @param {unknown} a
 * @param {unknown} b
 */
function compareMissingSmallest(a, b) {
  const missingA = a == null || a === 0 || Number.isNaN(a);
  const missingB = b == null || b === 0 || Number.isNaN(b);
  if (missingA || missingB) return missingA === missingB ? 0 : missingA ? -1 : 1;
  return a - b;
}

const KEYS = {
  contents: (/** @type {{ contents: string; }} */ a, /** @type {{ contents: string; }} */ b) => collator.compare(a.contents, b.contents),
  fileSize: (/** @type {{ size: any; }} */ a, /** @type {{ size: any; }} */ b) => compareMissingSmallest(a.size, b.size),
  expires: (/** @type {{ expires: { date: string | number | Date; }; }} */ a, /** @type {{ expires: { date: string | number | Date; }; }} */ b) => compareMissingSmallest(a.expires.date ? new Date(a.expires.date).getTime() : null,
    b.expires.date ? new Date(b.expires.date).getTime() : null),
};

/** @param {any} rows */
export function sortRows(rows, { by, order }) {
  const compare = KEYS[by];
  if (!compare || !order) return rows;
  const sign = order === 'desc' ? -1 : 1;
  return [...rows].sort((a, b) => sign * compare(a, b));
}
