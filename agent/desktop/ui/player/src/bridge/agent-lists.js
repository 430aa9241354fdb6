import { invokeCommand } from './relay.js';
import { EventChannel } from './event-channel.js';

/**
 * The local server's records, as it sends them, and the page's records made of them.
 * @typedef {string | number} ItemId
 * @typedef {import('agent-ui-shared/commands.js').DownloadItem} DownloadItem
 * @typedef {DownloadItem['metadata'] & { contentKey?: string, contentThumbnailUrl?: string }} ItemMetadata
 * @typedef {import('agent-ui-shared/commands.js').ContentItem} ContentItem
 * @typedef {ReturnType<typeof toDownloadEntry>} DownloadEntry
 * @typedef {ReturnType<typeof toContentEntry>} ContentEntry
 * @typedef {{ name: string, key: string, children: Folder[] }} Folder
 * @typedef {import('agent-ui-shared/commands.js').DownloadEvent} DownloadEvent
 * @typedef {import('agent-ui-shared/commands.js').ContentEvent} ContentEvent
 * @typedef {DownloadEvent | ContentEvent} ChannelMessage  a message of the event channel
 * @typedef {{ type: 'download' | 'content', name: 'Reloaded' }} ListReloaded  the page's own: the list was read anew
 * @typedef {ChannelMessage | ListReloaded} ListMessage
 * @typedef {(message: ListMessage) => unknown} ListListener
 */

/** @param {URL} url */
function decodedPath(url) {
  try {
    return decodeURIComponent(url.pathname);
  } catch {
    return url.pathname;
  }
}

// The key and thumbnail a download's content will have. The server writes the item's
// configuration under "itemCfg"; older items carry "contentKey" and "contentThumbnailUrl".
// Without a download path the library keys the content by the URL's decoded path.
/**
 * @param {ItemMetadata} metadata
 * @param {URL} url
 */
function contentInfoOf(metadata, url) {
  const shown = metadata.itemCfg?.metadata ?? {};
  return {
    key: metadata.contentKey ?? shown.downloadPath ?? decodedPath(url),
    thumbnailUrl: metadata.contentThumbnailUrl ?? shown.artworkUrl ?? null,
  };
}

// The page records of the local server's download items and content items.
/** @param {DownloadItem} item */
export function toDownloadEntry(item) {
  const url = new URL(item.url);
  return {
    id: item.id,
    url,
    localUrl: item.localUrl ? new URL(item.localUrl) : null,
    contentInfo: contentInfoOf(item.metadata ?? {}, url),
    createdAt: new Date(item.createdAt),
    path: item.path,
    status: item.status,
    /** @type {[number, number] | null} */
    progress: item.progress ?? null,
  };
}

const seconds = (/** @type {number | null | undefined} */ micros) => (micros ? micros / 1e6 : null);

/** @param {ContentItem} item */
export function toContentEntry(item) {
  return {
    id: item.id,
    key: item.key,
    size: item.size,
    thumbnailUrl: item.thumbnailUrl ? new URL(item.thumbnailUrl) : null,
    url: new URL(item.url),
    duration: seconds(item.duration),
    lastPlayedTime: seconds(item.lastPlayedTime),
    createdAt: new Date(item.createdAt),
    modifiedAt: new Date(item.modifiedAt),
    expiresOn: item.expiresOn != null ? new Date(item.expiresOn) : null,
  };
}

// Folders of the content keys: every leading run of non-empty segments but the file name.
/** @param {{ key?: string }[]} entries */
export function buildFolderTree(entries) {
  /** @type {Folder} */
  const root = { name: '', key: '/', children: [] };
  for (const entry of entries) {
    const segments = String(entry.key ?? '').split('/').slice(0, -1).filter(Boolean);
    let node = root;
    for (const segment of segments) {
      const key = `${node.key}${segment}/`;
      let child = node.children.find((c) => c.name === segment);
      if (!child) {
        child = { name: segment, key, children: [] };
        node.children.push(child);
      }
      node = child;
    }
  }
  return root;
}

/** @param {ContentEntry[]} entries */
export function recentPlaylist(entries) {
  return entries.filter((e) => e.lastPlayedTime != null).sort((a, b) => b.modifiedAt.getTime() - a.modifiedAt.getTime());
}

// An entry that is already listed is replaced in place: an Added message can arrive for an
// item that the first load already returned.
/**
 * @template {{ id: ItemId }} T
 * @param {T[]} list
 * @param {T} entry
 */
