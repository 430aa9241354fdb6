import { expect, test } from 'vitest';
import { contentFilter, contentRow, distinctPart, downloadFilter, downloadOrder, sharedStarts, unfinishedCount, videoLink } from '../../src/logic/rows.js';
import { nextSort, sortRows } from '../../src/logic/sort.js';
import { selectAll, toggleOne } from '../../src/logic/selection.js';

const entry = (id, key, extra = {}) => ({ id, key, url: new URL(`file:///c/${id}.mp4`), size: null, expiresOn: null, ...extra });
const rows = (list) => list.map((e) => contentRow(e));
const ids = (list) => list.map((r) => r.id);

test('sizes 10, none and 30: desc puts the missing one last, asc first, a third click restores the order', () => {
  const list = rows([entry(1, 'a', { size: 10 }), entry(2, 'b'), entry(3, 'c', { size: 30 }), entry(4, 'd', { size: 0 })]);
  let sort = nextSort({ by: null, order: null }, 'fileSize');
  expect(sort).toEqual({ by: 'fileSize', order: 'desc' });
  expect(ids(sortRows(list, sort))).toEqual([3, 1, 2, 4]);
  sort = nextSort(sort, 'fileSize');
  expect(ids(sortRows(list, sort))).toEqual([2, 4, 1, 3]);
  sort = nextSort(sort, 'fileSize');
  expect(sort).toEqual({ by: null, order: null });
  expect(ids(sortRows(list, sort))).toEqual([1, 2, 3, 4]);
  expect(nextSort({ by: 'contents', order: 'asc' }, 'fileSize')).toEqual({ by: 'fileSize', order: 'desc' });
});

test('names sort with numbers as numbers; expiry dates sort missing smallest', () => {
  const list = rows([entry(1, '/c/Lesson 2.mp4', { expiresOn: new Date(2027, 0, 2) }), entry(2, '/c/Lesson 10.mp4'),
    entry(3, '/c/Lesson 1.mp4', { expiresOn: new Date(2027, 0, 1) })]);
  expect(ids(sortRows(list, { by: 'contents', order: 'desc' }))).toEqual([2, 1, 3]);
  expect(ids(sortRows(list, { by: 'contents', order: 'asc' }))).toEqual([3, 1, 2]);
  expect(ids(sortRows(list, { by: 'expires', order: 'desc' }))).toEqual([1, 3, 2]);
  expect(ids(sortRows(list, { by: 'expires', order: 'asc' }))).toEqual([2, 3, 1]);
});

test('content rows: name and folder of the key, played time only with a duration', () => {
  const row = contentRow(entry(1, '/courses/math/intro.mp4', { duration: 3725.9, lastPlayedTime: null }));
  expect(row).toMatchObject({ contents: 'intro.mp4', path: '/courses/math/', progress: [0, 3725.9] });
  expect(contentRow(entry(2, 'plain.mp4')).progress).toBe(null);
  expect(contentRow(entry(3, 'plain.mp4')).path).toBe('');
  expect(contentRow(entry(4, undefined)).contents).toBe('');
});

test('the Local filter: search in the name, a folder by key prefix, expired only', () => {
  const list = rows([entry(1, '/a/Intro.mp4'), entry(2, '/a/b/Outro.mp4', { expiresOn: new Date(2000, 0, 1) }), entry(3, 'a/x.mp4')]);
  const shown = (opts) => ids(list.filter(contentFilter({ search: '', command: '', expiredOnly: false, ...opts })));
  expect(shown({})).toEqual([1, 2, 3]);
  expect(shown({ search: 'intro' })).toEqual([1]);
  expect(shown({ command: '/a/' })).toEqual([1, 2]);
  expect(shown({ command: '/a/b/' })).toEqual([2]);
  expect(shown({ command: 'recent' })).toEqual([1, 2, 3]);
  expect(shown({ expiredOnly: true })).toEqual([2]);
});

test('downloads: unfinished first in their order, the badge counts pending, running and paused', () => {
  const list = [{ id: 1, status: 'Completed' }, { id: 2, status: 'InProgress' }, { id: 3, status: 'Failed' },
    { id: 4, status: 'Completed' }, { id: 5, status: 'Paused' }, { id: 6, status: 'InProgress' }];
  expect(ids(downloadOrder(list))).toEqual([2, 3, 5, 6, 1, 4]);
  expect(unfinishedCount(list)).toBe(3);
  const named = [{ contentInfo: { key: '/Folder/Movie.mp4' } }, { contentInfo: {} }];
  expect(named.filter(downloadFilter('movie'))).toHaveLength(1);
  expect(named.filter(downloadFilter('folder'))).toHaveLength(0);
  expect(named.filter(downloadFilter(''))).toHaveLength(2);
});

test('a download keeps its place while the view is shown: finishing does not move it, a new one joins the unfinished', () => {
  const firstSeen = new Map();
  const shown = [{ id: 1, status: 'Completed' }, { id: 2, status: 'InProgress' }, { id: 3, status: 'Pending' }];
  expect(ids(downloadOrder(shown, firstSeen))).toEqual([2, 3, 1]);
  const later = [{ id: 1, status: 'Completed' }, { id: 2, status: 'Completed' }, { id: 3, status: 'InProgress' },
    { id: 4, status: 'Pending' }, { id: 5, status: 'Completed' }];
  expect(ids(downloadOrder(later, firstSeen))).toEqual([2, 3, 4, 1, 5]);
  // Shown again, the view places every download by its status then.
  expect(ids(downloadOrder(later, new Map()))).toEqual([3, 4, 1, 2, 5]);
});

test('a content URL with its own query and fragment reaches the video page whole', () => {
  const url = 'file:///c/a%20b.mp4?x=1&y=2#t=5';
  const link = new URL(videoLink(url), 'http://localhost');
  expect(link.pathname).toBe('/video');
  expect(link.searchParams.get('url')).toBe(url);
});

test('selection: all adds each row once and keeps hidden ones; none removes only the shown rows', () => {
  const [a, b, c] = [{ id: 1 }, { id: 2 }, { id: 3 }];
  let selected = toggleOne([], c, true);
  selected = selectAll(selected, [a, b], true);
  selected = selectAll(selected, [a, b], true);
  expect(ids(selected)).toEqual([3, 1, 2]);
  expect(ids(selectAll(selected, [a, b], false))).toEqual([3]);
  expect(ids(toggleOne(selected, a, false))).toEqual([3, 2]);
});

test('a name that begins as another shows from the word where it differs', () => {
  const series = '자료구조와 알고리즘 기초 강좌 ';
  const names = [`${series}제12강 정렬.mp4`, `${series}제13강 정렬.mp4`, 'Intro.mp4', 'Intra.mp4', `${series}제12강 정렬.mp4`];
  const shared = sharedStarts(names);
  expect([...shared.values()]).toHaveLength(4);
  expect(shared.get('Intro.mp4')).toBe(4);
  expect(shared.get(names[0])).toBe(Array.from(`${series}제1`).length);
  const cases = [
    [names[0], '…제12강 정렬.mp4'],
    [names[1], '…제13강 정렬.mp4'],
    ['Intro.mp4', null],
  ];
  for (const [name, part] of cases) expect(distinctPart(name, shared.get(name)), name).toBe(part);
  // A long word: the part begins a few characters before the difference, not at its far start.
  expect(distinctPart('abcdefghijklmnopqrstuvwxyz', 20)).toBe('…uvwxyz');
  expect(distinctPart('abcdefghijkl mnopqrstuvwxyz', 16)).toBe('…mnopqrstuvwxyz');
  expect(distinctPart('same', 4)).toBe(null);
});
