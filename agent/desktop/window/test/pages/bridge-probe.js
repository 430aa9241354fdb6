({
  agent: typeof window.__TessaroAgent__, ns: typeof (window.TessaroNS && window.TessaroNS.Agent),
  toast: typeof (window.vantelo && window.vantelo.showToast), shell: typeof window.__AGENT_SHELL__,
  label: window.__AGENT_SHELL__ && window.__AGENT_SHELL__.currentWindow.label })