function putEntry(list, entry) {
  const at = list.findIndex((e) => e.id === entry.id);
  if (at >= 0) list[at] = entry;
  else list.push(entry);
}

// A download that is not listed yet takes its place in the queue's order, which is the order
// of the ids: the answers for two Added messages may arrive the other way round.
/**
 * @param {DownloadEntry[]} list
 * @param {DownloadEntry} entry
 */
function putInQueueOrder(list, entry) {
  if (list.some((e) => e.id === entry.id)) return putEntry(list, entry);
  const later = list.findIndex((e) => Number(e.id) > Number(entry.id));
  if (later < 0) list.push(entry);
  else list.splice(later, 0, entry);
  return undefined;
}

const DOWNLOAD_REFRESH = new Set(['Pending', 'Started', 'Resumed', 'Paused', 'Completed', 'Failed']);
const idList = (/** @type {ItemId | ItemId[]} */ ids) => (Array.isArray(ids) ? ids : [ids]);

// The list half of the page's Agent: download and content lists kept current by the
// local server's event channel, and the actions on them.
export class AgentLists {
  /** @type {DownloadEntry[] | null} */
  downloads = null;
  /** @type {ContentEntry[] | null} */
  contents = null;
  /** @type {Folder | null} */
  folder = null;
  /** @type {{ type: string, handler: ListListener }[]} */
  listeners = [];
  /** @type {EventChannel | null} */
  #channel = null;
  // How many times the channel has opened: a list read across an opening may lack a message
  // sent before it.
  #opens = 0;

  // pageProtocol: the protocol of the page that reads the lists ("https:" for the service's sites).
  /**
   * @param {{ invoke?: import('agent-ui-shared/commands.js').Invoke, fetchImpl?: typeof fetch,
   *   WebSocketImpl?: typeof WebSocket, pageProtocol?: string }} [peers]
   */
  constructor({
    invoke = invokeCommand, fetchImpl = (input, init) => fetch(input, init), WebSocketImpl = globalThis.WebSocket,
    pageProtocol = globalThis.location?.protocol,
  } = {}) {
    this.invoke = invoke;
    this.fetch = fetchImpl;
    this.WebSocketImpl = WebSocketImpl;
    this.pageProtocol = pageProtocol;
  }

