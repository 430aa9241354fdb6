// Run after the page API in the main world of every document. The web engine's media player
// reads http(s), blob, data and file addresses only, whatever a custom scheme answers. A media
// source of the secure-vod scheme is therefore played from the same stream route of the page's
// own server, which the scheme serves in-process.
(() => {
  const marked = /** @type {{ __agentShellMedia?: boolean }} */ (/** @type {unknown} */ (window));
  if (marked.__agentShellMedia || !/^https?:$/.test(location.protocol)) return;
  marked.__agentShellMedia = true;
  /** @param {unknown} value */
  const playable = (value) => {
    const text = String(value);
    if (!/^secure-vod:/i.test(text)) return value;
    try {
      const url = new URL(text);
      return location.origin + url.pathname + url.search + url.hash;
    } catch {
      return value;
    }
  };
  /** @param {Element} element */
  const isMedia = (element) => element instanceof HTMLMediaElement || element instanceof HTMLSourceElement;
  for (const proto of [HTMLMediaElement.prototype, HTMLSourceElement.prototype]) {
    const src = /** @type {PropertyDescriptor} */ (Object.getOwnPropertyDescriptor(proto, 'src'));
    Object.defineProperty(proto, 'src', {
      ...src,
      /** @param {unknown} value */
      set(value) { src.set?.call(this, playable(value)); },
    });
  }
  const setAttribute = Element.prototype.setAttribute;
  /** @this {Element} @param {string} name @param {string} value */
  Element.prototype.setAttribute = function (name, value) {
    const mapped = isMedia(this) && String(name).toLowerCase() === 'src' ? playable(value) : value;
    return setAttribute.call(this, name, /** @type {string} */ (mapped));
  };
  // Sources written in the markup.
  /** @param {Element} element */
  const fix = (element) => {
    const src = element.getAttribute('src');
    if (src && /^secure-vod:/i.test(src)) setAttribute.call(element, 'src', /** @type {string} */ (playable(src)));
  };
  new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (!(node instanceof Element)) continue;
        if (isMedia(node)) fix(node);
        node.querySelectorAll?.('video, audio, source').forEach(fix);
      }
    }
  }).observe(document, { childList: true, subtree: true });
})();
