// Page-wide scroll offsets of the tables, by view name.
/** @type {Map<string, number>} */
const offsets = new Map();

export const saveScroll = (/** @type {string} */ name, /** @type {number} */ offset) => offsets.set(name, offset);
export const savedScroll = (/** @type {string} */ name) => offsets.get(name) ?? 0;
export function resetScrollMemory() {
  for (const name of offsets.keys()) offsets.set(name, 0);
}
