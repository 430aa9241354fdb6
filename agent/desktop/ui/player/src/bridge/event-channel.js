import { tokenProtocols } from './agent-token.js';

// The local server's event channel (/ws/event) with the reconnection the lists need: each
// attempt tries the host URL first and then the plain localhost URL (the TLS host may not be
// reachable), and a lost or refused channel is tried again after a growing pause. It offers the
// page's token as its subprotocol: the handshake carries the web view's plain user agent.
export const RETRY_FIRST_MS = 500;
export const RETRY_MAX_MS = 30000;

/** @param {string | URL} hostUrl */
export function socketUrl(hostUrl) {
  const url = new URL('/ws/event', hostUrl);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return url.href;
}

export class EventChannel {
  #delay = RETRY_FIRST_MS;

  // urls(): the candidate base URLs of one attempt, in order; empty or failing entries are skipped.
  /**
   * @param {{ urls(): Promise<(string | null | undefined)[]>, WebSocketImpl: typeof WebSocket,
   *   onMessage(message: any): void, onOpen?(): void, setTimer?(fn: () => void, ms: number): unknown,
   *   protocols?: string[] }} options
   */
  constructor({
    urls, WebSocketImpl, onMessage, onOpen = () => {}, setTimer = (fn, ms) => setTimeout(fn, ms),
    protocols = tokenProtocols(),
  }) {
    this.protocols = protocols;
    this.urls = urls;
    this.WebSocketImpl = WebSocketImpl;
    this.onMessage = onMessage;
    // Called each time a socket opens, the first included: what the server sent before it
    // was missed.
    this.onOpen = onOpen;
    this.setTimer = setTimer;
  }

  async start() {
    /** @type {string[]} */
    let candidates = [];
    try {
      candidates = [...new Set((await this.urls()).filter(Boolean).map((url) => socketUrl(/** @type {string} */ (url))))];
    } catch (error) {
      console.warn('event channel: no server address', error);
    }
    for (const url of candidates) {
      if (await this.#open(url)) return;
    }
    this.#retry();
  }

  #retry() {
    const delay = this.#delay;
    this.#delay = Math.min(this.#delay * 2, RETRY_MAX_MS);
    this.setTimer(() => this.start(), delay);
  }

  // Resolves true once the socket opened (it then lives until it closes), false when it failed.
  /**
   * @param {string} url
   * @returns {Promise<boolean>}
   */
  #open(url) {
    return new Promise((resolve) => {
      let socket;
      try {
        socket = new this.WebSocketImpl(url, this.protocols);
      } catch {
        resolve(false);
        return;
      }
      let open = false;
      socket.onopen = () => {
        open = true;
        this.#delay = RETRY_FIRST_MS;
        this.onOpen();
        resolve(true);
      };
      socket.onmessage = (event) => {
        if (typeof event.data !== 'string') return;
        let message;
        try {
          message = JSON.parse(event.data);
        } catch {
          return;
        }
        this.onMessage(message);
      };
      socket.onclose = () => {
        if (open) this.#retry();
        else resolve(false);
      };
    });
  }
}
