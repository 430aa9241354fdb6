import { useCallback, useEffect, useMemo, useState } from 'react';
import { useDebouncedCallback } from 'use-debounce';
import { agent } from '../app/agent.js';

export const SEARCH_DEBOUNCE_MS = 500;

export const searchText = (/** @type {unknown} */ text) => String(text ?? '').trim().toLocaleLowerCase();

// A view's list: loaded on mount and again on every event of its type, mapped to rows,
// filtered with the debounced search text and sorted.
const asLoaded = (/** @type {any} */ x) => x;

/**
 * @template T, R
 * @param {{ query(): Promise<T[]>, eventType: string, toRow?: (item: T) => R,
 *   filter(search: string): (row: R) => boolean, sort?: (rows: R[]) => R[] }} options
 */
export function useListQuery({ query, eventType, toRow = asLoaded, filter, sort = asLoaded }) {
  // Loading until the first list arrives.
  const [loaded, setLoaded] = useState(/** @type {T[] | null} */ (null));
  const [search, setSearch] = useState('');

  const refresh = useCallback(() => {
    query().then((list) => setLoaded([...list]), () => {});
  }, [query]);

  useEffect(() => {
    refresh();
    const onEvent = () => refresh();
    agent().addEventListener(eventType, onEvent);
    return () => agent().removeEventListener(onEvent);
  }, [refresh, eventType]);

  const onSearch = useDebouncedCallback((text) => setSearch(searchText(text)), SEARCH_DEBOUNCE_MS);
  // Rows are made once a load: a new sort or search reuses them (and the rows drawn for them).
  const rows = useMemo(() => (loaded ? loaded.map(toRow) : []), [loaded, toRow]);
  const items = useMemo(() => sort(rows.filter(filter(search))), [rows, filter, search, sort]);
  return { items, isLoading: loaded === null, refresh, onSearch, loaded };
}
