import { expect, test, vi } from 'vitest';
import { BookmarkList } from '../../src/bridge/bookmark-list.js';
import { bookmarkTitle, cutGraphemes, formatTime, skipSeconds, steppedRate } from '../../src/player/text.js';

test.each([
  [3725.9, '01:02:05'], [0, '00:00:00'], [360000, '100:00:00'], [59.99, '00:00:59'],
  [NaN, '00:00:00'], [Infinity, '00:00:00'], [undefined, '00:00:00'],
])('time %s reads %s', (seconds, text) => expect(formatTime(seconds)).toBe(text));

test('bookmark titles are trimmed and cut at 100 user-perceived characters', () => {
  const family = '👨‍👩‍👧';
  const long = `${family}${'a'.repeat(119)}`;
  expect([...new Intl.Segmenter().segment(bookmarkTitle(long))]).toHaveLength(100);
  expect(bookmarkTitle(long).startsWith(family)).toBe(true);
  expect(bookmarkTitle('     ')).toBe('');
  expect(bookmarkTitle('  <b>x</b>  ')).toBe('<b>x</b>');
  expect(cutGraphemes(`${family}abc`, 2, null)).toHaveLength(2);
});

test.each([['15s', 15], ['abc', null], [' 7', 7], ['', null]])('skip field %j', (text, seconds) => {
  expect(skipSeconds(text)).toBe(seconds);
});

test('rates step by a tenth within 0.6 and 2.0', () => {
  let rate = 1;
  const down = [];
  for (let i = 0; i < 5; i++) down.push((rate = steppedRate(rate, -0.1)));
  expect(down).toEqual([0.9, 0.8, 0.7, 0.6, 0.6]);
  expect(steppedRate(1.9, 0.1)).toBe(2);
  expect(steppedRate(2, 0.1)).toBe(2);
});

test('a bookmark list sends nothing until it changes, then the whole list on every save', async () => {
  const invoke = vi.fn(async (name) => (name === 'get_bookmarks' ? [{ title: 'b', pos: 20 }] : null));
  const list = await new BookmarkList('http://localhost/stream/a', invoke).load();
  await list.save();
  expect(invoke.mock.calls.map((c) => c[0])).toEqual(['get_bookmarks']);
  list.add({ title: null, pos: 5 });
  expect(list.items().map((b) => b.pos)).toEqual([5, 20]);
  await list.save();
  await list.save();
  expect(invoke.mock.calls.map((c) => c[0])).toEqual(['get_bookmarks', 'stash_bookmarks', 'update_bookmarks', 'update_bookmarks']);
  expect(invoke).toHaveBeenLastCalledWith('update_bookmarks', { streamUrl: 'http://localhost/stream/a', bookmarks: list.items() });
});
