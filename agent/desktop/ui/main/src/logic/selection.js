// Selections hold each row once by id; rows hidden by a filter keep their place.
/**
 * @param {any[]} selected
 * @param {any[]} items
 * @param {any} flag
 */
export function selectAll(selected, items, flag) {
  if (!flag) {
    const drop = new Set(items.map((/** @type {{ id: any; }} */ r) => r.id));
    return selected.filter((/** @type {{ id: any; }} */ r) => !drop.has(r.id));
  }
  const have = new Set(selected.map((/** @type {{ id: any; }} */ r) => r.id));
  return [...selected, ...items.filter((/** @type {{ id: any; }} */ r) => !have.has(r.id))];
}

/**
 * @param {any[]} selected
 * @param {{ id: any; }} row
 * @param {any} flag
 */
export function toggleOne(selected, row, flag) {
  const rest = selected.filter((/** @type {{ id: any; }} */ r) => r.id !== row.id);
  return flag ? [...rest, row] : rest;
}
