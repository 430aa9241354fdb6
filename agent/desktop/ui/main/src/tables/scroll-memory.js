// Page-wide scroll offsets of the tables, by view name.
const offsets = new Map();

export const saveScroll = (name, offset) => offsets.set(name, offset);
export const savedScroll = (name) => offsets.get(name) ?? 0;
export function resetScrollMemory() {
  for (const name of offsets.keys()) offsets.set(name, 0);
}
