// For the type check of the pages' scripts: the values the build writes in (see
// build-settings.config.js) and what the shell and the player bridge put on the page.

declare const __AGENT_FALLBACK_PORT_MASK__: number;
declare const __AGENT_LOCAL_TLS_HOST__: string;
declare const __AGENT_SERVICE_ORIGINS__: string[];
declare const __AGENT_SDK_HOSTS__: { appLink: string; app: string; api: string; androidPackage: string };

// The shell's command interface (see player/src/bridge/shell.js); the pages call it through
// the typed `Invoke` of shared/commands.js.
interface AgentShell {
  invoke?(name: string, args?: object, options?: object): Promise<any>;
  currentWindow?: { label?: string; onCloseRequested?(handler: (event: Event) => void): void; setFocus?(): void };
  trustedOrigins?: unknown;
}

interface Window {
  __AGENT_SHELL__?: AgentShell;
  __TessaroAgent__?: any;
  __TessaroAgent__Initialized__?: boolean;
  TessaroNS?: any;
  vantelo?: any;
  VANTELO_CONFIG?: any;
  webkit?: { messageHandlers?: unknown };
}

// Installed by the player bridge (media-item.js, media-element.js).
interface URL {
  toMediaItem?(): any;
}
interface HTMLMediaElement {
  getPlaybackFinishReason?(): import('./commands.js').FinishReason | null;
}
