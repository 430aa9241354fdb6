// The page's Agent, injected by the shell before this script runs.
export const agent = () => window.__TessaroAgent__.shared();

// The shell's command interface, for the page's own window commands.
export function shellInvoke(name, args) {
  return window.__AGENT_SHELL__?.invoke?.(name, args) ?? Promise.resolve(undefined);
}
