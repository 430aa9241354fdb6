/* global __AGENT_SDK_HOSTS__ */
// The service's hosts and the Android app, written in by the build.
export const HOSTS = __AGENT_SDK_HOSTS__;
