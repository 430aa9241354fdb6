import { TessaroControl } from './control.js';
import { PLAYER_MARKUP } from './template.js';

// The player: a video element under the custom control bar.
export class Tessaro {
  constructor(target) {
    const found = (() => {
      try { return document.querySelector(target); } catch { return null; }
    })() ?? document.getElementById(target);
    if (!found) throw new Error('Container not found');
    const player = document.createElement('div');
    player.id = 'tq-player-container';
    player.innerHTML = PLAYER_MARKUP;
    const placeholder = player.querySelector('#tq-video');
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
    this.video = video;
    this.control = new TessaroControl(video);
  }

  open(itemOrUrl) {
    const item = typeof itemOrUrl === 'string' || itemOrUrl instanceof URL ? new URL(itemOrUrl).toMediaItem() : itemOrUrl;
    return this.video.open(item);
  }
}

export { TessaroControl };
