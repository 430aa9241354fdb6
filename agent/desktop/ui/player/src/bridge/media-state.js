import { SeekCheck } from './seek-check.js';

export const VideoState = { Ready: 1, Init: 2 };

const states = new WeakMap();

// What the bridge keeps on each media element.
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

export function currentSource(media) {
  return media.currentSrc || media.getAttribute('src') || '';
}
