// For the type check of the pages' scripts: the values the build writes in (see
// build-settings.config.js) and what the shell and the player bridge put on the page.

declare const __AGENT_FALLBACK_PORT_MASK__: number;
declare const __AGENT_LOCAL_TLS_HOST__: string;
declare const __AGENT_SERVICE_ORIGINS__: string[];
declare const __AGENT_SDK_HOSTS__: { appLink: string; app: string; api: string; androidPackage: string };

// What the shell writes into its own scripts (player/src/shell) before it runs them.
declare const __AGENT_SHELL_LABEL__: string;
declare const __AGENT_TRUSTED_ORIGINS__: string[];
declare const __AGENT_CHANNEL__: string;
declare const __AGENT_MAX_CALL__: number;
declare const __AGENT_OVERLONG__: string;
declare const __AGENT_UPDATE_EVENT__: AgentUpdateEvent;

// The shell's page API (player/src/shell/page-api.js); the pages call commands through the typed
// `Invoke` of shared/commands.js.
interface AgentShellWindow {
  label: string;
  show(): Promise<null>;
  close(): Promise<null>;
  setFocus(): Promise<null>;
  // The listener is called with no event: the shell closes the window only when the page asks.
  onCloseRequested(listener: (event?: Event) => void): () => boolean;
}
interface AgentShell {
  invoke(name: string, args?: object, options?: object): Promise<any>;
  trustedOrigins: readonly string[];
  currentWindow: AgentShellWindow;
  window: { getCurrent(): AgentShellWindow };
  dialog: { message(message: string, title?: string): Promise<null>; confirm(message: string, title?: string): Promise<boolean> };
  notification: {
    isPermissionGranted(): Promise<boolean>;
    sendNotification(options: string | import('./commands.js').Notification): Promise<null>;
    active(): Promise<import('./commands.js').Notification[]>;
    removeActive(ids: number[]): Promise<null>;
  };
  process: { restart(): Promise<null> };
}

// The download events the shell hands to the updater page, as the agent declares them.
type AgentUpdateEvent = import('./commands.js').UpdateEvent;
// The offered update as the agent's command table declares it, and its steps.
type AgentUpdate = import('./commands.js').Update & {
  download(onEvent?: (event: AgentUpdateEvent) => void): Promise<void>;
  install(): Promise<unknown>;
};
interface AgentUpdater {
  check(options?: { endpoints?: (string | null)[] }): Promise<AgentUpdate | null>;
}

interface Window {
  __AGENT_SHELL__?: AgentShell;
  __AGENT_UPDATER__?: AgentUpdater;
  // Where the shell hands the updater page each download event (player/src/shell/updater-api.js).
  __AGENT_UPDATER_EVENT__?(event: AgentUpdateEvent): void;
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
