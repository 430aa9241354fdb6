// Selections hold each row once by id; rows hidden by a filter keep their place.
export function selectAll(selected, items, flag) {
  if (!flag) {
    const drop = new Set(items.map((r) => r.id));
    return selected.filter((r) => !drop.has(r.id));
  }
  const have = new Set(selected.map((r) => r.id));
  return [...selected, ...items.filter((r) => !have.has(r.id))];
}

export function toggleOne(selected, row, flag) {
  const rest = selected.filter((r) => r.id !== row.id);
  return flag ? [...rest, row] : rest;
}
