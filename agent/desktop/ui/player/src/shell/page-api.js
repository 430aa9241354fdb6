// The shell's page API, run in the main world of every document of a window before its own
// scripts: `window.__AGENT_SHELL__` (see AgentShell in shared/page-globals.d.ts). Calls and
// answers cross to the channel's world (channel.js) as DOM events with text details. The shell
// writes the window's label and the origins it trusts in place of the two placeholders.
(() => {
  if (window.__AGENT_SHELL__) return;
  const label = __AGENT_SHELL_LABEL__;
  // Only a page of a trusted origin learns them (the relay of the player bridge reads them).
  const trusted = __AGENT_TRUSTED_ORIGINS__;
  const trustedOrigins = Object.freeze(trusted.includes(location.origin) ? trusted : []);
  /** @type {Map<number, { resolve: (value: any) => void, reject: (reason: unknown) => void }>} */
  const pending = new Map();
  /** @type {Set<(event?: Event) => void>} */
  const closeListeners = new Set();
  let nextId = 1;
  document.addEventListener('agent-shell:answer', (event) => {
    let answer;
    try { answer = JSON.parse(/** @type {CustomEvent} */ (event).detail); } catch { return; }
    const call = pending.get(answer.id);
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value); else call.reject(answer.value);
  });
  document.addEventListener('agent-shell:close-requested', () => {
    for (const listener of closeListeners) {
      try { listener(); } catch (e) { console.error(e); }
    }
  });
  // A call is the line "[id,name]" and the arguments' JSON text after it: the channel reads the
  // line alone and carries the arguments unread.
  /** @type {(cmd: string, args?: object, options?: object) => Promise<any>} */
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = nextId++;
    const call = JSON.stringify([id, String(cmd)]) + '\n' + (JSON.stringify(args) ?? '{}');
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('agent-shell:call', { detail: call }));
  });
  // The API's own calls, checked against the command table.
  const command = /** @type {import('agent-ui-shared/commands.js').Invoke} */ (invoke);
  const current = {
    label,
    show: () => command('plugin:window|show', { label }),
    close: () => command('plugin:window|close', { label }),
    setFocus: () => command('plugin:window|set_focus', { label }),
    /** @param {(event?: Event) => void} listener */
    onCloseRequested: (listener) => {
      closeListeners.add(listener);
      return () => closeListeners.delete(listener);
    },
  };
  /** @type {AgentShell} */
  const shell = Object.freeze({
    invoke,
    trustedOrigins,
    currentWindow: current,
    window: Object.freeze({ getCurrent: () => current }),
    dialog: Object.freeze({
      /** @param {string} message @param {string} [title] */
      message: (message, title) => command('plugin:dialog|message', { message, title }),
      /** @param {string} message @param {string} [title] */
      confirm: (message, title) => command('plugin:dialog|confirm', { message, title }),
    }),
    notification: Object.freeze({
      isPermissionGranted: () => command('plugin:notification|is_permission_granted'),
      // A title alone, or {id?, title, body?, icon?}.
      /** @param {string | import('agent-ui-shared/commands.js').Notification} options */
      sendNotification: (options) => command('plugin:notification|notify',
          { options: typeof options === 'string' ? { title: options } : options }),
      active: () => command('plugin:notification|get_active'),
      /** @param {number[]} ids */
      removeActive: (ids) => command('plugin:notification|remove_active', { notifications: ids }),
    }),
    process: Object.freeze({ restart: () => command('plugin:process|restart') }),
  });
  Object.defineProperty(window, '__AGENT_SHELL__', { value: shell });
})();
