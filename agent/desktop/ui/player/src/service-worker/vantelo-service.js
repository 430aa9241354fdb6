import { isLocalTlsHost, isMaskedLocalhost, unmaskedPort } from '../bridge/agent-stream.js';
import { agentToken, TOKEN_FIELD } from '../bridge/agent-token.js';

// Keeps the agent's pages reaching the local server: a GET to the local HTTPS host that
// fails at the network level is sent once more to the plain HTTP server on localhost.
//
// The local server admits only what shows the per-run token. The web view adds it to what the
// agent's pages fetch, not to what this worker fetches: the worker asks a page it fetches for
// (once) and names the token itself, to the agent's own origins alone. A worker of a site's
// pages never learns it, so it takes nothing over: their own requests carry it.
const ASK_TIMEOUT_MS = 2000;
const AGENT_WORKER = self.location.hostname === 'localhost' || isLocalTlsHost(self.location);

/**
 * What this worker uses of its global scope and events (the pages' type check has the window's
 * types, not the worker's).
 * @typedef {{ postMessage(message: unknown, transfer: Transferable[]): void }} WorkerClient
 * @typedef {{ location: Location, skipWaiting(): Promise<void>,
 *   clients: { claim(): Promise<void>, get(id: string): Promise<WorkerClient | undefined> },
 *   addEventListener(type: string, listener: (event: any) => void): void }} WorkerScope
 * @typedef {Event & { waitUntil(promise: Promise<unknown>): void }} ExtendableEvent
 * @typedef {ExtendableEvent & { request: Request, clientId: string,
 *   respondWith(response: Promise<Response>): void }} FetchEvent
 * @typedef {{ token: string, origins: string[] }} Pass
 */

class VanteloServiceWorker {
  /** @type {Pass | null} */
  #pass = null; // once a page of the agent has answered

  /** @param {WorkerScope} scope */
  init(scope) {
    this.scope = scope;
    scope.addEventListener('install', () => scope.skipWaiting());
    scope.addEventListener('activate', (/** @type {ExtendableEvent} */ event) => event.waitUntil(scope.clients.claim()));
    scope.addEventListener('fetch', (/** @type {FetchEvent} */ event) => this.onFetch(event));
  }

  /** @param {FetchEvent} event */
  onFetch(event) {
    const { request } = event;
    if (!AGENT_WORKER || request.method !== 'GET') return;
    const url = new URL(request.url);
    if (!isLocalTlsHost(url) && !isMaskedLocalhost(url)) return;
    event.respondWith(this.fetchWithRetry(request, url, event.clientId));
  }

  /**
   * @param {Request} request
   * @param {URL} url
   * @param {string} clientId
   */
  async fetchWithRetry(request, url, clientId) {
    const retry = request.clone();
    const pass = await this.passOf(clientId);
    try {
      return await fetch(copyOf(request, request.url, pass));
    } catch {
      const fallback = new URL(url);
      fallback.protocol = 'http:';
      fallback.hostname = 'localhost';
      fallback.port = unmaskedPort(url);
      return fetch(copyOf(retry, fallback.href, pass));
    }
  }

  /** @param {string} clientId */
  async passOf(clientId) {
    if (this.#pass) return this.#pass;
    const client = clientId ? await this.scope?.clients.get(clientId) : null;
    if (!client) return null;
    const channel = new MessageChannel();
    /** @type {Promise<{ userAgent?: unknown, origins?: unknown } | null>} */
    const answer = new Promise((resolve) => {
      channel.port1.onmessage = (event) => resolve(event.data);
      setTimeout(() => resolve(null), ASK_TIMEOUT_MS);
    });
    client.postMessage({ type: 'agent-token' }, [channel.port2]);
    const told = await answer;
    const token = agentToken(typeof told?.userAgent === 'string' ? told.userAgent : '');
    if (token && Array.isArray(told?.origins)) this.#pass = { token, origins: told.origins };
    return this.#pass;
  }
}

/**
 * @param {Request} request
 * @param {string} href
 * @param {Pass | null} pass
 */
function copyOf(request, href, pass) {
  const streamedNoCors = request.body != null && request.mode === 'no-cors';
  const headers = new Headers(request.headers);
  /** @type {RequestMode} */
  let mode = streamedNoCors ? 'cors' : request.mode === 'navigate' ? 'same-origin' : request.mode;
  const target = new URL(href).origin;
  if (pass?.origins.includes(target)) {
    headers.set(TOKEN_FIELD, pass.token);
    // A field of its own is sent only by a request that may carry it (the media element's are
    // no-cors): same-origin, or CORS with the preflight the local server answers.
    if (mode === 'no-cors') mode = target === self.location.origin ? 'same-origin' : 'cors';
  }
  /** @type {RequestInit & { duplex?: 'half' }} */
  const init = {
    method: request.method,
    headers,
    credentials: request.credentials,
    cache: request.cache,
    redirect: request.redirect,
    referrer: request.referrer,
    integrity: request.integrity,
    mode,
  };
  if (request.body != null) {
    init.body = request.body;
    init.duplex = 'half';
  }
  return new Request(href, init);
}

new VanteloServiceWorker().init(/** @type {WorkerScope} */ (/** @type {unknown} */ (self)));
