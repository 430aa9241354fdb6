import { createContext, useContext, useEffect, useMemo, useState } from 'react';

/** @typedef {{ theme: string, onChangeTheme(theme: string): void }} Theme */
const ThemeContext = createContext(/** @type {Theme | null} */ (null));
// Called only below the provider.
export const useTheme = () => /** @type {Theme} */ (useContext(ThemeContext));

const readTheme = () => {
  try {
    return window.localStorage.getItem('theme') || 'light';
  } catch {
    return 'light';
  }
};

/** @param {{ children: import('react').ReactNode }} props */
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
