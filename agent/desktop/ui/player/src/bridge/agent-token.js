import { isLocalTlsHost } from './agent-stream.js';

// The per-run token as the web view shows it to the agent's own frames and the service's site
// frames alone: the end of their user agent. The web view adds it to what they load and fetch, but not to what it sends on its
// own (WebSocket handshakes, the service worker's fetches): there the pages hand it on.
export function agentToken(userAgent = globalThis.navigator?.userAgent ?? '') {
  return / Tessaro\/([0-9A-Za-z-]+)/.exec(userAgent)?.[1] ?? null;
}

// The subprotocols that a WebSocket of the agent's pages offers: the token, or none elsewhere.
/** @param {string | undefined} [userAgent] */
export function tokenProtocols(userAgent) {
  const token = agentToken(userAgent);
  return token ? [`tessaro.${token}`] : [];
}

// The field in which the service worker names the token to the local server.
export const TOKEN_FIELD = 'Tessaro-Token';

// Of the origins the shell hands a page of the agent, those of the agent's own servers: the
// page's own and the local TLS host's. The service's sites never get the token.
/**
 * @param {string} pageOrigin
 * @param {unknown[]} trustedOrigins
 */
export function agentOrigins(pageOrigin, trustedOrigins) {
  return trustedOrigins.filter((origin) => {
    try {
      return origin === pageOrigin || isLocalTlsHost(new URL(/** @type {string} */ (origin)));
    } catch {
      return false;
    }
  });
}
