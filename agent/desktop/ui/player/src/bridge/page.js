import { Agent } from './agent.js';
import { agentOrigins } from './agent-token.js';
import { hookVideo } from './media-element.js';
import { handleRelayMessage, invokeCommand } from './relay.js';
import { shellTrustedOrigins, shellWindow } from './shell.js';

const ignore = () => {};
// The window is asked to close once, by the shell's close request or by the page.
let closeRequested = false;

function installTitleSync() {
  const title = /** @type {{ get(this: Document): string, set(this: Document, value: string): void }} */ (
    Object.getOwnPropertyDescriptor(Document.prototype, 'title'));
  Object.defineProperty(document, 'title', {
    configurable: true,
    get() { return title.get.call(this); },
    /** @param {string} value */
    set(value) {
      title.set.call(this, value);
      invokeCommand('plugin:window|set_title', { label: 'main', value: String(value) }).catch(ignore);
    },
  });
}

function installWindowOpen() {
  const open = window.open;
  window.open = function openWindow(url, target, features) {
    if (target === '_external') {
      invokeCommand('plugin:opener|open_url', { url: String(url) }).catch((e) => console.error(e));
      return null;
    }
    return open.call(window, url, target, features);
  };
}

function installMacDialogs() {
  if (!navigator.userAgent.includes('Macintosh')) return;
  window.alert = (message) => { invokeCommand('alert_dialog', { message: String(message ?? '') }).catch(ignore); };
  // The shell's dialog answers later: this confirm gives a promise of the answer.
  window.confirm = /** @type {any} */ ((/** @type {unknown} */ message) => invokeCommand('plugin:dialog|confirm', { message: String(message ?? '') }));
}

// Unload runs once a page: a real beforeunload, pagehide or the shell's close request.
function installUnload() {
  let seen = false;
  const leave = () => {
    seen = true;
    const agent = Agent.shared();
    document.querySelectorAll('video').forEach((media) => {
      if (media.currentSrc || media.getAttribute('src')) agent.leaveMedia(media);
    });
  };
  const dispatchOnce = () => {
    if (!seen) window.dispatchEvent(new Event('beforeunload', { cancelable: true }));
  };
  window.addEventListener('beforeunload', () => { if (!seen) leave(); });
  window.addEventListener('pagehide', dispatchOnce);
  shellWindow()?.onCloseRequested?.((event) => {
    event?.preventDefault?.();
    closeRequested = true;
    dispatchOnce();
  });
}

export function closeWindow() {
  if (closeRequested) return;
  closeRequested = true;
  invokeCommand('plugin:window|close').catch(ignore);
}

/**
 * @param {unknown} _unused
 * @param {string | URL} scriptUrl
 * @param {{ scope?: string }} [options]
 */
export function startService(_unused, scriptUrl, options) {
  if (!('serviceWorker' in navigator)) return Promise.resolve();
  return navigator.serviceWorker.register(scriptUrl, { scope: options?.scope, updateViaCache: 'none' })
    .catch((error) => console.error('Vantelo service registration failed: ', error));
}

// The agent's service worker asks its pages for their user agent, which holds the token in the
// agent's own frames, and for the agent's origins, to which alone it may show it.
function answerServiceWorker() {
  const container = navigator.serviceWorker;
  if (!container) return;
  container.addEventListener('message', (event) => {
    if (event.data?.type !== 'agent-token') return;
    event.ports[0]?.postMessage({ userAgent: navigator.userAgent, origins: agentOrigins(location.origin, shellTrustedOrigins()) });
  });
  container.startMessages();
}

function hookVideos() {
  document.querySelectorAll('video').forEach(hookVideo);
  new MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.nodeType !== Node.ELEMENT_NODE) continue;
        const element = /** @type {Element} */ (node);
        if (element.tagName === 'VIDEO') hookVideo(/** @type {HTMLVideoElement} */ (element));
        element.querySelectorAll?.('video').forEach(hookVideo);
      }
    }
  }).observe(document.body, { childList: true, subtree: true });
}

export function installPage() {
  installTitleSync();
  installWindowOpen();
  installMacDialogs();
  window.addEventListener('message', handleRelayMessage);
  window.addEventListener('keydown', (event) => {
    if ((event.target === null || event.target === document.body) && event.key === 'Backspace') {
      event.preventDefault();
      event.stopPropagation();
      event.stopImmediatePropagation();
      Agent.shared().goHome();
    }
  });
  window.addEventListener('online', () => { invokeCommand('send_offline_playback_logs').catch(ignore); });
  document.addEventListener('fullscreenchange', () => Agent.shared().setFullscreen(document.fullscreenElement !== null));
  installUnload();
  answerServiceWorker();
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', hookVideos);
  else hookVideos();
}
