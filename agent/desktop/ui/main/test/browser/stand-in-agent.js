// TEST STAND-IN for the agent's local server: the download, content and event-channel routes
// with the bodies and WebSocket text frames the agent sends, the stream route for one clip and
// the asset fallback over build/ui/www. Downloads really fetch their URL (from the test's media
// server) and report progress as the agent's download manager does. Not product code.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { BUILD, sendRange } from 'agent-ui-shared/test/browser/harness.js';

const WWW = join(BUILD, 'www');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml' };
const WS_GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

// One text frame, unmasked as a server sends it.
function textFrame(text) {
  const payload = Buffer.from(text);
  const n = payload.length;
  const head = n < 126 ? Buffer.from([0x81, n])
    : n < 65536 ? Buffer.from([0x81, 126, n >> 8, n & 0xff])
      : Buffer.concat([Buffer.from([0x81, 127]), Buffer.from(new BigUint64Array([BigInt(n)]).buffer).reverse()]);
  return Buffer.concat([head, payload]);
}

function readItemCfg(url) {
  try {
    const value = new URL(url).searchParams.get('_kxvo_item_cfg_');
    return value ? JSON.parse(Buffer.from(value, 'base64url').toString('utf8')) : undefined;
  } catch {
    return undefined;
  }
}

// A URL with an item configuration in its query, as the agent writes one.
function withItemCfg(url, itemCfg) {
  const out = new URL(url);
  if (itemCfg) out.searchParams.set('_kxvo_item_cfg_', Buffer.from(JSON.stringify(itemCfg)).toString('base64url'));
  return out.href;
}

const nowMs = () => Date.now();

