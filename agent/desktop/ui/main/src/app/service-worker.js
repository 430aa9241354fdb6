// The pages' service worker: it retries the player's requests to the local HTTPS host on the
// plain HTTP port, which the player's first stream needs on a profile whose HTTPS side is not
// up yet. The main page registers it as it starts; the player frame waits for it to be active.

const SCRIPT_URL = '/vantelo-service.js';
// How long the player frame waits for the worker before it opens without it.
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
const controlled = (container) => (container.controller ? Promise.resolve(true)
  : new Promise((settle) => container.addEventListener('controllerchange', () => settle(true))));

/**
 * Resolves once the page's worker is active, so that a frame opened then comes under it; at once
 * without service workers or when the registration failed, and after `waitMs` at the latest.
 * Answers whether the worker is active.
 * @param {WorkerContainer | undefined} container
 * @returns {Promise<boolean>}
 */
export function serviceActive(container = pageContainer(), waitMs = SERVICE_WAIT_MS) {
  if (!container) return Promise.resolve(false);
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  const late = new Promise((settle) => { timer = setTimeout(() => settle(false), waitMs); });
  const failed = registration.then((registered) => (registered ? late : false));
  return Promise.race([controlled(container), failed, late]).then((active) => {
    clearTimeout(timer);
    if (!active) console.error('Vantelo service is not active: the player opens without it');
    return /** @type {boolean} */ (active);
  });
}
