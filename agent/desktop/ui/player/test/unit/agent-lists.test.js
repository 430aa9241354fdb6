import { beforeEach, describe, expect, test, vi } from 'vitest';
import { AgentLists, buildFolderTree, toContentEntry, toDownloadEntry } from '../../src/bridge/agent-lists.js';
import { EventChannel, RETRY_FIRST_MS, socketUrl } from '../../src/bridge/event-channel.js';

const item = (id, status = 'Pending', extra = {}) => ({
  id, url: `https://m.example/${id}.mp4`, localUrl: null, path: null, metadata: { contentKey: `/c/${id}.mp4` },
  createdAt: 1000, status, progress: null, ...extra,
});
const content = (id, extra = {}) => ({
  id, key: `/c/${id}.mp4`, thumbnailUrl: null, url: `file:///c/${id}.mp4`, size: 10, duration: 5000000,
  lastPlayedTime: null, createdAt: 1, modifiedAt: 1, expiresOn: null, ...extra,
});

// A stand-in for the local server's routes, answering from `server`.
function makeLists(server, WebSocketImpl = null) {
  const requests = [];
  const fetchImpl = async (href, init) => {
    const path = new URL(href).pathname;
    requests.push({ path, body: init?.body });
    const answer = server[path];
    if (answer === undefined) return { ok: init?.method === 'POST', status: 200, json: async () => null };
    return { ok: true, status: 200, json: async () => (typeof answer === 'function' ? answer() : answer) };
  };
  const lists = new AgentLists({ invoke: async () => 'http://localhost:5000/', fetchImpl, WebSocketImpl });
  return { lists, requests };
}

describe('download list', () => {
  let server; let lists; let requests;
  beforeEach(() => {
    server = { '/download': [item(1), item(2, 'InProgress')] };
    ({ lists, requests } = makeLists(server));
  });

  test('an Added message for an item that the first load returned keeps one row', async () => {
    await lists.getDownloadItems();
    server['/download/2'] = item(2, 'InProgress');
    await lists.handleMessage({ type: 'download', name: 'Added', id: 2 });
    server['/download/3'] = item(3);
    await lists.handleMessage({ type: 'download', name: 'Added', id: 3 });
    expect((await lists.getDownloadItems()).map((e) => e.id)).toEqual([1, 2, 3]);
  });

  test('downloads added together keep the queue order whichever answer comes first', async () => {
    await lists.getDownloadItems();
    let answer4;
    server['/download/4'] = () => new Promise((done) => { answer4 = () => done(item(4)); });
    server['/download/5'] = item(5);
    server['/download/3'] = item(3);
    const fourth = lists.handleMessage({ type: 'download', name: 'Added', id: 4 });
    await lists.handleMessage({ type: 'download', name: 'Added', id: 5 });
    answer4();
    await fourth;
    await lists.handleMessage({ type: 'download', name: 'Added', id: 3 });
    expect(lists.downloads.map((e) => e.id)).toEqual([1, 2, 3, 4, 5]);
  });

  test('Added before the list was asked loads the whole list', async () => {
    await lists.handleMessage({ type: 'download', name: 'Added', id: 1 });
    expect(requests.map((r) => r.path)).toEqual(['/download']);
    expect(lists.downloads).toHaveLength(2);
  });

  test('progress, status changes, removal; unknown ids and Canceled change nothing', async () => {
    await lists.getDownloadItems();
    await lists.handleMessage({ type: 'download', name: 'Downloading', id: 2, downloaded: 512, filesize: 2048 });
    await lists.handleMessage({ type: 'download', name: 'Downloading', id: 9, downloaded: 1, filesize: 2 });
    await lists.handleMessage({ type: 'download', name: 'Canceled', id: 2, item: {} });
    expect(lists.downloads.map((e) => e.progress)).toEqual([null, [512, 2048]]);
    server['/download/1'] = item(1, 'Completed', { localUrl: 'file:///c/1.mp4' });
    await lists.handleMessage({ type: 'download', name: 'Completed', id: 1 });
    expect(lists.downloads[0]).toMatchObject({ status: 'Completed', contentInfo: { key: '/c/1.mp4', thumbnailUrl: null } });
    expect(lists.downloads[0].localUrl.href).toBe('file:///c/1.mp4');
    await lists.handleMessage({ type: 'download', name: 'Removed', id: 1 });
    expect(lists.downloads.map((e) => e.id)).toEqual([2]);
  });

  test('listeners get the message after the list changed; removing a handler drops every type', async () => {
    await lists.getDownloadItems();
    const seen = [];
    const handler = (message) => seen.push([message.name, lists.downloads[1].progress]);
    lists.addEventListener('download', handler);
    lists.addEventListener('content', handler);
    await lists.handleMessage({ type: 'download', name: 'Downloading', id: 2, downloaded: 1, filesize: 4 });
    await vi.waitFor(() => expect(seen).toEqual([['Downloading', [1, 4]]]));
    lists.removeEventListener(handler);
    await lists.handleMessage({ type: 'download', name: 'Downloading', id: 2, downloaded: 2, filesize: 4 });
    await lists.handleMessage({ type: 'content', name: 'Updated', id: 2 });
    await new Promise((r) => setTimeout(r, 0));
    expect(seen).toHaveLength(1);
  });

  test('actions post their ids as lists', async () => {
    await lists.pauseDownload(4);
    await lists.removeDownload([5, 6]);
    await lists.download(new URL('https://m.example/a.mp4'));
    expect(requests).toEqual([
      { path: '/download/pause', body: '{"ids":[4]}' },
      { path: '/download/remove', body: '{"ids":[5,6]}' },
      { path: '/download', body: '{"url":"https://m.example/a.mp4"}' },
    ]);
  });
});

