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

// What the shell's updater window script puts on the updater page.
type AgentUpdateEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };
interface AgentUpdate {
  version: string;
  currentVersion: string;
  body: string;
  date: string;
  download(onEvent?: (event: AgentUpdateEvent) => void): Promise<void>;
  install(): Promise<unknown>;
  downloadAndInstall(onEvent?: (event: AgentUpdateEvent) => void): Promise<void>;
}
interface AgentUpdater {
  check(options?: { endpoints?: (string | null)[] }): Promise<AgentUpdate | null>;
}

interface Window {
  __AGENT_SHELL__?: AgentShell;
  __AGENT_UPDATER__?: AgentUpdater;
  __TessaroAgent__?: typeof import('agent-player/src/bridge/agent.js').Agent;
  __TessaroAgent__Initialized__?: boolean;
  TessaroNS?: any;
  vantelo?: any;
  VANTELO_CONFIG?: any;
  webkit?: { messageHandlers?: unknown };
  // Set by the main UI: where the shell sends a location of its own (a link handed over).
  requestNavigate?(target: PageLocation): void;
}

// A location as the main UI reads it (a Location, a URL or a plain object).
interface PageLocation {
  pathname?: string;
  search?: string;
  hash?: string;
}

// Installed by the player bridge (media-item.js, media-element.js).
interface URL {
  toMediaItem?(): import('agent-player/src/bridge/media-item.js').MediaItem & { url: URL };
}

// The main UI's style sheet, which the bundler takes in.
declare module '*.css';
interface HTMLMediaElement {
  getPlaybackFinishReason?(): import('./commands.js').FinishReason | null;
}

// A video element with the members the player bridge gives every media element
// (player/src/bridge/media-element.js), as the player page, which runs under the bridge, sees it.
interface BridgedVideo extends HTMLVideoElement {
  readonly isSeekable: boolean | undefined;
  open(item: import('agent-player/src/bridge/media-item.js').MediaItem | string | URL): Promise<void>;
  setRepeat(start: number, end: number): void;
  resetRepeat(): void;
  isRepeatOn(): boolean;
  repeatRange(): { start: number; end: number } | null;
  getBookmarks(): Promise<import('agent-player/src/bridge/bookmark-list.js').BookmarkList>;
}
