// The pages' service worker: it retries the player's requests to the local HTTPS host on the
// plain HTTP port, which the player's first stream needs on a profile whose HTTPS side is not
// up yet. The main page registers it once loaded; the player frame waits for it to be active.

const SCRIPT_URL = '/vantelo-service.js';
// How long the player frame waits for the worker. One this late is not coming: this engine leaves
// a registration installing for good when the page that began it went away meanwhile.
export const SERVICE_WAIT_MS = 10_000;

/**
 * The part of `navigator.serviceWorker` used here.
 * @typedef {{ controller: unknown, addEventListener(type: 'controllerchange', listener: () => void): void,
 *   register(url: string, options: RegistrationOptions): Promise<unknown> }} WorkerContainer
 */

/** @type {(registered: boolean) => void} */
let settleRegistration = () => {};
/** @type {Promise<boolean>} */
const registration = new Promise((settle) => { settleRegistration = settle; });

/** @returns {WorkerContainer | undefined} */
const pageContainer = () => globalThis.navigator?.serviceWorker;

/** @param {WorkerContainer | undefined} container */
export function registerService(container = pageContainer()) {
  if (!container) {
    settleRegistration(false);
    return Promise.resolve(false);
  }
  return container.register(SCRIPT_URL, { updateViaCache: 'none' }).then(
    () => { settleRegistration(true); return true; },
    (/** @type {unknown} */ error) => {
      console.error('Vantelo service registration failed: ', error);
      settleRegistration(false);
      return false;
    });
}

// The page is under the worker once the worker has activated and claimed it. Only then does this
// engine take a frame's navigation: a registration that is ready, even activated, is not enough.
/** @param {WorkerContainer} container */
const controlled = (container) => (container.controller ? Promise.resolve(/** @type {const} */ ('active'))
  : new Promise((settle) => container.addEventListener('controllerchange', () => settle('active'))));

/**
 * How the page stands with its worker, so that a frame opened then comes under it: 'active' once
 * the worker controls the page; 'none' at once without service workers or when the registration
 * failed (the pages work without the worker); 'late' when it is not active after `waitMs`.
 * @param {WorkerContainer | undefined} container
 * @returns {Promise<'active' | 'none' | 'late'>}
 */
export function serviceActive(container = pageContainer(), waitMs = SERVICE_WAIT_MS) {
  if (!container) return Promise.resolve('none');
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  /** @type {Promise<'late'>} */
  const late = new Promise((settle) => { timer = setTimeout(() => settle('late'), waitMs); });
  const failed = registration.then((registered) => (registered ? late : /** @type {const} */ ('none')));
  return Promise.race([controlled(container), failed, late]).then((state) => {
    clearTimeout(timer);
    if (state === 'late') console.error('Vantelo service is not active: the player does not open');
    return state;
  });
}
