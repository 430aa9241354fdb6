// Values the build writes in (see shared/build-settings.config.js); the agent masks the plain
// HTTP port into a stream URL's `fallback` key with the same mask.
/* global __AGENT_FALLBACK_PORT_MASK__, __AGENT_LOCAL_TLS_HOST__, __AGENT_SERVICE_ORIGINS__ */
export const FALLBACK_PORT_MASK = __AGENT_FALLBACK_PORT_MASK__;
export const LOCAL_TLS_HOST = __AGENT_LOCAL_TLS_HOST__;
export const SERVICE_ORIGINS = __AGENT_SERVICE_ORIGINS__;
