// Page-wide scroll offsets of the tables, by view name.
const offsets = new Map();

export const saveScroll = (/** @type {any} */ name, /** @type {any} */ offset) => offsets.set(name, offset);
export const savedScroll = (/** @type {any} */ name) => offsets.get(name) ?? 0;
export function resetScrollMemory() {
  for (const name of offsets.keys()) offsets.set(name, 0);
}
