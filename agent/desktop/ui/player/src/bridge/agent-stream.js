import { FALLBACK_PORT_MASK, LOCAL_TLS_HOST } from '../build-settings.js';

// The plain HTTP port hidden in a stream URL's `fallback` key: its leading integer
// (0 when absent or not a number) combined with the mask, as decimal text.
/** @param {URL} url */
export function unmaskedPort(url, mask = FALLBACK_PORT_MASK) {
  const leading = /^\d+/.exec(url.searchParams.get('fallback') ?? '');
  const value = leading ? Number(leading[0]) : 0;
  return String((value ^ mask) >>> 0);
}

/** @param {URL | Location} url */
export function isLocalTlsHost(url, tlsHost = LOCAL_TLS_HOST) {
  return url.hostname === tlsHost;
}

/** @param {URL} url */
export function isMaskedLocalhost(url, mask = FALLBACK_PORT_MASK) {
  return url.hostname === 'localhost' && url.port === unmaskedPort(url, mask);
}

// True when the URL text names a stream served by the agent.
/** @param {string | URL} text */
export function isAgentStream(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return false;
  }
  return url.protocol === 'secure-vod:' || url.hostname === 'secure-vod.localhost'
    || isLocalTlsHost(url) || isMaskedLocalhost(url);
}
