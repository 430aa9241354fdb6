// The updater window's page API, run in its main world before the page's own script:
// `window.__AGENT_UPDATER__.check({endpoints})` answers null or an update (AgentUpdate in
// shared/page-globals.d.ts) whose download hands the shell's download events to its listener.
(() => {
  if (window.__AGENT_UPDATER__) return;
  // Through the shell's page API as it is at each call.
  const invoke = /** @type {import('agent-ui-shared/commands.js').Invoke} */ (
    (/** @type {string} */ name, /** @type {object | undefined} */ args) =>
      /** @type {AgentShell} */ (window.__AGENT_SHELL__).invoke(name, args));
  /** @type {((event: AgentUpdateEvent) => void) | null} */
  let onEvent = null;
  // Where the shell sends each download event (updater_event_script).
  Object.defineProperty(window, '__AGENT_UPDATER_EVENT__', {
    /** @param {AgentUpdateEvent} event */
    value: (event) => { if (onEvent) onEvent(event); },
  });
  /**
   * @param {import('agent-ui-shared/commands.js').Update} info
   * @returns {AgentUpdate}
   */
  const update = (info) => ({
    ...info,
    download: async (listener) => {
      onEvent = typeof listener === 'function' ? listener : null;
      try { await invoke('plugin:updater|download'); } finally { onEvent = null; }
    },
    install: () => invoke('plugin:updater|install'),
  });
  /** @type {AgentUpdater} */
  const updater = Object.freeze({
    check: async (/** @type {{ endpoints?: (string | null)[] }} */ options = {}) => {
      const info = await invoke('plugin:updater|check', { endpoints: options.endpoints || [] });
      return info ? update(info) : null;
    },
  });
  Object.defineProperty(window, '__AGENT_UPDATER__', { value: updater });
})();
