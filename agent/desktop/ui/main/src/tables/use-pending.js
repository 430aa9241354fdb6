import { useCallback, useState } from 'react';

// An action button's request in flight: the button shows it at once, since the local server
// may take a while to answer (a pause waits for the download to stop). The row itself changes
// only with the download's events; a failed request leaves it as it was.
/** @returns {[boolean, (request: () => Promise<unknown>) => void]} */
export function usePending() {
  const [pending, setPending] = useState(false);
  const run = useCallback((/** @type {() => Promise<unknown>} */ request) => {
    setPending(true);
    request().catch(() => {}).finally(() => setPending(false));
  }, []);
  return [pending, run];
}
