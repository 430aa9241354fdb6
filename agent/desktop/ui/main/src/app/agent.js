// The page's Agent, injected by the shell before this script runs.
export const agent = () => /** @type {NonNullable<Window['__TessaroAgent__']>} */ (window.__TessaroAgent__).shared();

// The shell's command interface, for the page's own window commands.
/** @type {import('agent-ui-shared/commands.js').Invoke} */
function shellInvoke(name, args) {
  return window.__AGENT_SHELL__?.invoke?.(name, args) ?? Promise.resolve(undefined);
}

// Shows the page's own window once the page runs.
export function showOwnWindow() {
  const label = window.__AGENT_SHELL__?.currentWindow?.label ?? 'main';
  return shellInvoke('plugin:window|show', { label });
}
