import { Agent } from './agent.js';
import { installMediaExtensions } from './media-element.js';
import { installUrlFunctions } from './media-item.js';
import { closeWindow, installPage, startService } from './page.js';
import { showToast } from './toast.js';

// Injected at document start into every page and frame of the agent's window.
const ns = (window.TessaroNS ??= {});
if (!window.__TessaroAgent__Initialized__) {
  window.__TessaroAgent__Initialized__ = true;
  Object.assign(ns, { Agent, startService, close: closeWindow, showToast });
  window.__TessaroAgent__ = Agent;
  installUrlFunctions();
  installMediaExtensions();
  installPage();
}
window.vantelo = { ...(window.vantelo ?? {}), startService: ns.startService, close: ns.close, showToast: ns.showToast };