export async function startStandInAgent({ clip, progressEveryMs = 50 }) {
  const downloads = [];
  const contents = [];
  const sockets = new Set();
  const requests = [];
  let nextId = 1;
  let nextContentId = 1;

  const send = (event) => {
    const frame = textFrame(JSON.stringify(event));
    for (const socket of sockets) socket.write(frame);
  };
  const downloadEvent = (name, id, extra = {}) => send({ type: 'download', name, id, ...extra });
  const contentEvent = (name, id) => send({ type: 'content', name, id });

  // The item's JSON form, keys in the agent's order.
  const itemJson = (d) => ({ id: d.id, url: d.url, localUrl: d.localUrl, path: d.path, metadata: d.metadata,
    createdAt: d.createdAt, status: d.status, progress: d.progress });
  const contentJson = (c) => ({ id: c.id, key: c.key, thumbnailUrl: c.thumbnailUrl, url: c.url, size: c.size,
    duration: c.duration, lastPlayedTime: c.lastPlayedTime, createdAt: c.createdAt, modifiedAt: c.modifiedAt,
    ...(c.expiresOn != null ? { expiresOn: c.expiresOn } : {}) });
  // Tests hold answers back: `holds.content(id)` may give a promise that GET /content/{id}
  // waits for, `holds.pause` one that POST /download/pause waits for before it acts (it fails
  // with 500 when that promise gives "fail"), `holds.lists` one that GET /download and GET
  // /content wait for.
  const holds = { content: () => null, pause: null, lists: null };

  function addContent(fields) {
    const record = { id: nextContentId++, thumbnailUrl: null, size: null, duration: null, lastPlayedTime: null,
      createdAt: nowMs(), modifiedAt: nowMs(), ...fields };
    contents.push(record);
    return record;
  }

  // What a worker does with one item: fetch it, report at most every progressEveryMs, complete.
  async function run(item) {
    item.status = 'InProgress';
    downloadEvent('Started', item.id);
    try {
      const response = await fetch(item.url);
      if (!response.ok) throw new Error(`status ${response.status}`);
      const total = Number(response.headers.get('content-length') ?? 0);
      let done = 0;
      let last = 0;
      for await (const chunk of response.body) {
        if (item.status !== 'InProgress') return;
        done += chunk.length;
        item.progress = [done, total];
        if (Date.now() - last >= progressEveryMs) {
          last = Date.now();
          downloadEvent('Downloading', item.id, { downloaded: done, filesize: total });
        }
      }
      item.status = 'Completed';
      // As the agent files it: the copy is named by the URL's path as it stands (percent-encoded),
      // the download's local URL carries the item's configuration, and the library's record one
      // titled with the key's name.
      const copy = `${item.id}${new URL(item.url).pathname.replaceAll('/', '_')}`;
      item.path = `/content/${copy}`;
      item.localUrl = withItemCfg(`file:///content/${encodeURIComponent(copy)}`, item.metadata.itemCfg);
      downloadEvent('Completed', item.id);
      const title = item.contentKey.slice(item.contentKey.lastIndexOf('/') + 1);
      const itemCfg = item.metadata.itemCfg ?? {};
      const record = addContent({ key: item.contentKey, size: done, duration: 8000000,
        url: withItemCfg(`file:///content/${encodeURIComponent(copy)}`, { ...itemCfg, metadata: { ...itemCfg.metadata, title } }) });
      contentEvent('Added', record.id);
    } catch (error) {
      item.status = 'Failed';
      downloadEvent('Failed', item.id, { error: String(error) });
    }
  }

  function addDownload(url, { start = true } = {}) {
    const itemCfg = readItemCfg(url);
    // The agent writes only the item configuration; the library keys the content by its download
    // path, else by the URL's decoded path.
    const metadata = itemCfg ? { itemCfg } : {};
    const contentKey = itemCfg?.metadata?.downloadPath ?? decodeURIComponent(new URL(url).pathname);
    const item = { id: nextId++, url, localUrl: null, path: null, metadata, contentKey, createdAt: nowMs(), status: 'Pending', progress: null };
    downloads.push(item);
    downloadEvent('Added', item.id);
    downloadEvent('Pending', item.id);
    if (start) run(item);
    return item;
  }

  const json = (res, status, body) => res.writeHead(status, { 'content-type': 'application/json' }).end(JSON.stringify(body));
  const readBody = (req) => new Promise((done) => {
    let text = '';
    req.on('data', (c) => { text += c; });
    req.on('end', () => {
      try { done(JSON.parse(text)); } catch { done(null); }
    });
  });

  const routes = {
    'GET /download': async (req, res) => {
      await holds.lists;
      json(res, 200, downloads.map(itemJson));
    },
    'POST /download': async (req, res) => {
      const body = await readBody(req);
      if (!body?.url) return res.writeHead(422).end();
      addDownload(body.url);
      return res.writeHead(201).end();
    },
    'POST /download/pause': async (req, res) => {
      const { ids } = await readBody(req);
      if (await holds.pause === 'fail') return res.writeHead(500).end();
      for (const id of ids) {
        const item = downloads.find((d) => d.id === id);
        if (item && (item.status === 'Pending' || item.status === 'InProgress')) {
          item.status = 'Paused';
          downloadEvent('Paused', id);
        }
      }
      return res.writeHead(200).end();
    },
    'POST /download/resume': async (req, res) => {
      for (const id of (await readBody(req)).ids) {
        const item = downloads.find((d) => d.id === id);
        if (item && (item.status === 'Paused' || item.status === 'Failed')) {
          item.status = 'Pending';
          downloadEvent('Resumed', id);
          run(item);
        }
      }
      res.writeHead(200).end();
    },
    'POST /download/remove': async (req, res) => {
      for (const id of (await readBody(req)).ids) {
        const at = downloads.findIndex((d) => d.id === id);
        if (at < 0) return res.writeHead(500).end();
        const [item] = downloads.splice(at, 1);
        if (item.status === 'InProgress' || item.status === 'Paused') downloadEvent('Canceled', id, { item: itemJson(item) });
        item.status = 'Removed';
        downloadEvent('Removed', id);
      }
      return res.writeHead(200).end();
    },
    'GET /content': async (req, res) => {
      await holds.lists;
      json(res, 200, contents.map(contentJson));
    },
    'POST /content/remove': async (req, res) => {
      for (const id of (await readBody(req)).ids) {
        const at = contents.findIndex((c) => c.id === id);
        if (at < 0) return res.writeHead(500).end();
        contents.splice(at, 1);
        contentEvent('Removed', id);
      }
      return res.writeHead(200).end();
    },
  };

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://localhost');
    requests.push({ method: req.method, path: url.pathname, userAgent: req.headers['user-agent'] });
    const route = routes[`${req.method} ${url.pathname}`];
    if (route) return route(req, res);
    const one = /^\/(download|content)\/(\d+)$/.exec(url.pathname);
    if (req.method === 'GET' && one) {
      const list = one[1] === 'download' ? downloads : contents;
      if (one[1] === 'content') await holds.content(Number(one[2]));
      const found = list.find((x) => x.id === Number(one[2]));
      return json(res, 200, found ? (one[1] === 'download' ? itemJson(found) : contentJson(found)) : null);
    }
    if (url.pathname.startsWith('/stream/')) return sendRange(req, res, clip);
    // The asset fallback: a path without an asset of its own answers the main page.
    let file = normalize(join(WWW, url.pathname));
    if (!file.startsWith(WWW)) return res.writeHead(404).end();
    let body;
    try {
      body = readFileSync(file);
    } catch {
      file = join(WWW, 'index.html');
      body = readFileSync(file);
    }
    return res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-cache, no-store' }).end(body);
  });

  server.on('upgrade', (req, socket) => {
    requests.push({ method: 'UPGRADE', path: req.url, userAgent: req.headers['user-agent'] });
    if (req.url !== '/ws/event') return socket.destroy();
    const accept = createHash('sha1').update(`${req.headers['sec-websocket-key']}${WS_GUID}`).digest('base64');
    // The page offers its token as the subprotocol; the agent names it in its answer.
    const offered = (req.headers['sec-websocket-protocol'] ?? '').split(',').map((p) => p.trim())
      .find((p) => p.startsWith('tessaro.'));
    const named = offered ? `Sec-WebSocket-Protocol: ${offered}\r\n` : '';
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nConnection: upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: ${accept}\r\n${named}\r\n`);
    sockets.add(socket);
    socket.on('data', () => {});
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => sockets.delete(socket));
  });

  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  return {
    origin: `http://localhost:${port}`,
    port,
    requests,
    downloads,
    contents,
    addContent,
    addDownload,
    // Starts a download added with `start: false`, as the queue's worker would take it.
    startDownload: run,
    holds,
    send,
    socketCount: () => sockets.size,
    // Drops every event channel, as a restart of the server would.
    dropSockets: () => { for (const s of sockets) s.destroy(); sockets.clear(); },
    close: () => {
      for (const s of sockets) s.destroy();
      server.closeAllConnections();
      server.close();
    },
  };
}

