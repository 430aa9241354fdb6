import { Listeners } from './listeners.js';

// A-B repeat of one media element. `media` gives currentTime, duration and play();
// `events` adds and removes the element's own listeners ({add, remove}).
export class RepeatController {
  /** @type {{ start: number, end: number } | null} */
  range = null;
  listeners = new Listeners();
  /** @type {{ onTime(): void, onEnded(): void } | null} */
  #handlers = null;

  /**
   * @param {HTMLMediaElement} media
   * @param {{ add(type: string, listener: () => void): void, remove(type: string, listener: () => void): void }} events
   */
  constructor(media, events) {
    this.media = media;
    this.events = events;
  }

  /**
   * @param {number} start
   * @param {number} end
   */
  set(start, end) {
    if (!(end > start)) return;
    const range = { start: Math.max(start, 0), end: Math.min(end, this.media.duration) };
    this.#removeHandlers();
    const onTime = () => {
      const t = this.media.currentTime;
      if (t < range.start || t >= range.end) this.media.currentTime = range.start;
    };
    const onEnded = () => { this.media.play?.()?.catch?.(() => {}); };
    this.#handlers = { onTime, onEnded };
    this.events.add('timeupdate', onTime);
    this.events.add('ended', onEnded);
    this.range = range;
    this.#changed();
  }

  reset() {
    this.#removeHandlers();
    this.range = null;
    this.#changed();
  }

  isOn() {
    return this.range !== null;
  }

  #removeHandlers() {
    if (!this.#handlers) return;
    this.events.remove('timeupdate', this.#handlers.onTime);
    this.events.remove('ended', this.#handlers.onEnded);
    this.#handlers = null;
  }

  #changed() {
    const event = typeof Event === 'function' ? new Event('repeatchange') : { type: 'repeatchange' };
    this.listeners.emit('repeatchange', event);
  }
}
