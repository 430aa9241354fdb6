import { AgentLists } from './agent-lists.js';
import { isAgentStream } from './agent-stream.js';
import { BookmarkList } from './bookmark-list.js';
import { showErrorOverlay } from './error-overlay.js';
import { currentSource, mediaState, VideoState } from './media-state.js';
import { invokeCommand } from './relay.js';
import { shellWindow } from './shell.js';
import { Watermark } from './watermark.js';
import { word } from '../words.js';

/** @typedef {import('./agent-lists.js').ItemId} ItemId */

/** @type {Record<number, string>} */
const MEDIA_ERRORS = {
  1: 'Media loading aborted',
  2: 'Network error occurred',
  3: 'Decoding failed',
  4: 'Media format not supported',
};

const CUE_STYLE = 'video::cue { text-shadow: 0 0 4pt black, 4pt 4pt 4pt black; background: transparent; }';

const ignore = () => {};

/**
 * @typedef {{ timer?: ReturnType<typeof setInterval>, watermark?: Watermark,
 *   bookmarks?: Promise<BookmarkList> }} StreamParts
 */

// The page's side of the agent: stream sessions, bookmarks and the error overlay.
export class Agent {
  /** @type {Agent | null} */
  static #shared = null;

  static shared() {
    Agent.#shared ??= new Agent();
    return Agent.#shared;
  }

  /** @type {URL | null} */
  hostUrl = null;
  // Per stream URL: {timer, watermark, bookmarks}.
  /** @type {Map<string, StreamParts>} */
  streams = new Map();
  lists = new AgentLists();

  constructor() {
    if (!window.webkit?.messageHandlers) {
      const style = document.createElement('style');
      style.textContent = CUE_STYLE;
      (document.head ?? document.documentElement).append(style);
    }
    this.hostUrlReady = invokeCommand('get_host_url')
      .then((text) => { if (text) this.hostUrl = new URL(text); })
      .catch(ignore);
  }

