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
  // The web SDK's hosts: the app-link host of launch URLs, the service's application host
  // (installer link and update host) and its API host (link creation), and the Android app.
  appLinkHost: process.env.AGENT_APP_LINK_HOST ?? 'link.service.invalid',
  serviceAppHost: process.env.AGENT_SERVICE_APP_HOST ?? 'app.service.invalid',
  serviceApiHost: process.env.AGENT_SERVICE_API_HOST ?? 'api.service.invalid',
  androidPackage: process.env.AGENT_ANDROID_PACKAGE ?? 'invalid.service.agent',
};
export const defines = {
  __AGENT_FALLBACK_PORT_MASK__: JSON.stringify(buildSettings.fallbackPortMask),
  __AGENT_LOCAL_TLS_HOST__: JSON.stringify(buildSettings.localTlsHost),
  __AGENT_SERVICE_ORIGINS__: JSON.stringify(buildSettings.serviceOrigins),
  __AGENT_SDK_HOSTS__: JSON.stringify({
    appLink: buildSettings.appLinkHost,
    app: buildSettings.serviceAppHost,
    api: buildSettings.serviceApiHost,
    androidPackage: buildSettings.androidPackage,
  }),
};