test.each([
  ['the server\'s item configuration', { itemCfg: { metadata: { downloadPath: '/c/m/A 1.mp4', artworkUrl: 'https://i.example/a.png' } } },
    { key: '/c/m/A 1.mp4', thumbnailUrl: 'https://i.example/a.png' }],
  ['the older keys', { contentKey: '/old/b.mp4', contentThumbnailUrl: 'https://i.example/b.png', itemCfg: { metadata: { downloadPath: '/new/b.mp4' } } },
    { key: '/old/b.mp4', thumbnailUrl: 'https://i.example/b.png' }],
  ['no download path: the decoded URL path', { itemCfg: { seekable: true } }, { key: '/media/Lecture 2.mp4', thumbnailUrl: null }],
  ['no metadata', undefined, { key: '/media/Lecture 2.mp4', thumbnailUrl: null }],
])('a download names its content from %s', (_, metadata, contentInfo) => {
  expect(toDownloadEntry(item(1, 'Pending', { url: 'https://m.example/media/Lecture%202.mp4?x=1', metadata })).contentInfo).toEqual(contentInfo);
});

// The engine lets an https page (a site of the service) read no plain server.
test.each([
  ['an https page reads from the local TLS host', 'https:', 'https://local.agent.test:5226/', 'https://local.agent.test:5226'],
  ['an https page without a TLS host reads from localhost', 'https:', 'http://localhost:5225/', 'http://localhost:5225'],
  ['an http page reads from localhost', 'http:', 'https://local.agent.test:5226/', 'http://localhost:5225'],
])('%s', async (_, pageProtocol, hostUrl, server) => {
  const urls = { get_host_url: hostUrl, get_localhost_url: 'http://localhost:5225/' };
  const fetched = [];
  const fetchImpl = async (href) => {
    fetched.push(href);
    return { ok: true, status: 200, json: async () => [] };
  };
  const lists = new AgentLists({ invoke: async (name) => urls[name], fetchImpl, WebSocketImpl: null, pageProtocol });
  await lists.getDownloadItems();
  await lists.getContentItems();
  await lists.removeContent(1);
  expect(fetched).toEqual([`${server}/download`, `${server}/content`, `${server}/content/remove`]);
});

