// base64url without padding, the form of the item configuration in media URLs and of the
// launch links' signatures.
/** @param {Uint8Array} bytes */
export function base64UrlOfBytes(bytes) {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** @param {string} text */
export const encodeBase64Url = (text) => base64UrlOfBytes(new TextEncoder().encode(text));

/** @param {string} text */
export function decodeBase64Url(text) {
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return new TextDecoder().decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
}
