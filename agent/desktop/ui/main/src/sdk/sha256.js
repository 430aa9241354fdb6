// SHA-256 and HMAC-SHA-256 over bytes, synchronous. Content sites may run on pages where the
// Web Crypto API is missing, so the SDK bundles an audited implementation instead.
import { hmac } from '@noble/hashes/hmac.js';
import { sha256 } from '@noble/hashes/sha2.js';

export { sha256 };

export const hmacSha256 = (/** @type {Uint8Array} */ key, /** @type {Uint8Array} */ message) => hmac(sha256, key, message);
