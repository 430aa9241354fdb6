import { word } from '../words.js';

// A modal message over the page; Close or Escape removes it and runs `onClose`.
/**
 * @param {HTMLElement} parent
 * @param {string} message
 * @param {() => void} onClose
 */
export function showErrorOverlay(parent, message, onClose) {
  const backdrop = document.createElement('div');
  Object.assign(backdrop.style, { position: 'fixed', inset: '0', background: 'rgba(0, 0, 0, 0.2)', zIndex: '9998' });
  const panel = document.createElement('div');
  panel.tabIndex = -1;
  panel.className = 'agent-error-overlay';
  Object.assign(panel.style, {
    position: 'fixed', inset: '0', zIndex: '9999', background: 'rgba(0, 0, 0, 0.6)', color: 'red',
    display: 'flex', flexDirection: 'column', alignItems: 'center', justifyContent: 'center', outline: 'none',
  });
  const heading = document.createElement('h2');
  heading.textContent = String(message);
  const button = document.createElement('button');
  button.textContent = word('Close');
  Object.assign(button.style, {
    padding: '0.5em 1em', border: '1px solid #ccc', borderRadius: '0.5em', background: 'white',
    color: '#333', marginTop: '1em', cursor: 'pointer',
  });
  panel.append(heading, button);
  const refocus = () => setTimeout(() => { if (panel.isConnected && !panel.contains(document.activeElement)) panel.focus(); });
  const close = () => {
    panel.removeEventListener('focusout', refocus);
    backdrop.remove();
    panel.remove();
    onClose?.();
  };
  button.addEventListener('click', close);
  panel.addEventListener('keydown', (event) => { if (event.key === 'Escape') close(); });
  panel.addEventListener('focusout', refocus);
  const host = parent ?? document.body;
  host.append(backdrop, panel);
  panel.focus();
  return { close };
}
