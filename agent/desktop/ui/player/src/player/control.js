import { RATES } from '../../skin/rates.js';
import { BookmarkPanel } from './bookmark-panel.js';
import { keyAction } from './keymap.js';
import { rateId } from './template.js';
import { formatTime, skipSeconds, steppedRate } from './text.js';
import { word } from '../words.js';

const HIDE_DELAY_MS = 2000;
// The elements of the player's own markup (template.js).
const byId = (/** @type {string} */ id) => /** @type {HTMLElement} */ (document.getElementById(id));
const clamp01 = (/** @type {number} */ v) => Math.min(Math.max(v, 0), 1);
const percent = (/** @type {number} */ v) => `${v * 100}%`;

/**
 * @param {PointerEvent} event
 * @param {HTMLElement} element
 */
function pointerFraction(event, element) {
  const box = element.getBoundingClientRect();
  return clamp01((event.clientX - box.left) / box.width);
}

// Follows one pointer press on an element until it is released.
/**
 * @param {PointerEvent} event
 * @param {(event: PointerEvent) => unknown} onMove
 * @param {(event: PointerEvent) => unknown} onUp
 */
function drag(event, onMove, onUp) {
  event.preventDefault();
  const move = (/** @type {PointerEvent} */ e) => { e.preventDefault(); onMove(e); };
  const up = (/** @type {PointerEvent} */ e) => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', up);
    onUp(e);
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
}

// The arrow keys on a focused slider, in place of the page's: -1 for left and down, +1 for
// right and up.
/**
 * @param {HTMLElement} slider
 * @param {(step: number) => void} onStep
 */
function onArrows(slider, onStep) {
  /** @type {Record<string, number>} */
  const steps = { ArrowLeft: -1, ArrowDown: -1, ArrowRight: 1, ArrowUp: 1 };
  slider.addEventListener('keydown', (e) => {
    if (!(e.key in steps)) return;
    e.preventDefault();
    e.stopPropagation();
    onStep(steps[e.key]);
  });
}

/**
 * @param {HTMLElement} element
 * @param {string} name
 */
const rename = (element, name) => element.setAttribute('aria-label', word(name));

// The control bar of the player page.
export class TessaroControl {
  dragging = false;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  hideTimer = undefined;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  cursorTimer = undefined;
  // The full screen's listeners, while it is on.
  onControlEnter = () => {};
  onControlLeave = () => {};
  onVideoMove = () => {};

  /** @param {BridgedVideo} video */
  constructor(video) {
    this.video = video;
    this.el = {
      player: byId('tq-player-container'), videoArea: byId('tq-video-container'),
      control: byId('tq-control-container'), track: byId('tq-track-playback-container'),
      thumb: byId('tq-track-playback-thumb'), markerA: byId('tq-tq-track-playback-repeat-a'),
      markerB: byId('tq-tq-track-playback-repeat-b'), band: byId('tq-track-playback-repeat'),
      buffered: byId('tq-track-playback-buffered'), progress: byId('tq-track-playback-progress'),
      play: byId('tq-play-button'), status: byId('tq-status-text'), current: byId('tq-current-time'),
      duration: byId('tq-text_duration'), volumeButton: byId('tq-volume-button'),
      volumeTrack: byId('tq-track-volume-container'), volume: byId('tq-track-volume'), pip: byId('tq-pip-button'),
      fullscreen: byId('tq-fullscreen-button'), repeat: byId('tq-repeat-button'),
      skip: /** @type {HTMLInputElement} */ (byId('tq-skip-text')), rewind: byId('tq-rewind-button'), forward: byId('tq-forward-button'),
    };
    this.bookmarks = new BookmarkPanel(this);
    this.#wireInputs();
    this.#wireDisplays();
  }

  /** @param {unknown} seconds */
  formatTime(seconds) {
    return formatTime(seconds);
  }

  togglePlay() {
    if (this.video.paused) this.video.play().catch(() => {});
    else this.video.pause();
  }

  toggleMute() {
    this.video.muted = !this.video.muted;
  }

  isFullscreen() {
    return document.fullscreenElement === this.el.player;
  }

  /** @param {boolean} on */
  setFullscreen(on) {
    if (on) this.el.player.requestFullscreen?.().catch(() => {});
    else if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  }

  toggleFullscreen() {
    this.setFullscreen(!this.isFullscreen());
  }

