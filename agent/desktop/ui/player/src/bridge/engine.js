// The media element's own members, kept before the bridge replaces them.
const proto = HTMLMediaElement.prototype;
// Every one of them is an accessor of the element's prototype.
/**
 * @param {'currentTime' | 'duration' | 'buffered' | 'playbackRate'} name
 * @returns {{ get(this: HTMLMediaElement): any, set(this: HTMLMediaElement, value: any): void }}
 */
const descriptor = (name) => /** @type {any} */ (Object.getOwnPropertyDescriptor(proto, name));

const currentTime = descriptor('currentTime');
const duration = descriptor('duration');
const buffered = descriptor('buffered');
const playbackRate = descriptor('playbackRate');

export const engine = {
  load: proto.load,
  fastSeek: proto.fastSeek,
  addEventListener: proto.addEventListener ?? EventTarget.prototype.addEventListener,
  removeEventListener: proto.removeEventListener ?? EventTarget.prototype.removeEventListener,
  getTime: (/** @type {HTMLMediaElement} */ m) => currentTime.get.call(m),
  setTime: (/** @type {HTMLMediaElement} */ m, /** @type {number} */ t) => currentTime.set.call(m, t),
  getDuration: (/** @type {HTMLMediaElement} */ m) => duration.get.call(m),
  getBuffered: (/** @type {HTMLMediaElement} */ m) => buffered.get.call(m),
  getRate: (/** @type {HTMLMediaElement} */ m) => playbackRate.get.call(m),
  setRate: (/** @type {HTMLMediaElement} */ m, /** @type {number} */ r) => playbackRate.set.call(m, r),
  /**
   * @param {EventTarget} m
   * @param {string} type
   * @param {EventListenerOrEventListenerObject | null} listener
   * @param {boolean | AddEventListenerOptions} [options]
   */
  on: (m, type, listener, options) => EventTarget.prototype.addEventListener.call(m, type, listener, options),
  /**
   * @param {EventTarget} m
   * @param {string} type
   * @param {EventListenerOrEventListenerObject | null} listener
   * @param {boolean | EventListenerOptions} [options]
   */
  off: (m, type, listener, options) => EventTarget.prototype.removeEventListener.call(m, type, listener, options),
};