describe('content list', () => {
  test('microseconds become seconds, 0 reads as none; recent holds played items, newest first', async () => {
    const server = { '/content': [content(1, { lastPlayedTime: 0, duration: 0 }), content(2, { lastPlayedTime: 1500000, modifiedAt: 5 }),
      content(3, { lastPlayedTime: 2000000, modifiedAt: 9 })] };
    const { lists } = makeLists(server);
    const [first] = await lists.getContentItems();
    expect(first).toMatchObject({ duration: null, lastPlayedTime: null, expiresOn: null });
    expect(toContentEntry(content(4, { expiresOn: 7 })).expiresOn).toEqual(new Date(7));
    expect((await lists.getRecentPlaylist()).map((e) => [e.id, e.lastPlayedTime])).toEqual([[3, 2], [2, 1.5]]);
  });

  test('the folder tree is dropped on Added and Removed, not on Updated', async () => {
    const server = { '/content': [content(1)] };
    const { lists } = makeLists(server);
    const tree = await lists.getContentRootFolder();
    server['/content/1'] = content(1, { size: 99 });
    await lists.handleMessage({ type: 'content', name: 'Updated', id: 1 });
    expect(await lists.getContentRootFolder()).toBe(tree);
    expect(lists.contents[0].size).toBe(99);
    server['/content/2'] = content(2, { key: '/d/2.mp4' });
    await lists.handleMessage({ type: 'content', name: 'Added', id: 2 });
    await lists.handleMessage({ type: 'content', name: 'Added', id: 2 });
    expect(lists.contents.map((e) => e.id)).toEqual([1, 2]);
    expect((await lists.getContentRootFolder()).children.map((f) => f.key)).toEqual(['/c/', '/d/']);
    server['/content'] = [content(2, { key: '/d/2.mp4' })];
    await lists.handleMessage({ type: 'content', name: 'Removed', id: 1 });
    expect((await lists.getContentRootFolder()).children.map((f) => f.key)).toEqual(['/d/']);
  });

  test('items added at the same time all reach the folder tree, whatever order their fetches finish in', async () => {
    const server = { '/content': [content(1)] };
    const { lists } = makeLists(server);
    await lists.getContentItems();
    const gates = {};
    for (const [id, folder] of [[2, 'x'], [3, 'y'], [4, 'z']]) {
      const gate = {};
      gate.promise = new Promise((resolve) => { gate.resolve = resolve; });
      gates[id] = gate;
      server[`/content/${id}`] = () => gate.promise.then(() => content(id, { key: `/${folder}/${id}.mp4` }));
    }
    // As the sidebar does: every Added message rebuilds the tree once its listeners run.
    const trees = [];
    lists.addEventListener('content', async () => {
      trees.push((await lists.getContentRootFolder()).children.map((f) => f.key));
    });
    const handled = [2, 3, 4].map((id) => lists.handleMessage({ type: 'content', name: 'Added', id }));
    gates[3].resolve();
    await handled[1];
    await vi.waitFor(() => expect(trees).toHaveLength(1));
    gates[2].resolve();
    await handled[0];
    gates[4].resolve();
    await handled[2];
    await vi.waitFor(() => expect(trees).toHaveLength(3));
    expect(trees).toEqual([['/c/', '/y/'], ['/c/', '/y/', '/x/'], ['/c/', '/y/', '/x/', '/z/']]);
    expect((await lists.getContentRootFolder()).children.map((f) => f.key)).toEqual(['/c/', '/y/', '/x/', '/z/']);
  });

  test('folders of the keys: empty segments skipped, a file at the root adds none', () => {
    const tree = buildFolderTree([{ key: 'a/b/c.mp4' }, { key: 'a//b/d.mp4' }, { key: 'e.mp4' }, { key: '/a/x/y.mp4' }]);
    expect(tree).toEqual({ name: '', key: '/', children: [{ name: 'a', key: '/a/', children: [
      { name: 'b', key: '/a/b/', children: [] }, { name: 'x', key: '/a/x/', children: [] }] }] });
  });
});

// A WebSocket stand-in: the test opens or fails each attempt.
class FakeSocket {
  static made = [];

