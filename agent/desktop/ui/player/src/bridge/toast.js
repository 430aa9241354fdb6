const STYLE = `
.stack { display: flex; flex-direction: column-reverse; gap: 8px; align-items: center; }
.toast { font: 14px/1.4 system-ui, sans-serif; color: #fff; background: rgba(33, 33, 33, 0.92);
  padding: 10px 20px; border-radius: 8px; box-shadow: 0 4px 12px rgba(0, 0, 0, 0.25);
  white-space: nowrap; animation: toast-in 0.25s ease-out both; }
.toast.leaving { animation: toast-out 0.25s ease-in both; }
@keyframes toast-in { from { opacity: 0; transform: translateY(12px); } to { opacity: 1; transform: none; } }
@keyframes toast-out { from { opacity: 1; transform: none; } to { opacity: 0; transform: translateY(12px); } }
`;

const stacks = new WeakMap();

function toastStack() {
  let host = document.getElementById('toast-host');
  if (!host) {
    host = document.createElement('div');
    host.id = 'toast-host';
    Object.assign(host.style, {
      position: 'fixed', bottom: '32px', left: '50%', transform: 'translateX(-50%)',
      zIndex: '2147483647', pointerEvents: 'none', display: 'flex', flexDirection: 'column-reverse', gap: '8px',
    });
    const root = host.attachShadow({ mode: 'closed' });
    const style = document.createElement('style');
    style.textContent = STYLE;
    const stack = document.createElement('div');
    stack.className = 'stack';
    root.append(style, stack);
    stacks.set(host, stack);
    (document.body ?? document.documentElement).append(host);
  }
  return stacks.get(host);
}

/** @param {unknown} text */
export function showToast(text, milliseconds = 2500) {
  const toast = document.createElement('div');
  toast.className = 'toast';
  toast.textContent = String(text);
  toastStack().append(toast);
  setTimeout(() => {
    toast.classList.add('leaving');
    toast.addEventListener('animationend', () => toast.remove(), { once: true });
  }, milliseconds);
}