  // The channel opens with the first use of a list or a listener, so pages that never ask
  // (the player frame) hold no socket.
  #connect() {
    if (this.#channel || !this.WebSocketImpl) return;
    this.#channel = new EventChannel({
      urls: async () => [await this.invoke('get_host_url'), await this.invoke('get_localhost_url')],
      WebSocketImpl: this.WebSocketImpl,
      onMessage: (/** @type {ChannelMessage} */ message) => this.handleMessage(message),
      onOpen: () => this.#onChannelOpen(),
    });
    this.#channel.start();
  }

  // The server the lists are read from, asked anew for each request: the plain localhost
  // server, but for an https page, which the engine lets read no plain server (mixed content):
  // it reads from the local TLS host whenever the agent serves one.
  async #serverUrl() {
    if (this.pageProtocol === 'https:') {
      const host = await this.invoke('get_host_url');
      if (host && new URL(host).protocol === 'https:') return host;
    }
    return this.invoke('get_localhost_url');
  }

  // A GET answers the parsed body; a POST (with a body) answers nothing.
  /**
   * @param {string} path
   * @param {object} [body]
   * @returns {Promise<any>}
   */
  async #request(path, body) {
    const base = await this.#serverUrl();
    const init = body === undefined ? {} : {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    };
    const response = await this.fetch(new URL(path, base).href, init);
    if (!response.ok) throw new Error(`${path}: ${response.status}`);
    return body === undefined ? response.json() : undefined;
  }

  // A list as the server holds it once the channel's last opening is behind its request: a
  // list whose answer came across an opening is read again.
  /**
   * @template T
   * @param {string} path
   * @param {(item: any) => T} toEntry
   * @returns {Promise<T[]>}
   */
  async #readList(path, toEntry) {
    for (;;) {
      const opens = this.#opens;
      const list = (await this.#request(path)).map(toEntry);
      if (opens === this.#opens) return list;
    }
  }

  async #loadDownloads() {
    const downloads = await this.#readList('/download', toDownloadEntry);
    this.downloads = downloads;
    return downloads;
  }

  async #loadContents() {
    const contents = await this.#readList('/content', toContentEntry);
    this.contents = contents;
    this.folder = null;
    return contents;
  }

  // Messages sent before the channel opened were missed (on its first opening too: a list may
  // have been read before it): lists already held are read again, and their listeners told.
  #onChannelOpen() {
    this.#opens += 1;
    /** @type {['download' | 'content', Promise<unknown> | null][]} */
    const reloads = [['download', this.downloads && this.#loadDownloads()], ['content', this.contents && this.#loadContents()]];
    for (const [type, reload] of reloads) {
      if (reload) reload.then(() => this.#tell({ type, name: 'Reloaded' }), () => {});
    }
  }

  /** @param {string | URL} url */
  download(url) { return this.#request('/download', { url: String(url) }); }

  /** @param {ItemId | ItemId[]} ids */
  pauseDownload(ids) { return this.#request('/download/pause', { ids: idList(ids) }); }

  /** @param {ItemId | ItemId[]} ids */
  resumeDownload(ids) { return this.#request('/download/resume', { ids: idList(ids) }); }

  /** @param {ItemId | ItemId[]} ids */
  removeDownload(ids) { return this.#request('/download/remove', { ids: idList(ids) }); }

  /** @param {ItemId | ItemId[]} ids */
  removeContent(ids) { return this.#request('/content/remove', { ids: idList(ids) }); }

  async getDownloadItems() {
    this.#connect();
    return this.downloads ?? this.#loadDownloads();
  }

  async getContentItems() {
    this.#connect();
    return this.contents ?? this.#loadContents();
  }

  async getContentRootFolder() {
    this.folder ??= buildFolderTree(await this.getContentItems());
    return this.folder;
  }

  async getRecentPlaylist() {
    return recentPlaylist(await this.getContentItems());
  }

  /**
   * @param {string} type
   * @param {ListListener} handler
   */
  addEventListener(type, handler) {
    this.#connect();
    this.listeners.push({ type, handler });
  }

  /** @param {ListListener} handler */
  removeEventListener(handler) {
    this.listeners = this.listeners.filter((l) => l.handler !== handler);
  }

  /** @param {ChannelMessage} message */
  async handleMessage(message) {
    try {
      if (message.type === 'download') await this.#onDownload(message);
      else if (message.type === 'content') await this.#onContent(message);
    } catch (error) {
      console.warn('agent lists: update failed', error);
    }
    this.#tell(message);
  }

  /** @param {ListMessage} message */
  #tell(message) {
    for (const { type, handler } of [...this.listeners]) {
      if (type === message.type) Promise.resolve().then(() => handler(message)).catch((e) => console.error(e));
    }
  }

  /** @param {DownloadEvent} message */
  async #onDownload(message) {
    const { name, id } = message;
    if (name === 'Added') {
      if (!this.downloads) return this.#loadDownloads();
      const item = await this.#request(`/download/${id}`);
      if (item) putInQueueOrder(this.downloads, toDownloadEntry(item));
    } else if (name === 'Removed') {
      const list = this.downloads ?? await this.#loadDownloads();
      this.downloads = list.filter((e) => e.id !== id);
    } else if (DOWNLOAD_REFRESH.has(name)) {
      const list = this.downloads ?? await this.#loadDownloads();
      const item = await this.#request(`/download/${id}`);
      const at = list.findIndex((e) => e.id === id);
      if (item && at >= 0) list[at] = toDownloadEntry(item);
    } else if (message.name === 'Downloading') {
      const entry = this.downloads?.find((e) => e.id === id);
      if (entry) entry.progress = [message.downloaded, message.filesize];
    }
    return undefined;
  }

  // The folder tree is dropped once the list has changed: a tree built while the item was
  // still being fetched (for another message's listeners) would otherwise be kept without it.
  /** @param {ContentEvent} message */
  async #onContent({ name, id }) {
    if (name === 'Added') {
      if (!this.contents) return this.#loadContents();
      const item = await this.#request(`/content/${id}`);
      if (item) putEntry(this.contents, toContentEntry(item));
      this.folder = null;
    } else if (name === 'Removed') {
      const list = await this.#loadContents();
      this.contents = list.filter((e) => e.id !== id);
      this.folder = null;
    } else if (name === 'Updated' && this.contents) {
      const item = await this.#request(`/content/${id}`);
      const at = this.contents.findIndex((e) => e.id === id);
      if (item && at >= 0) this.contents[at] = toContentEntry(item);
    }
    return undefined;
  }
}
