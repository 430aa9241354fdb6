// The build settings shared with the agent's stream URL writer. The operator sets them
// through the environment; the defaults serve development builds and tests.
const mask = Number(process.env.AGENT_FALLBACK_PORT_MASK ?? 23130);
if (!Number.isInteger(mask) || mask < 0 || mask > 0xffff) {
  throw new Error(`AGENT_FALLBACK_PORT_MASK must be a 16-bit number, got ${process.env.AGENT_FALLBACK_PORT_MASK}`);
}
export const buildSettings = {
  fallbackPortMask: mask,
  localTlsHost: process.env.AGENT_LOCAL_TLS_HOST ?? 'local.agent.invalid',
  // The service's own web origins whose frames may relay commands, comma-separated.
  serviceOrigins: (process.env.AGENT_SERVICE_ORIGINS ?? '').split(',').map((o) => o.trim()).filter(Boolean),
};
export const defines = {
  __AGENT_FALLBACK_PORT_MASK__: JSON.stringify(buildSettings.fallbackPortMask),
  __AGENT_LOCAL_TLS_HOST__: JSON.stringify(buildSettings.localTlsHost),
  __AGENT_SERVICE_ORIGINS__: JSON.stringify(buildSettings.serviceOrigins),
};
