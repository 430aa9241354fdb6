import { Agent } from './agent.js';
import { clippedDuration, clippedRanges, clippedStartFragment, clippedTime, engineTimeOf, timeRanges } from './clipping.js';
import { engine } from './engine.js';
import { fromMediaItem, toMediaItem } from './media-item.js';
import { currentSource, mediaState, VideoState } from './media-state.js';
import { RepeatController } from './repeat-controller.js';

const unixSeconds = () => (Date.now() / 1000) | 0;

/** @param {HTMLMediaElement} media */
function repeatOf(media) {
  const state = mediaState(media);
  state.repeat ??= new RepeatController(media, {
    add: (type, listener) => engine.on(media, type, listener),
    remove: (type, listener) => engine.off(media, type, listener),
  });
  return state.repeat;
}

/** @param {import('./media-item.js').MediaItem | string | URL} itemOrUrl */
function asMediaItem(itemOrUrl) {
  return typeof itemOrUrl === 'string' || itemOrUrl instanceof URL ? toMediaItem(itemOrUrl) : itemOrUrl;
}

/**
 * @param {HTMLMediaElement} media
 * @param {import('./media-item.js').MediaItem} item
 */
async function openStream(media, item) {
  const state = mediaState(media);
  if (state.opening) return;
  state.opening = true;
  const agent = Agent.shared();
  try {
    await agent.closeVideoStream(currentSource(media));
    state.clip = item.clipping ?? null;
    state.rateLock = Boolean(item.disablePlaybackRate);
    state.playerError = null;
    state.seekable = item.seekable !== false;
    const withOrigin = item.origin ? item : { ...item, origin: window.location.origin };
    const streamUrl = await agent.newVideoStream(fromMediaItem(withOrigin)).open();
    if (!streamUrl) return;
    const fragment = clippedStartFragment(streamUrl, state.clip);
    if (fragment) streamUrl.hash = fragment;
    media.src = streamUrl.href;
    engine.load.call(media);
    if (state.state !== null) state.state = VideoState.Ready;
  } catch (error) {
    media.removeAttribute('src');
    engine.load.call(media);
    state.playerError = error;
    agent.showError(media, /** @type {Error | undefined} */ (error)?.message ?? String(error));
    console.error(error);
  } finally {
    state.opening = false;
  }
}

/**
 * @param {PropertyKey} name
 * @param {PropertyDescriptor & ThisType<any>} descriptor
 */
function define(name, descriptor) {
  Object.defineProperty(HTMLMediaElement.prototype, name, { configurable: true, ...descriptor });
}

// Replaces the media element's members with their session-aware forms.
export function installMediaExtensions() {
  define('open', {
    /** @param {import('./media-item.js').MediaItem | string | URL} itemOrUrl */
    value(itemOrUrl) { return openStream(this, asMediaItem(itemOrUrl)); },
  });
  define('load', {
    value() {
      const src = this.getAttribute('src');
      return src ? openStream(this, toMediaItem(new URL(src, document.baseURI))) : engine.load.call(this);
    },
  });
  define('close', { value() { return Promise.resolve(); } });
  define('isSeekable', { get() { return mediaState(this).seekable; } });
  define('fastSeek', {
    /** @param {number} t */
    value(t) {
      const state = mediaState(this);
      if (state.seekable === false) return;
      if (engine.fastSeek && !state.clip) engine.fastSeek.call(this, t);
      else engine.setTime(this, engineTimeOf(t, state.clip));
    },
  });
  define('playbackRate', {
    get() { return engine.getRate(this); },
    /** @param {number} rate */
    set(rate) { if (!mediaState(this).rateLock) engine.setRate(this, rate); },
  });
  define('currentTime', {
    get() { return clippedTime(engine.getTime(this), mediaState(this).clip); },
    /** @param {number} t */
    set(t) {
      const state = mediaState(this);
      if (state.seekable !== false) engine.setTime(this, engineTimeOf(t, state.clip));
    },
  });
  define('duration', { get() { return clippedDuration(engine.getDuration(this), mediaState(this).clip); } });
  define('buffered', {
    get() {
      const ranges = engine.getBuffered(this);
      const clip = mediaState(this).clip;
      if (!clip) return ranges;
      const pairs = Array.from({ length: ranges.length }, (_, i) => [ranges.start(i), ranges.end(i)]);
      return timeRanges(clippedRanges(pairs, clip));
    },
  });
  define('setRepeat', {
    /**
     * @param {number} start
     * @param {number} end
     */
    value(start, end) { repeatOf(this).set(start, end); },
  });
  define('resetRepeat', { value() { repeatOf(this).reset(); } });
  define('isRepeatOn', { value() { return repeatOf(this).isOn(); } });
  define('repeatRange', { value() { return repeatOf(this).range; } });
  define('getPlayerError', { value() { return mediaState(this).playerError ?? this.error ?? null; } });
  define('getPlaybackFinishReason', {
    value() {
      if (mediaState(this).state !== VideoState.Init) return null;
      if (this.ended) return 'Ended';
      return this.getPlayerError() ? 'Error' : 'UserExited';
    },
  });
  define('addEventListener', {
    /**
     * @param {string} type
     * @param {EventListenerOrEventListenerObject | null} listener
     * @param {boolean | AddEventListenerOptions} [options]
     */
    value(type, listener, options) {
      if (type === 'repeatchange') repeatOf(this).listeners.add(type, listener);
      else engine.on(this, type, listener, options);
    },
  });
  define('removeEventListener', {
    /**
     * @param {string} type
     * @param {EventListenerOrEventListenerObject | null} listener
     * @param {boolean | EventListenerOptions} [options]
     */
    value(type, listener, options) {
      if (type === 'repeatchange') repeatOf(this).listeners.remove(type, listener);
      else engine.off(this, type, listener, options);
    },
  });
  define('getBookmarks', { value() { return Agent.shared().loadBookmark(currentSource(this)); } });
}

