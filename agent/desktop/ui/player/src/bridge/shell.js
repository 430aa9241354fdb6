// The page-side facilities of the desktop shell. The shell publishes them as
// `window.__AGENT_SHELL__` = { invoke(name, args, options) -> Promise,
// currentWindow?: { onCloseRequested(handler(event)), setFocus() }, trustedOrigins?: [origin] };
// handlers may call event.preventDefault() to keep the window open.
export function shellInvoke() {
  return window.__AGENT_SHELL__?.invoke?.bind(window.__AGENT_SHELL__) ?? null;
}

export function shellWindow() {
  return window.__AGENT_SHELL__?.currentWindow ?? null;
}

// The origins the shell trusts with its windows ("http://localhost:41234", ...): its own servers
// with the ports of this run and the service's sites. The shell hands them only to pages of
// those origins.
export function shellTrustedOrigins() {
  const origins = window.__AGENT_SHELL__?.trustedOrigins;
  return Array.isArray(origins) ? origins : [];
}