  /**
   * @param {string} streamUrl
   * @returns {StreamParts}
   */
  #stream(streamUrl) {
    if (!this.streams.has(streamUrl)) this.streams.set(streamUrl, {});
    return /** @type {StreamParts} */ (this.streams.get(streamUrl));
  }

  /** @param {string | URL} text */
  validateSession(text) {
    return isAgentStream(text);
  }

  /** @param {string | URL} mediaUrl */
  newVideoStream(mediaUrl) {
    let cancelled = false;
    /** @type {string | null} */
    let opened = null;
    return {
      open: async () => {
        const text = await invokeCommand('open_video_stream', { url: String(mediaUrl) });
        if (cancelled) {
          if (text) this.closeVideoStream(text);
          return null;
        }
        opened = text ?? null;
        return opened ? new URL(opened) : null;
      },
      close: () => {
        cancelled = true;
        if (opened) this.closeVideoStream(opened);
      },
    };
  }

  /** @param {HTMLMediaElement} media */
  readyVideo(media) {
    const state = mediaState(media);
    if (state.state === null && this.validateSession(media.currentSrc)) state.state = VideoState.Ready;
  }

  /** @param {HTMLMediaElement} media */
  async initVideo(media) {
    const state = mediaState(media);
    const streamUrl = media.currentSrc;
    if (state.state === VideoState.Init || !this.validateSession(streamUrl)) return;
    try {
      await this.#addSubtitleTracks(media, streamUrl);
      const settings = await this.getSessionSettings(streamUrl);
      const stream = this.#stream(streamUrl);
      if (settings?.watermark) stream.watermark = new Watermark(/** @type {HTMLVideoElement} */ (media), settings.watermark);
      if (settings?.callback) {
        const seconds = settings.callback.interval || 60;
        stream.timer = setInterval(() => {
          invokeCommand('notify_playback_progress', { streamUrl }).catch(ignore);
        }, seconds * 1000);
      }
      invokeCommand('update_duration', { streamUrl, secs: media.duration }).catch(ignore);
      state.state = VideoState.Init;
    } catch (error) {
      console.warn('initVideo', error);
    }
  }

  /**
   * @param {HTMLMediaElement} media
   * @param {string} streamUrl
   */
  async #addSubtitleTracks(media, streamUrl) {
    const showing = [];
    const automatic = [];
    // The stream's masked plain port goes with each track, so that the service worker can take
    // the track to the plain server when the local TLS host cannot be reached, as it does the stream.
    const fallback = new URL(streamUrl).searchParams.get('fallback');
    for (const subtitle of (await this.getSubtitles(streamUrl)) ?? []) {
      const host = new URL(await invokeCommand('get_host_url'));
      const source = new URL('/proxy', host);
      source.searchParams.set('url', subtitle.url);
      if (fallback !== null) source.searchParams.set('fallback', fallback);
      const track = document.createElement('track');
      track.kind = 'subtitles';
      track.label = subtitle.label ?? '';
      if (subtitle.language) track.srclang = subtitle.language;
      track.src = source.href;
      media.append(track);
      if (subtitle.mode === 'showing') showing.push(track);
      else if (subtitle.mode !== 'hidden') automatic.push(track);
      track.track.mode = subtitle.mode === 'showing' ? 'showing' : 'hidden';
    }
    const chosen = showing[0] ?? automatic[0];
    if (chosen) {
      chosen.default = true;
      chosen.track.mode = 'showing';
    }
  }

  /** @param {string} streamUrl */
  #stopStream(streamUrl) {
    const stream = this.streams.get(streamUrl);
    if (!stream) return;
    clearInterval(stream.timer);
    stream.timer = undefined;
    stream.watermark?.close();
    stream.watermark = undefined;
  }

  /** @param {string} streamUrl */
  stopProgress(streamUrl) {
    const stream = this.streams.get(streamUrl);
    if (stream) clearInterval(stream.timer);
  }

  /** @param {string | null} streamUrl */
  async closeVideoStream(streamUrl) {
    if (!streamUrl) return;
    const media = [...document.querySelectorAll('video')]
      .find((v) => v.currentSrc === streamUrl || v.getAttribute('src') === streamUrl);
    if (media) {
      const reason = media.getPlaybackFinishReason?.();
      if (reason) invokeCommand('notify_playback_finish', { streamUrl, reason }).catch(ignore);
      mediaState(media).state = null;
    }
    this.#stopStream(streamUrl);
    media?.querySelectorAll('track').forEach((track) => track.remove());
    try {
      await invokeCommand('close_video_stream', { streamUrl });
    } catch {
      // The session may already be gone; nothing to do.
    }
  }

  // Page unload: stop the media, save bookmarks and close the session by beacon and command.
  /** @param {HTMLMediaElement} media */
  leaveMedia(media) {
    const streamUrl = currentSource(media);
    media.pause();
    media.play = () => Promise.resolve();
    mediaState(media).playerError = null;
    this.#stopStream(streamUrl);
    const stream = this.streams.get(streamUrl);
    if (stream?.bookmarks) {
      stream.bookmarks.then((list) => list.save()).catch(ignore);
      stream.bookmarks = undefined;
    }
    const reason = media.getPlaybackFinishReason?.();
    if (this.hostUrl) {
      const beacon = new URL('/stream/close', this.hostUrl);
      let session = null;
      try { session = new URL(streamUrl).searchParams.get('playback-session'); } catch { /* not a URL */ }
      if (session !== null) beacon.searchParams.set('playback-session', session);
      if (reason) beacon.searchParams.set('reason', reason);
      navigator.sendBeacon(beacon.href);
    }
    this.closeVideoStream(streamUrl);
  }

  /**
   * @param {string} streamUrl
   * @param {import('agent-ui-shared/commands.js').PlaybackLog} log
   */
  addSessionLog(streamUrl, log) {
    invokeCommand('add_session_log', { streamUrl, log }).catch(ignore);
  }

  /**
   * @param {string} streamUrl
   * @param {number} secs
   */
  updateCurrentPosition(streamUrl, secs) {
    invokeCommand('update_current_position', { streamUrl, secs }).catch(ignore);
  }

  /** @param {string} streamUrl */
  loadBookmark(streamUrl) {
    const stream = this.#stream(streamUrl);
    if (!stream.bookmarks) {
      stream.bookmarks = new BookmarkList(streamUrl, invokeCommand).load();
      stream.bookmarks.catch(() => { stream.bookmarks = undefined; });
    }
    return stream.bookmarks;
  }

  /** @param {string} streamUrl */
  getSubtitles(streamUrl) {
    return invokeCommand('get_subtitles', { streamUrl });
  }

  /** @param {string} streamUrl */
  getSessionSettings(streamUrl) {
    return invokeCommand('get_session_settings', { streamUrl });
  }

  /** @param {string} streamUrl */
  getSessionError(streamUrl) {
    return invokeCommand('get_session_error', { streamUrl });
  }

  /** @param {string | URL} url */
  async download(url) {
    await this.lists.download(url);
    this.setFocus();
  }

  /** @param {ItemId | ItemId[]} ids */
  pauseDownload(ids) { return this.lists.pauseDownload(ids); }

  /** @param {ItemId | ItemId[]} ids */
  resumeDownload(ids) { return this.lists.resumeDownload(ids); }

  /** @param {ItemId | ItemId[]} ids */
  removeDownload(ids) { return this.lists.removeDownload(ids); }

  /** @param {ItemId | ItemId[]} ids */
  removeContent(ids) { return this.lists.removeContent(ids); }

  getDownloadItems() { return this.lists.getDownloadItems(); }

  getContentItems() { return this.lists.getContentItems(); }

  getContentRootFolder() { return this.lists.getContentRootFolder(); }

  getRecentPlaylist() { return this.lists.getRecentPlaylist(); }

  /**
   * @param {string} type
   * @param {import('./agent-lists.js').ListListener} handler
   */
  addEventListener(type, handler) { this.lists.addEventListener(type, handler); }

  /** @param {import('./agent-lists.js').ListListener} handler */
  removeEventListener(handler) { this.lists.removeEventListener(handler); }

  setFocus() {
    window.focus();
    shellWindow()?.setFocus?.();
  }

  /** @param {boolean} fullscreen */
  setFullscreen(fullscreen) {
    return invokeCommand('set_fullscreen', { fullscreen }).catch(ignore);
  }

  /** @param {HTMLMediaElement} media */
  async handleVideoError(media) {
    const streamUrl = currentSource(media);
    this.stopProgress(streamUrl);
    let record;
    try {
      record = await this.getSessionError(streamUrl);
    } catch {
      return;
    }
    let message;
    if (record) {
      message = record.message;
      console.info(record);
    } else if (!media.error) {
      return;
    } else {
      message = word(MEDIA_ERRORS[media.error.code] ?? 'Failed to load video');
      console.info('HTMLMediaElement.error', media.error.code, media.error.message);
    }
    showErrorOverlay(media.parentElement ?? document.body, message, () => this.goHome());
  }

  /**
   * @param {HTMLMediaElement} media
   * @param {string} message
   */
  showError(media, message) {
    showErrorOverlay(media.parentElement ?? document.body, message, () => this.goHome());
  }

  goHome() {
    const steps = 1 - window.history.length;
    if (steps !== 0) window.history.go(steps);
  }
}