// A media source for downloads that sends its body slowly, so a download is seen in progress.
// A path with "hold" in it stops after `holdAt` bytes until `release()`. Against the built agent
// the e2e suite serves the media from another host, as every build may fetch from it: the source
// listens on AGENT_UI_MEDIA_PORT of 127.0.0.1, to which AGENT_UI_MEDIA_ORIGIN relays (one source
// at a time); otherwise on any free port, reached at 127.0.0.1.
export async function startMediaServer({ bytes = 2048, chunk = 512, pauseMs = 200, holdAt = 512 } = {}) {
  const port = Number(process.env.AGENT_UI_MEDIA_PORT ?? 0);
  const origin = process.env.AGENT_UI_MEDIA_ORIGIN;
  let release;
  const released = new Promise((done) => { release = done; });
  const server = createServer(async (req, res) => {
    res.writeHead(200, { 'content-type': 'video/mp4', 'content-length': bytes });
    for (let sent = 0; sent < bytes; sent += chunk) {
      res.write(Buffer.alloc(Math.min(chunk, bytes - sent), 1));
      if (sent + chunk >= bytes) break;
      const hold = req.url.includes('hold') && sent + chunk === holdAt;
      await (hold ? released : new Promise((r) => setTimeout(r, pauseMs)));
    }
    res.end();
  });
  await new Promise((done) => server.listen(port, '127.0.0.1', done));
  return {
    origin: origin ?? `http://127.0.0.1:${server.address().port}`,
    release,
    close: () => { server.closeAllConnections(); server.close(); },
  };
}
