import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState } from 'react';
import { paneWidths, SIDEBAR_INITIAL } from '../logic/layout.js';

const LayoutContext = createContext(null);
export const useLayout = () => useContext(LayoutContext);

export function LayoutProvider({ children }) {
  const [widths, setWidths] = useState({ sidebar: SIDEBAR_INITIAL, content: 600 });
  const requested = useRef(SIDEBAR_INITIAL);
  const resizing = useRef(false);
  const sidebarRef = useRef(null);

  const apply = useCallback((x) => {
    requested.current = x;
    setWidths(paneWidths(x, window.innerWidth));
  }, []);

  useEffect(() => {
    apply(requested.current);
    const onMove = (event) => {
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