/** @param {HTMLMediaElement} media */
function isHandled(media) {
  return mediaState(media).state !== null && Boolean(media.currentSrc);
}

/**
 * A log entry but its time, which sendLog stamps.
 * @template L
 * @typedef {L extends unknown ? Omit<L, 'timestamp'> : never} Unstamped
 */

/**
 * @param {HTMLMediaElement} media
 * @param {Unstamped<import('agent-ui-shared/commands.js').PlaybackLog>} log
 */
function sendLog(media, log) {
  Agent.shared().addSessionLog(currentSource(media), { timestamp: unixSeconds(), ...log });
}

/** @param {HTMLMediaElement} media */
function seekCheck(media) {
  const jump = mediaState(media).seekCheck.check(media.currentTime, media.playbackRate);
  if (jump) sendLog(media, { type: 'Seeking', ...jump });
}

/** @param {HTMLMediaElement} media */
function playingLog(media) {
  seekCheck(media);
  sendLog(media, { type: 'Playing', position: media.currentTime, rate: media.playbackRate });
}

/** @param {HTMLMediaElement} media */
function hookSources(media) {
  const hookSource = (/** @type {HTMLSourceElement} */ source) => {
    if (source.dataset.agentHooked) return;
    source.dataset.agentHooked = '1';
    source.addEventListener('error', () => Agent.shared().handleVideoError(media));
  };
  media.querySelectorAll('source').forEach(hookSource);
  new MutationObserver(() => media.querySelectorAll('source').forEach(hookSource))
    .observe(media, { childList: true, subtree: true });
}

// Turns a video element's events into playback-session commands (once per element).
/** @param {HTMLMediaElement} media */
export function hookVideo(media) {
  const state = mediaState(media);
  if (state.hooked) return;
  state.hooked = true;
  const agent = Agent.shared();
  const on = (/** @type {string} */ type, /** @type {() => unknown} */ action, always = false) => engine.on(media, type, () => {
    if (always || isHandled(media)) action();
  });

  media.addEventListener('contextmenu', (event) => event.preventDefault());
  const volume = Number(localStorage.getItem('volume') ?? 1);
  media.volume = Number.isFinite(volume) ? Math.min(Math.max(volume, 0), 1) : 1;
  media.muted = localStorage.getItem('muted') === 'true';

  on('loadstart', () => agent.readyVideo(media), true);
  on('loadedmetadata', () => agent.initVideo(media), true);
  on('playing', () => playingLog(media));
  on('pause', () => {
    seekCheck(media);
    sendLog(media, { type: 'Paused', position: media.currentTime });
  });
  on('timeupdate', () => {
    agent.updateCurrentPosition(currentSource(media), media.currentTime);
    seekCheck(media);
  });
  on('ratechange', () => playingLog(media));
  on('volumechange', () => {
    localStorage.setItem('volume', String(media.volume));
    localStorage.setItem('muted', String(media.muted));
  }, true);
  on('error', () => agent.handleVideoError(media));
  on('emptied', () => agent.closeVideoStream(currentSource(media)));
  on('timeupdate', () => {
    const clip = mediaState(media).clip;
    if (clip?.endTime != null && media.currentTime >= media.duration) {
      media.pause();
      media.currentTime = 0;
      media.dispatchEvent(new Event('ended'));
    }
  }, true);
  hookSources(media);
}
