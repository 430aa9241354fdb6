import { expect, test } from 'vitest';
import { isAgentStream, unmaskedPort } from '../../src/bridge/agent-stream.js';
import { FALLBACK_PORT_MASK, LOCAL_TLS_HOST } from '../../src/build-settings.js';
import { fromMediaItem, toMediaItem } from '../../src/bridge/media-item.js';

test('a media item survives the URL form, a synced start time included', () => {
  const syncedAt = new Date('2026-01-02T03:04:05.678Z');
  const item = {
    url: 'https://media.example/a.mp4?x=1',
    seekable: false,
    startTime: { value: 12.5, syncedAt },
    subtitles: [{ url: 'https://media.example/a.srt', language: 'ko', label: '한국어', mode: 'showing' }],
    clipping: { startTime: 30, endTime: 90 },
  };
  const url = fromMediaItem(item);
  expect(url.searchParams.has('_kxvo_item_cfg_')).toBe(true);
  expect(url.searchParams.get('_kxvo_item_cfg_')).not.toMatch(/[+/=]/);
  expect(url.hash).toBe(`#t=12.5;synced_at=${syncedAt.getTime() / 1000}`);
  const back = toMediaItem(url);
  expect(back.url.href).toBe('https://media.example/a.mp4?x=1#t=12.5;synced_at=1767323045.678');
  expect(back.startTime.syncedAt).toEqual(syncedAt);
  expect({ ...back, url: item.url }).toEqual(item);
});

test.each([
  ['no item: the URL alone', 'https://m.example/a.mp4?_KXVO_SEEKABLE_=false', { seekable: undefined }],
  ['older seek key is read and dropped', `https://m.example/a.mp4?_KXVO_SEEKABLE_=false&_kxvo_item_cfg_=${btoa('{}')}`, { seekable: false, href: 'https://m.example/a.mp4' }],
  ['seekable by default', `https://m.example/a.mp4?_kxvo_item_cfg_=${btoa('{}')}`, { seekable: true }],
])('toMediaItem: %s', (_, text, { seekable, href }) => {
  const item = toMediaItem(text);
  expect(item.seekable).toBe(seekable);
  if (href) expect(item.url.href).toBe(href);
});

test('a numeric start time is the fragment', () => {
  expect(fromMediaItem({ url: 'http://m.example/a', startTime: 7 }).hash).toBe('#t=7');
});

test.each([
  [`http://localhost:${5225 ^ FALLBACK_PORT_MASK}/stream/a?fallback=5225`, true],
  [`http://localhost:${5225 ^ FALLBACK_PORT_MASK}/stream/a?fallback=5225abc`, true],
  [`http://localhost:5225/stream/a?fallback=5225`, false],
  [`http://localhost:${FALLBACK_PORT_MASK}/stream/a`, true],
  [`https://${LOCAL_TLS_HOST}:5226/stream/a`, true],
  ['secure-vod://stream/a', true],
  ['http://secure-vod.localhost/stream/a', true],
  ['https://media.example/a.mp4', false],
  ['not a url', false],
])('agent stream %s: %s', (text, expected) => expect(isAgentStream(text)).toBe(expected));

test('unmasking reads the leading number only', () => {
  expect(unmaskedPort(new URL('http://x/?fallback=12x'), 0xff)).toBe(String(12 ^ 0xff));
  expect(unmaskedPort(new URL('http://x/?fallback='), 0xff)).toBe('255');
});
