import { SERVICE_ORIGINS } from '../build-settings.js';
import { shellInvoke, shellTrustedOrigins } from './shell.js';

// Origins whose windows may run commands through this one and send it answers, each exactly:
// the page's own, the agent's servers as the shell names them (with the ports of this run) and
// the service's sites of the build. An opaque origin ("null") is nobody's.
/** @param {string} origin */
export function isAllowedOrigin(origin, ownOrigin = window.location.origin, agentOrigins = shellTrustedOrigins()) {
  if (typeof origin !== 'string' || origin === 'null') return false;
  return origin === ownOrigin || agentOrigins.includes(origin) || SERVICE_ORIGINS.includes(origin);
}

// Only web addresses may replace a window's location through the relay.
/** @param {string | URL} text */
export function isNavigableUrl(text) {
  try {
    return ['http:', 'https:'].includes(new URL(text, window.location.href).protocol);
  } catch {
    return false;
  }
}

const pending = new Map();
let nextId = Math.floor(Math.random() * 2147483647);

/**
 * @param {string} name
 * @param {object | undefined} args
 * @param {object | undefined} options
 */
function runHere(name, args, options) {
  const invoke = shellInvoke();
  return invoke ? invoke(name, args, options) : Promise.resolve(undefined);
}

// Runs a shell command in the top window; a frame asks the top window through messages.
/** @type {import('agent-ui-shared/commands.js').Invoke} */
export function invokeCommand(name, args, options) {
  if (window.top === window) return runHere(name, args, options);
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    /** @type {Window} */ (window.top).postMessage({ type: 'invoke', name, args, options, id }, '*');
  });
}

/** @param {MessageEvent} event */
export function handleRelayMessage(event) {
  if (!isAllowedOrigin(event.origin)) return;
  const message = event.data;
  if (!message || typeof message !== 'object') return;
  if (message.type === 'invoke') {
    // The source of a message event of a window is a window.
    const source = /** @type {Window | null} */ (event.source);
    const reply = (/** @type {{ result?: unknown, error?: unknown }} */ answer) => source?.postMessage(
      { type: 'invoke-return', id: message.id, ...answer }, event.origin);
    Promise.resolve()
      .then(() => runHere(message.name, message.args, message.options))
      .then((result) => reply({ result }), (error) => reply({ error: error ?? 'error' }));
  } else if (message.type === 'invoke-return') {
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.error !== undefined) call.reject(message.error);
    else call.resolve(message.result);
  } else if (message.type === 'window.location.replace') {
    if (isNavigableUrl(message.url)) window.location.replace(message.url);
    else console.warn('relay: refused to navigate to', message.url);
  }
}
