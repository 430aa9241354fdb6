import { createContext, useContext, useEffect, useMemo, useState } from 'react';

const ThemeContext = createContext(null);
export const useTheme = () => useContext(ThemeContext);

const readTheme = () => {
  try {
    return window.localStorage.getItem('theme') || 'light';
  } catch {
    return 'light';
  }
};

export function ThemeProvider({ children }) {
  const [theme, setTheme] = useState(readTheme);
  useEffect(() => {
    try {
      if (theme) window.localStorage.setItem('theme', theme);
      else window.localStorage.removeItem('theme');
    } catch {
      // Storage unavailable: the theme holds for this page only.
    }
  }, [theme]);
  const value = useMemo(() => ({ theme, onChangeTheme: setTheme }), [theme]);
  return (
    <ThemeContext.Provider value={value}>
      <div data-theme={theme || 'light'} data-testid="theme-root" className="h-screen">{children}</div>
    </ThemeContext.Provider>
  );
}
