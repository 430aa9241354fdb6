import { useCallback, useMemo, useState } from 'react';
import { selectAll, toggleOne } from '../logic/selection.js';

/** @param {unknown} items */
export function useSelection(items) {
  const [selectedItem, setSelected] = useState([]);
  const ids = useMemo(() => new Set(selectedItem.map((r) => r.id)), [selectedItem]);
  const isAllSelected = items.length > 0 && items.every((/** @type {{ id: any; }} */ r) => ids.has(r.id));
  const isSelection = useCallback((/** @type {{ id: any; }} */ row) => ids.has(row.id), [ids]);
  const onSelectedItems = useCallback((/** @type {any} */ flag) => setSelected((list) => selectAll(list, items, flag)), [items]);
  const onSelectedItem = useCallback((/** @type {any} */ flag, /** @type {{ id: any; }} */ row) => setSelected((list) => toggleOne(list, row, flag)), []);
  const clearSelections = useCallback(() => setSelected([]), []);
  return { selectedItem, isAllSelected, isSelection, onSelectedItems, onSelectedItem, clearSelections };
}
