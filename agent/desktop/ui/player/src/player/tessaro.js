import { TessaroControl } from './control.js';
import { playerMarkup } from './template.js';

// The player: a video element under the custom control bar.
export class Tessaro {
  /** @param {string} target */
  constructor(target) {
    const found = (() => {
      try { return document.querySelector(target); } catch { return null; }
    })() ?? document.getElementById(target);
    if (!found) throw new Error('Container not found');
    const player = document.createElement('div');
    player.id = 'tq-player-container';
    player.innerHTML = playerMarkup();
    const placeholder = /** @type {Element} */ (player.querySelector('#tq-video'));
    let video;
    if (found instanceof HTMLVideoElement) {
      video = found;
      video.replaceWith(player);
    } else {
      video = document.createElement('video');
      Object.assign(video, { playsInline: true, autoplay: true, preload: 'auto', crossOrigin: 'anonymous' });
      found.append(player);
    }
    placeholder.replaceWith(video);
    video.controls = false;
    this.video = /** @type {BridgedVideo} */ (video);
    this.control = new TessaroControl(this.video);
  }

  /** @param {import('../bridge/media-item.js').MediaItem | string | URL} itemOrUrl */
  open(itemOrUrl) {
    // The bridge gives URL its toMediaItem.
    const toItem = (/** @type {URL} */ url) => /** @type {NonNullable<URL['toMediaItem']>} */ (url.toMediaItem).call(url);
    const item = typeof itemOrUrl === 'string' || itemOrUrl instanceof URL ? toItem(new URL(itemOrUrl)) : itemOrUrl;
    return this.video.open(item);
  }
}

export { TessaroControl };