  constructor(url) {
    this.url = url;
    FakeSocket.made.push(this);
  }

  open() { this.onopen?.(); }

  fail() { this.onclose?.(); }
}

describe('event channel', () => {
  test('the WebSocket URL follows the host URL scheme', () => {
    expect(socketUrl('https://local.agent.test:5226/')).toBe('wss://local.agent.test:5226/ws/event');
    expect(socketUrl('http://localhost:5225/')).toBe('ws://localhost:5225/ws/event');
  });

  test('an unreachable TLS host falls back to localhost; a lost channel reconnects after a growing pause', async () => {
    FakeSocket.made = [];
    const timers = [];
    const messages = [];
    let opens = 0;
    const channel = new EventChannel({
      urls: async () => ['https://local.agent.test:5226/', 'http://localhost:5225/'],
      WebSocketImpl: FakeSocket,
      onMessage: (m) => messages.push(m),
      onOpen: () => { opens += 1; },
      setTimer: (fn, ms) => timers.push({ fn, ms }),
    });
    const started = channel.start();
    await vi.waitFor(() => expect(FakeSocket.made).toHaveLength(1));
    FakeSocket.made[0].fail();
    await vi.waitFor(() => expect(FakeSocket.made).toHaveLength(2));
    expect(FakeSocket.made.map((s) => s.url)).toEqual(['wss://local.agent.test:5226/ws/event', 'ws://localhost:5225/ws/event']);
    FakeSocket.made[1].open();
    await started;
    FakeSocket.made[1].onmessage({ data: '{"type":"content","name":"Added","id":1}' });
    FakeSocket.made[1].onmessage({ data: 'not json' });
    expect(messages).toEqual([{ type: 'content', name: 'Added', id: 1 }]);

    FakeSocket.made[1].fail();
    expect(timers.map((t) => t.ms)).toEqual([RETRY_FIRST_MS]);
    timers[0].fn();
    await vi.waitFor(() => expect(FakeSocket.made).toHaveLength(3));
    FakeSocket.made[2].fail();
    await vi.waitFor(() => expect(FakeSocket.made).toHaveLength(4));
    FakeSocket.made[3].fail();
    await vi.waitFor(() => expect(timers).toHaveLength(2));
    expect(timers[1].ms).toBe(RETRY_FIRST_MS * 2);
    timers[1].fn();
    await vi.waitFor(() => expect(FakeSocket.made).toHaveLength(5));
    FakeSocket.made[4].open();
    expect(opens).toBe(2);
  });
});

// A message the server sent before the channel opened never arrives: a list read before the
// opening, or answered across it, is read again.
describe('lists across the channel opening', () => {
  test.each([
    ['read before the channel opened', false],
    ['answered after the channel opened', true],
  ])('a content list %s holds what was added meanwhile', async (_, answerAfterOpening) => {
    FakeSocket.made = [];
    const server = { now: [content(1)] };
    let hold = answerAfterOpening;
    let release = () => {};
    // The server reads its list when the request comes; a held answer goes out later.
    server['/content'] = () => {
      const list = server.now;
      if (!hold) return list;
      hold = false;
      return new Promise((done) => { release = () => done(list); });
    };
    const { lists, requests } = makeLists(server, FakeSocket);
    const seen = [];
    lists.addEventListener('content', (message) => seen.push(message.name));
    const first = lists.getContentItems();
    await vi.waitFor(() => expect(requests.map((r) => r.path)).toContain('/content'));
    if (!answerAfterOpening) expect((await first).map((e) => e.id)).toEqual([1]);
    // Added while the channel is still connecting: its message is lost.
    server.now = [content(1), content(2)];
    await vi.waitFor(() => expect(FakeSocket.made).toHaveLength(1));
    FakeSocket.made[0].open();
    release();
    if (answerAfterOpening) expect((await first).map((e) => e.id)).toEqual([1, 2]);
    else await vi.waitFor(() => expect(seen).toEqual(['Reloaded']));
    expect((await lists.getContentItems()).map((e) => e.id)).toEqual([1, 2]);
  });
});
