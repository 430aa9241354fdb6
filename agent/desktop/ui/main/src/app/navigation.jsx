import { createContext, useCallback, useContext, useEffect, useMemo, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import { navigationAction, urlsOfSearch } from '../logic/navigation.js';
import { agent } from './agent.js';
import { acceptNavigationRequests } from './navigation-requests.js';

/**
 * @typedef {{ command: string, appendDownload(search: string | undefined): void, updateCommand(text: string): void }} Navigation
 */
const NavigationContext = createContext(/** @type {Navigation | null} */ (null));
const takeNavigationRequests = acceptNavigationRequests(window);
// Called only below the provider.
export const useNavigation = () => /** @type {Navigation} */ (useContext(NavigationContext));

/** @param {{ children: import('react').ReactNode }} props */
export function NavigationProvider({ children }) {
  const [command, setCommand] = useState('');
  const navigate = useNavigate();
  const location = useLocation();

  const appendDownload = useCallback((/** @type {string | undefined} */ search) => {
    for (const url of urlsOfSearch(search)) agent().download(url).catch((e) => console.error(e));
  }, []);
  const updateCommand = useCallback((/** @type {string} */ text) => { if (text) setCommand(text); }, []);

  useEffect(() => takeNavigationRequests((target) => {
    const action = navigationAction(target, window.location.pathname);
    if (action.kind === 'append') {
      appendDownload(action.search);
      updateCommand('download');
    } else if (action.kind === 'navigate') {
      navigate(action.to, { replace: action.replace });
    } else {
      console.log(`unknown command: ${action.command}`);
    }
  }), [appendDownload, updateCommand, navigate, location]);

  const value = useMemo(() => ({ command, appendDownload, updateCommand }), [command, appendDownload, updateCommand]);
  return <NavigationContext.Provider value={value}>{children}</NavigationContext.Provider>;
}
