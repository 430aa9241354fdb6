import { expect, test } from 'vitest';
import { paneWidths } from '../../src/logic/layout.js';
import { isWebPageUrl, MAX_LINK_URLS, mediaTitle, navigationAction, playerSource, stateOfSearch, urlsOfSearch } from '../../src/logic/navigation.js';

test.each([
  ['download on the library appends', { pathname: '/command/download', search: '?url=a&url=b' }, '/', { kind: 'append', search: '?url=a&url=b' }],
  ['download on its own route appends', { pathname: '/command/download', search: '?url=a' }, '/command/download', { kind: 'append', search: '?url=a' }],
  ['download elsewhere navigates', { pathname: '/command/download', search: '?url=a' }, '/index.html', { kind: 'navigate', to: '/command/download?url=a', replace: false }],
  ['streaming over the video page replaces it', { pathname: '/command/streaming', search: '?url=a' }, '/video', { kind: 'navigate', to: '/command/streaming?url=a', replace: true }],
  ['open from the library pushes', { pathname: '/command/open', search: '?url=a' }, '/', { kind: 'navigate', to: '/command/open?url=a', replace: false }],
  ['other commands are unknown', { pathname: '/command/play' }, '/', { kind: 'unknown', command: 'play' }],
  ['no pathname is an empty command', {}, '/', { kind: 'unknown', command: '' }],
])('%s', (_, location, current, action) => expect(navigationAction(location, current)).toEqual(action));

test('query values: every url in order, the state keeps the last of a key', () => {
  expect(urlsOfSearch('?url=https%3A%2F%2Fa%2F1&width=3&url=https%3A%2F%2Fa%2F2')).toEqual(['https://a/1', 'https://a/2']);
  expect(stateOfSearch('?url=a&url=b&width=1')).toEqual({ url: 'b', width: '1' });
});

test('an address queues no more media than a link may name', () => {
  const search = (n) => `?${new URLSearchParams(Array.from({ length: n }, (_, i) => ['url', `https://m.test/${i}`]))}`;
  expect(MAX_LINK_URLS).toBe(100);
  expect(urlsOfSearch(search(100))).toHaveLength(100);
  const cut = urlsOfSearch(search(150));
  expect(cut).toHaveLength(100);
  expect(cut.at(0)).toBe('https://m.test/0');
  expect(cut.at(-1)).toBe('https://m.test/99');
});

test('the window title: the title, the download path file name, else the decoded file name', () => {
  const url = new URL('https://m.example/dir/%EA%B0%95%EC%9D%98%201.mp4');
  expect(mediaTitle({ metadata: { title: 'T', downloadPath: 'a/b.mp4' } }, url)).toBe('T');
  expect(mediaTitle({ metadata: { downloadPath: 'a/b.mp4' } }, url)).toBe('b.mp4');
  expect(mediaTitle({}, url)).toBe('강의 1.mp4');
  expect(mediaTitle(null, new URL('https://m.example/dir/'))).toBe('');
});

test('only web pages may take over the window', () => {
  expect(isWebPageUrl(new URL('https://service.example/page'))).toBe(true);
  expect(isWebPageUrl(new URL('http://service.example/page'))).toBe(true);
  for (const text of ['javascript:alert(1)', 'file:///etc/passwd', 'data:text/html,x', 'x-vantelo-agent://h/open']) {
    expect(isWebPageUrl(new URL(text))).toBe(false);
  }
});

test('the player frame reads the media URL back whole', () => {
  const media = 'https://m.example/a b.mp4?x=1&_kxvo_item_cfg_=e30#t=5';
  const source = new URL(playerSource(media), 'http://localhost');
  expect(source.pathname).toBe('/tessaro/index.html');
  expect(source.searchParams.get('video-url')).toBe(media);
});

test.each([
  [500, 1000, { sidebar: 450, content: 550 }],
  [300, 1000, { sidebar: 300, content: 700 }],
  [240, 1200, { sidebar: 240, content: 960 }],
])('a sidebar of %d px in a %d px window', (x, width, widths) => expect(paneWidths(x, width)).toEqual(widths));
