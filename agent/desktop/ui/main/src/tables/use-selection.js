import { useCallback, useMemo, useState } from 'react';
import { selectAll, toggleOne } from '../logic/selection.js';

/**
 * @template {{ id: unknown }} T
 * @param {T[]} items
 */
export function useSelection(items) {
  const [selectedItem, setSelected] = useState(/** @type {T[]} */ ([]));
  const ids = useMemo(() => new Set(selectedItem.map((r) => r.id)), [selectedItem]);
  const isAllSelected = items.length > 0 && items.every((r) => ids.has(r.id));
  const isSelection = useCallback((/** @type {T} */ row) => ids.has(row.id), [ids]);
  const onSelectedItems = useCallback((/** @type {boolean} */ flag) => setSelected((list) => selectAll(list, items, flag)), [items]);
  const onSelectedItem = useCallback((/** @type {boolean} */ flag, /** @type {T} */ row) => setSelected((list) => toggleOne(list, row, flag)), []);
  const clearSelections = useCallback(() => setSelected([]), []);
  return { selectedItem, isAllSelected, isSelection, onSelectedItems, onSelectedItem, clearSelections };
}
