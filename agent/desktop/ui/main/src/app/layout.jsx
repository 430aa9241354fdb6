import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { paneWidths, SIDEBAR_INITIAL } from '../logic/layout.js';

/**
 * @typedef {{ sidebar: number, content: number, sidebarRef: import('react').RefObject<HTMLDivElement | null>,
 *   onStartResizing(): void }} Layout
 */
const LayoutContext = createContext(/** @type {Layout | null} */ (null));
// Called only below the provider.
export const useLayout = () => /** @type {Layout} */ (useContext(LayoutContext));

/** @param {{ children: import('react').ReactNode }} props */
export function LayoutProvider({ children }) {
  const [widths, setWidths] = useState({ sidebar: SIDEBAR_INITIAL, content: 600 });
  const requested = useRef(SIDEBAR_INITIAL);
  const resizing = useRef(false);
  const sidebarRef = useRef(/** @type {HTMLDivElement | null} */ (null));

  const apply = useCallback((/** @type {number} */ x) => {
    requested.current = x;
    setWidths(paneWidths(x, window.innerWidth));
  }, []);

  useEffect(() => {
    apply(requested.current);
    const onMove = (/** @type {MouseEvent} */ event) => {
      if (!resizing.current || !sidebarRef.current) return;
      const x = event.clientX - sidebarRef.current.getBoundingClientRect().left;
      if (x >= 240 && x <= 600) apply(x);
    };
    const onUp = () => { resizing.current = false; };
    const onResize = () => apply(requested.current);
    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      window.removeEventListener('resize', onResize);
    };
  }, [apply]);

  const onStartResizing = useCallback(() => { resizing.current = true; }, []);
  const value = useMemo(() => ({ ...widths, sidebarRef, onStartResizing }), [widths, onStartResizing]);
  return <LayoutContext.Provider value={value}>{children}</LayoutContext.Provider>;
}
