import { SeekCheck } from './seek-check.js';

export const VideoState = { Ready: 1, Init: 2 };

/**
 * @typedef {{ state: number | null, clip: import('./clipping.js').Clip | null, rateLock: boolean,
 *   seekable: boolean | undefined, playerError: unknown, opening: boolean, hooked: boolean,
 *   repeat: import('./repeat-controller.js').RepeatController | null, seekCheck: SeekCheck }} MediaState
 */

/** @type {WeakMap<Element, MediaState>} */
const states = new WeakMap();

// What the bridge keeps on each media element.
/**
 * @param {Element} media
 * @returns {MediaState}
 */
export function mediaState(media) {
  let state = states.get(media);
  if (!state) {
    state = {
      state: null, clip: null, rateLock: false, seekable: undefined, playerError: null,
      opening: false, hooked: false, repeat: null, seekCheck: new SeekCheck(),
    };
    states.set(media, state);
  }
  return state;
}

/** @param {HTMLMediaElement} media */
export function currentSource(media) {
  return media.currentSrc || media.getAttribute('src') || '';
}