  /** @param {number} sign */
  #skip(sign) {
    const seconds = skipSeconds(this.el.skip.value);
    if (seconds === null || this.video.isSeekable === false) return;
    const target = Math.min(Math.max(this.video.currentTime + sign * seconds, 0), this.video.duration || 0);
    this.video.currentTime = target;
  }

  rewind() { this.#skip(-1); }

  fastForward() { this.#skip(1); }

  /** @param {number} rate */
  setRate(rate) {
    this.video.playbackRate = rate;
  }

  /** @param {number} volume */
  setVolume(volume) {
    this.video.volume = clamp01(volume);
    this.video.muted = false;
  }

  /** @param {number} seconds */
  seekTo(seconds) {
    if (this.video.isSeekable === false) return;
    this.video.fastSeek(Math.min(Math.max(seconds, 0), this.video.duration || 0));
  }

  showControl() {
    clearTimeout(this.hideTimer);
    this.el.player.classList.remove('controls-hidden');
  }

  /** @param {number | undefined} delay */
  hideControl(delay) {
    clearTimeout(this.hideTimer);
    this.hideTimer = setTimeout(() => this.el.player.classList.add('controls-hidden'), delay);
  }

  #wireInputs() {
    const { el, video } = this;
    const click = (/** @type {HTMLElement} */ element, /** @type {() => void} */ action) => element.addEventListener('click', (e) => { e.preventDefault(); action(); });
    click(el.play, () => this.togglePlay());
    click(el.volumeButton, () => this.toggleMute());
    click(el.fullscreen, () => this.toggleFullscreen());
    click(el.pip, () => {
      if (document.pictureInPictureElement === video) document.exitPictureInPicture().catch(() => {});
      else video.requestPictureInPicture?.().catch(() => {});
    });
    for (const rate of RATES) click(byId(rateId(rate)), () => this.setRate(Number(rate.toFixed(1))));
    click(el.rewind, () => this.rewind());
    click(el.forward, () => this.fastForward());
    click(el.repeat, () => {
      if (video.isRepeatOn()) video.resetRepeat();
      else video.setRepeat(0, video.duration);
    });
    // The controls are links of the skin: Enter and Space activate the one that has the focus.
    el.player.addEventListener('keydown', (e) => {
      const target = /** @type {HTMLElement} */ (e.target);
      if ((e.key === 'Enter' || e.key === ' ') && target.getAttribute('role') === 'button') {
        e.preventDefault();
        e.stopPropagation();
        target.click();
      }
    });
    onArrows(el.volumeTrack, (step) => this.setVolume(Math.round((video.volume + step / 10) * 10) / 10));
    el.track.addEventListener('pointerdown', (e) => this.#pressSeek(e));
    el.volumeTrack.addEventListener('pointerdown', (e) => {
      video.volume = pointerFraction(e, el.volumeTrack);
      drag(e, (m) => this.setVolume(pointerFraction(m, el.volumeTrack)), (u) => this.setVolume(pointerFraction(u, el.volumeTrack)));
    });
    el.markerA.addEventListener('pointerdown', (e) => this.#pressMarker(e, 'start'));
    el.markerB.addEventListener('pointerdown', (e) => this.#pressMarker(e, 'end'));
    video.addEventListener('dblclick', () => this.toggleFullscreen());
    document.addEventListener('fullscreenchange', () => this.updateFullscreen(this.isFullscreen()));
    window.addEventListener('keydown', (e) => this.#onKey(e));
  }

  /** @param {PointerEvent} event */
  #pressSeek(event) {
    if (this.video.isSeekable === false) return;
    const show = (/** @type {PointerEvent} */ e) => {
      const p = pointerFraction(e, this.el.track);
      this.#showPosition(p, p * this.video.duration);
      return p;
    };
    show(event);
    this.dragging = true;
    drag(event, show, (e) => {
      this.video.fastSeek(show(e) * this.video.duration);
      this.dragging = false;
    });
  }

  /**
   * @param {PointerEvent} event
   * @param {'start' | 'end'} which
   */
  #pressMarker(event, which) {
    event.stopPropagation();
    const duration = this.video.duration;
    const range = this.video.repeatRange() ?? { start: 0, end: duration };
    const candidate = (/** @type {PointerEvent} */ e) => {
      const t = pointerFraction(e, this.el.track) * duration;
      const next = which === 'start' ? { start: t, end: range.end } : { start: range.start, end: t };
      if (next.end >= next.start) this.#drawRepeat(next);
    };
    drag(event, candidate, () => {
      const width = this.el.track.getBoundingClientRect().width;
      const start = (this.el.markerA.offsetLeft + this.el.markerA.offsetWidth / 2) / width * duration;
      const end = (this.el.markerB.offsetLeft + this.el.markerB.offsetWidth / 2) / width * duration;
      if (end >= start) this.video.setRepeat(start, end);
    });
  }

  /** @param {KeyboardEvent} event */
  #onKey(event) {
    // The page's keys, also while a control of the bar has the focus (as after a click on it);
    // not while the skip field or the bookmark panel takes the typing.
    const target = /** @type {Node} */ (event.target);
    const onBar = this.el.control.contains(target) && target !== this.el.skip;
    if ((target !== document.body && !onBar) || this.bookmarks.hasFocus()) return;
    const action = keyAction(event);
    if (!action) return;
    event.preventDefault();
    const video = this.video;
    const range = video.repeatRange();
    /** @type {Record<string, () => void>} */
    const actions = {
      togglePlay: () => this.togglePlay(),
      toggleFullscreen: () => this.toggleFullscreen(),
      volumeUp: () => this.setVolume(Math.min(video.volume + 0.1, 1)),
      volumeDown: () => this.setVolume(Math.max(video.volume - 0.1, 0)),
      rewind: () => this.rewind(),
      fastForward: () => this.fastForward(),
      rateReset: () => this.setRate(1),
      rateDown: () => this.setRate(steppedRate(video.playbackRate, -0.1)),
      rateUp: () => this.setRate(steppedRate(video.playbackRate, 0.1)),
      repeatFromHere: () => video.setRepeat(video.currentTime, range ? range.end : video.duration),
      repeatToHere: () => video.setRepeat(range ? range.start : 0, video.currentTime),
      repeatOff: () => video.resetRepeat(),
      toggleMute: () => this.toggleMute(),
      digit: () => { if (video.isSeekable !== false) video.fastSeek((video.duration * Number(event.key)) / 10); },
    };
    actions[action]();
  }

  #wireDisplays() {
    const { video, el } = this;
    const on = (/** @type {string} */ type, /** @type {() => void} */ handler) => video.addEventListener(type, handler);
    on('emptied', () => {
      video.resetRepeat();
      this.#showPosition(0, 0);
      el.buffered.style.width = '0%';
      el.duration.textContent = formatTime(0);
      this.updateStatus('Closed');
    });
    on('loadstart', () => this.updateStatus('Opening'));
    on('loadeddata', () => {
      this.updateStatus('Buffering');
      this.updateRate();
      this.bookmarks.reloadIfOpen();
    });
    on('durationchange', () => this.updateDuration());
    on('playing', () => this.updateStatus('Playing'));
    on('waiting', () => this.updateStatus('Buffering'));
    on('play', () => { this.updatePlaying(true); this.updateStatus('Playing'); });
    on('pause', () => { this.updatePlaying(false); this.updateStatus('Paused'); });
    on('timeupdate', () => {
      if (this.dragging) return;
      this.updateCurrentTime();
      this.updateTrackPlaybackProgress();
      this.updateTrackPlaybackBuffered();
    });
    on('ratechange', () => this.updateRate());
    on('volumechange', () => this.updateVolume());
    on('enterpictureinpicture', () => this.updatePictureInPicture(true));
    on('leavepictureinpicture', () => this.updatePictureInPicture(false));
    on('error', () => this.updateStatus('Closed'));
    on('repeatchange', () => this.updateRepeat());
  }

  /** @param {string} text */
  updateStatus(text) { this.el.status.textContent = word(text); }

  /** @param {boolean} playing */
  updatePlaying(playing) {
    this.el.play.className = playing ? 'btn_pause' : 'btn_play';
    rename(this.el.play, playing ? 'Pause' : 'Play');
  }

  updateDuration() {
    this.el.duration.textContent = formatTime(this.video.duration);
    this.#describeSeek(this.video.currentTime);
  }

  updateCurrentTime() { this.el.current.textContent = formatTime(this.video.currentTime); }

  // The seek slider's value for screen readers, in whole seconds.
  /** @param {number} seconds */
  #describeSeek(seconds) {
    const duration = Number.isFinite(this.video.duration) ? this.video.duration : 0;
    const { track } = this.el;
    track.setAttribute('aria-valuemax', String(Math.trunc(duration)));
    track.setAttribute('aria-valuenow', String(Math.trunc(Math.min(Math.max(seconds || 0, 0), duration))));
    track.setAttribute('aria-valuetext', `${formatTime(seconds)} / ${formatTime(duration)}`);
  }

  /** @param {number} seconds */
  #fraction(seconds) {
    const duration = this.video.duration;
    return duration > 0 ? clamp01(seconds / duration) : 0;
  }

  /**
   * @param {number} fraction
   * @param {number} seconds
   */
  #showPosition(fraction, seconds) {
    this.el.current.textContent = formatTime(seconds);
    this.el.progress.style.width = percent(fraction);
    this.el.thumb.style.left = percent(fraction);
    this.#describeSeek(seconds);
  }

  updateTrackPlaybackProgress() {
    const fraction = this.#fraction(this.video.currentTime);
    this.el.progress.style.width = percent(fraction);
    this.el.thumb.style.left = percent(fraction);
    this.#describeSeek(this.video.currentTime);
  }

  updateTrackPlaybackBuffered() {
    const ranges = this.video.buffered;
    this.el.buffered.style.width = percent(ranges.length ? this.#fraction(ranges.end(0)) : 0);
  }

  updateVolume() {
    const muted = this.video.muted;
    this.el.volumeButton.className = muted ? 'btn_soundMute' : 'btn_sound';
    rename(this.el.volumeButton, muted ? 'Unmute' : 'Mute');
    this.el.volume.style.width = percent(muted ? 0 : this.video.volume);
    this.el.volumeTrack.setAttribute('aria-valuenow', String(muted ? 0 : Math.round(this.video.volume * 100)));
  }

  updateRate() {
    const rate = Math.round(this.video.playbackRate * 10) / 10;
    for (const r of RATES) {
      const button = byId(rateId(r));
      const base = button.className.replace(/_cur$/, '');
      button.className = r === rate ? `${base}_cur` : base;
      button.setAttribute('aria-pressed', String(r === rate));
    }
  }

  /** @param {boolean} inside */
  updatePictureInPicture(inside) {
    this.el.pip.className = inside ? 'btn_pipExit' : 'btn_pipEnter';
    rename(this.el.pip, inside ? 'Exit picture in picture' : 'Picture in picture');
  }

  /** @param {boolean} on */
  updateFullscreen(on) {
    const { player, control, fullscreen, videoArea } = this.el;
    fullscreen.className = on ? 'btn_normalScr' : 'btn_fullScr';
    rename(fullscreen, on ? 'Exit fullscreen' : 'Fullscreen');
    player.classList.toggle('fullscreen', on);
    if (on) {
      this.onControlEnter = () => this.showControl();
      this.onControlLeave = () => this.hideControl(HIDE_DELAY_MS);
      this.onVideoMove = () => {
        player.classList.remove('cursor-hidden');
        clearTimeout(this.cursorTimer);
        this.cursorTimer = setTimeout(() => player.classList.add('cursor-hidden'), HIDE_DELAY_MS);
      };
      control.addEventListener('pointerenter', this.onControlEnter);
      control.addEventListener('pointerleave', this.onControlLeave);
      videoArea.addEventListener('pointermove', this.onVideoMove);
      this.hideControl(HIDE_DELAY_MS);
      this.cursorTimer = setTimeout(() => player.classList.add('cursor-hidden'), HIDE_DELAY_MS);
    } else {
      control.removeEventListener('pointerenter', this.onControlEnter);
      control.removeEventListener('pointerleave', this.onControlLeave);
      videoArea.removeEventListener('pointermove', this.onVideoMove);
      clearTimeout(this.cursorTimer);
      this.showControl();
      player.classList.remove('cursor-hidden');
    }
  }

  updateRepeat() {
    this.#drawRepeat(this.video.repeatRange());
  }

  /** @param {{ start: number; end: number; } | null} range */
  #drawRepeat(range) {
    const { repeat, markerA, markerB, band } = this.el;
    const on = range != null;
    if (this.video.isRepeatOn) {
      repeat.className = this.video.isRepeatOn() ? 'btn_repeatHover' : 'btn_repeat';
      repeat.setAttribute('aria-pressed', String(this.video.isRepeatOn()));
    }
    for (const element of [markerA, markerB, band]) element.classList.toggle('tq-hidden', !on);
    if (!on) return;
    const duration = this.video.duration;
    markerA.style.left = percent(range.start / duration);
    markerB.style.left = percent(range.end / duration);
    band.style.left = percent(range.start / duration);
    band.style.width = percent((range.end - range.start) / duration);
  }
}
