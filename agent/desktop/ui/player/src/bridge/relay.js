import { LOCAL_TLS_HOST, SERVICE_ORIGINS } from '../build-settings.js';
import { shellInvoke } from './shell.js';

// Origins whose windows may run commands through this one and send it answers: the page's
// own, the agent's local servers and the service's configured origins.
export function isAllowedOrigin(origin, ownOrigin = window.location.origin) {
  if (origin === ownOrigin || SERVICE_ORIGINS.includes(origin)) return true;
  try {
    const url = new URL(origin);
    return (url.protocol === 'http:' && url.hostname === 'localhost')
      || (url.protocol === 'https:' && url.hostname === LOCAL_TLS_HOST);
  } catch {
    return false;
  }
}

// Only web addresses may replace a window's location through the relay.
export function isNavigableUrl(text) {
  try {
    return ['http:', 'https:'].includes(new URL(text, window.location.href).protocol);
  } catch {
    return false;
  }
}

const pending = new Map();
let nextId = Math.floor(Math.random() * 2147483647);

function runHere(name, args, options) {
  const invoke = shellInvoke();
  return invoke ? invoke(name, args, options) : Promise.resolve(undefined);
}

// Runs a shell command in the top window; a frame asks the top window through messages.
export function invokeCommand(name, args, options) {
  if (window.top === window) return runHere(name, args, options);
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    window.top.postMessage({ type: 'invoke', name, args, options, id }, '*');
  });
}

export function handleRelayMessage(event) {
  if (!isAllowedOrigin(event.origin)) return;
  const message = event.data;
  if (!message || typeof message !== 'object') return;
  if (message.type === 'invoke') {
    const reply = (answer) => event.source?.postMessage({ type: 'invoke-return', id: message.id, ...answer }, event.origin);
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
