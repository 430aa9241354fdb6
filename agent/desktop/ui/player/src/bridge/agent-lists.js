import { invokeCommand } from './relay.js';
import { EventChannel } from './event-channel.js';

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
function contentInfoOf(metadata, url) {
  const shown = metadata.itemCfg?.metadata ?? {};
  return {
    key: metadata.contentKey ?? shown.downloadPath ?? decodedPath(url),
    thumbnailUrl: metadata.contentThumbnailUrl ?? shown.artworkUrl ?? null,
  };
}

// The page records of the local server's download items and content items.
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
    progress: item.progress ?? null,
  };
}

const seconds = (micros) => (micros ? micros / 1e6 : null);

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
export function buildFolderTree(entries) {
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

export function recentPlaylist(entries) {
  return entries.filter((e) => e.lastPlayedTime != null).sort((a, b) => b.modifiedAt - a.modifiedAt);
}

// An entry that is already listed is replaced in place: an Added message can arrive for an
// item that the first load already returned.
function putEntry(list, entry) {
  const at = list.findIndex((e) => e.id === entry.id);
  if (at >= 0) list[at] = entry;
  else list.push(entry);
}

const DOWNLOAD_REFRESH = new Set(['Pending', 'Started', 'Resumed', 'Paused', 'Completed', 'Failed']);
const idList = (ids) => (Array.isArray(ids) ? ids : [ids]);

// The list half of the page's Agent: download and content lists kept current by the
// local server's event channel, and the actions on them.
export class AgentLists {
  downloads = null;
  contents = null;
  folder = null;
  listeners = [];
  #channel = null;

  /**
   * @param {{ invoke?: import('agent-ui-shared/commands.js').Invoke, fetchImpl?: typeof fetch,
   *   WebSocketImpl?: typeof WebSocket }} [peers]
   */
  constructor({ invoke = invokeCommand, fetchImpl = (input, init) => fetch(input, init), WebSocketImpl = globalThis.WebSocket } = {}) {
    this.invoke = invoke;
    this.fetch = fetchImpl;
    this.WebSocketImpl = WebSocketImpl;
  }

  // The channel opens with the first use of a list or a listener, so pages that never ask
  // (the player frame) hold no socket.
  #connect() {
    if (this.#channel || !this.WebSocketImpl) return;
    this.#channel = new EventChannel({
      urls: async () => [await this.invoke('get_host_url'), await this.invoke('get_localhost_url')],
      WebSocketImpl: this.WebSocketImpl,
      onMessage: (message) => this.handleMessage(message),
      onReconnect: () => this.#reloadCaches(),
    });
    this.#channel.start();
  }

  async #request(path, body) {
    const base = await this.invoke('get_localhost_url');
    const init = body === undefined ? {} : {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
    };
    const response = await this.fetch(new URL(path, base).href, init);
    if (!response.ok) throw new Error(`${path}: ${response.status}`);
    return body === undefined ? response.json() : undefined;
  }

  async #loadDownloads() {
    this.downloads = (await this.#request('/download')).map(toDownloadEntry);
    return this.downloads;
  }

  async #loadContents() {
    this.contents = (await this.#request('/content')).map(toContentEntry);
    this.folder = null;
    return this.contents;
  }

  // Messages may have been missed while the channel was down: lists already held are read again.
  async #reloadCaches() {
    await Promise.allSettled([this.downloads && this.#loadDownloads(), this.contents && this.#loadContents()]);
  }

  download(url) { return this.#request('/download', { url: String(url) }); }

  pauseDownload(ids) { return this.#request('/download/pause', { ids: idList(ids) }); }

  resumeDownload(ids) { return this.#request('/download/resume', { ids: idList(ids) }); }

  removeDownload(ids) { return this.#request('/download/remove', { ids: idList(ids) }); }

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

  addEventListener(type, handler) {
    this.#connect();
    this.listeners.push({ type, handler });
  }

  removeEventListener(handler) {
    this.listeners = this.listeners.filter((l) => l.handler !== handler);
  }

  async handleMessage(message) {
    try {
      if (message.type === 'download') await this.#onDownload(message);
      else if (message.type === 'content') await this.#onContent(message);
    } catch (error) {
      console.warn('agent lists: update failed', error);
    }
    for (const { type, handler } of [...this.listeners]) {
      if (type === message.type) Promise.resolve().then(() => handler(message)).catch((e) => console.error(e));
    }
  }

  async #onDownload({ name, id, downloaded, filesize }) {
    if (name === 'Added') {
      if (!this.downloads) return this.#loadDownloads();
      const item = await this.#request(`/download/${id}`);
      if (item) putEntry(this.downloads, toDownloadEntry(item));
    } else if (name === 'Removed') {
      const list = this.downloads ?? await this.#loadDownloads();
      this.downloads = list.filter((e) => e.id !== id);
    } else if (DOWNLOAD_REFRESH.has(name)) {
      const list = this.downloads ?? await this.#loadDownloads();
      const item = await this.#request(`/download/${id}`);
      const at = list.findIndex((e) => e.id === id);
      if (item && at >= 0) list[at] = toDownloadEntry(item);
    } else if (name === 'Downloading') {
      const entry = this.downloads?.find((e) => e.id === id);
      if (entry) entry.progress = [downloaded, filesize];
    }
    return undefined;
  }

  // The folder tree is dropped once the list has changed: a tree built while the item was
  // still being fetched (for another message's listeners) would otherwise be kept without it.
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
