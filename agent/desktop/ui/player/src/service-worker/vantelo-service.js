import { isLocalTlsHost, isMaskedLocalhost, unmaskedPort } from '../bridge/agent-stream.js';

// Keeps the agent's pages reaching the local server: a GET to the local HTTPS host that
// fails at the network level is sent once more to the plain HTTP server on localhost.
class VanteloServiceWorker {
  init(scope) {
    scope.addEventListener('install', () => scope.skipWaiting());
    scope.addEventListener('activate', (event) => event.waitUntil(scope.clients.claim()));
    scope.addEventListener('fetch', (event) => this.onFetch(event));
  }

  onFetch(event) {
    const { request } = event;
    if (request.method !== 'GET') return;
    const url = new URL(request.url);
    if (!isLocalTlsHost(url) && !isMaskedLocalhost(url)) return;
    event.respondWith(this.fetchWithRetry(request, url));
  }

  async fetchWithRetry(request, url) {
    const retry = request.clone();
    try {
      return await fetch(copyOf(request, request.url));
    } catch {
      const fallback = new URL(url);
      fallback.protocol = 'http:';
      fallback.hostname = 'localhost';
      fallback.port = unmaskedPort(url);
      return fetch(copyOf(retry, fallback.href));
    }
  }
}

function copyOf(request, href) {
  const streamedNoCors = request.body != null && request.mode === 'no-cors';
  const init = {
    method: request.method,
    headers: new Headers(request.headers),
    credentials: request.credentials,
    cache: request.cache,
    redirect: request.redirect,
    referrer: request.referrer,
    integrity: request.integrity,
    mode: streamedNoCors ? 'cors' : request.mode === 'navigate' ? 'same-origin' : request.mode,
  };
  if (request.body != null) {
    init.body = request.body;
    init.duplex = 'half';
  }
  return new Request(href, init);
}

new VanteloServiceWorker().init(self);
