import { base64UrlOfBytes } from 'agent-ui-shared/base64url.js';
import { sha256 } from './sha256.js';

const utf8 = (/** @type {string} */ text) => new TextEncoder().encode(text);

const KEPT = /[A-Za-z0-9*\-._]/;

// application/x-www-form-urlencoded writing of one key or value: letters, digits and
// "*-._" kept, a space as "+", every other UTF-8 byte as "%XX". The agent's link check
// writes the signed text with the same rule, so both sides must keep to it.
/** @param {unknown} text */
export function formEncode(text) {
  let out = '';
  for (const byte of utf8(String(text))) {
    const c = String.fromCharCode(byte);
    if (byte < 0x80 && KEPT.test(c)) out += c;
    else if (byte === 0x20) out += '+';
    else out += `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
  }
  return out;
}

export const formSerialize = (/** @type {[unknown, unknown][]} */ pairs) => pairs.map(([k, v]) => `${formEncode(k)}=${formEncode(v)}`).join('&');

// Keys compare by their UTF-8 bytes, as the agent compares them.
/**
 * @param {string} a
 * @param {string} b
 */
function compareBytes(a, b) {
  const x = utf8(a);
  const y = utf8(b);
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    if (x[i] !== y[i]) return x[i] - y[i];
  }
  return x.length - y.length;
}

// The text the signature covers: the pairs stably sorted by key, written in form encoding,
// then "." and the signing time.
/**
 * @param {[string, unknown][]} pairs
 * @param {unknown} t
 */
export function signedText(pairs, t) {
  const sorted = [...pairs].sort(([a], [b]) => compareBytes(a, b));
  return `${formSerialize(sorted)}.${t}`;
}

export const signature = (/** @type {[string, unknown][]} */ pairs, /** @type {unknown} */ t) => base64UrlOfBytes(sha256(utf8(signedText(pairs, t))));

// The query of a signed launch URL: the pairs in their order, then `s`.
/** @param {[string, unknown][]} pairs */
export function signedQuery(pairs) {
  const t = pairs.findLast(([key]) => key === 't')?.[1] ?? '';
  return `${formSerialize(pairs)}&s=${signature(pairs, t)}`;
}
