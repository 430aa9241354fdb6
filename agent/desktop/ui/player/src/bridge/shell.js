// The page-side facilities of the desktop shell. The shell publishes them as
// `window.__AGENT_SHELL__` = { invoke(name, args, options) -> Promise,
// currentWindow?: { onCloseRequested(handler(event)), setFocus() } };
// handlers may call event.preventDefault() to keep the window open.
export function shellInvoke() {
  return window.__AGENT_SHELL__?.invoke?.bind(window.__AGENT_SHELL__) ?? null;
}

export function shellWindow() {
  return window.__AGENT_SHELL__?.currentWindow ?? null;
}
