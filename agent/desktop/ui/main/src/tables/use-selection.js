import { useCallback, useMemo, useState } from 'react';
import { selectAll, toggleOne } from '../logic/selection.js';

export function useSelection(items) {
  const [selectedItem, setSelected] = useState([]);
  const ids = useMemo(() => new Set(selectedItem.map((r) => r.id)), [selectedItem]);
  const isAllSelected = items.length > 0 && items.every((r) => ids.has(r.id));
  const isSelection = useCallback((row) => ids.has(row.id), [ids]);
  const onSelectedItems = useCallback((flag) => setSelected((list) => selectAll(list, items, flag)), [items]);
  const onSelectedItem = useCallback((flag, row) => setSelected((list) => toggleOne(list, row, flag)), []);
  const clearSelections = useCallback(() => setSelected([]), []);
  return { selectedItem, isAllSelected, isSelection, onSelectedItems, onSelectedItem, clearSelections };
}
