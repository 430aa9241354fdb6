// window.requestNavigate, the shell's way into the app. The shell hands a link over once the page
// has loaded, which can be before the app has mounted: what is asked for meanwhile is kept and
// carried out, in order, once the app takes the requests. The function is there from the page's
// start, so the shell never falls back to loading the page anew, which would drop what the page
// had begun (on a first start, the registration of the pages' service worker).

/** @typedef {(target: PageLocation) => void} NavigationHandler */

/**
 * Sets `scope.requestNavigate`; answers how the app takes the requests: it hands over its handler
 * and gets back the function that stops it.
 * @param {{ requestNavigate?: NavigationHandler }} scope
 * @returns {(handler: NavigationHandler) => () => void}
 */
export function acceptNavigationRequests(scope) {
  /** @type {NavigationHandler | null} */
  let current = null;
  /** @type {PageLocation[]} */
  const early = [];
  scope.requestNavigate = (target) => {
    if (current) current(target);
    else early.push(target);
  };
  return (handler) => {
    current = handler;
    for (const target of early.splice(0)) handler(target);
    return () => {
      if (current === handler) current = null;
    };
  };
}
