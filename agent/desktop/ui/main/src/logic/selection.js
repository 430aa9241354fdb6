// Selections hold each row once by id; rows hidden by a filter keep their place.
/**
 * @template {{ id: unknown }} T
 * @param {T[]} selected
 * @param {T[]} items
 * @param {boolean} flag
 */
export function selectAll(selected, items, flag) {
  if (!flag) {
    const drop = new Set(items.map((r) => r.id));
    return selected.filter((r) => !drop.has(r.id));
  }
  const have = new Set(selected.map((r) => r.id));
  return [...selected, ...items.filter((r) => !have.has(r.id))];
}

/**
 * @template {{ id: unknown }} T
 * @param {T[]} selected
 * @param {T} row
 * @param {boolean} flag
 */
export function toggleOne(selected, row, flag) {
  const rest = selected.filter((r) => r.id !== row.id);
  return flag ? [...rest, row] : rest;
}
