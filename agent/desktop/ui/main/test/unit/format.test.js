import { describe, expect, test } from 'vitest';
import { expiryStatus, percentText, sizesText, sizeText, timeText } from '../../src/logic/format.js';

test.each([
  [0, '0 B'], [1000, '1000 B'], [1536, '1.5 KB'], [2048, '2 KB'], [1048576, '1 MB'], [123456789, '117.74 MB'],
  [1024 ** 8 * 3, '3 YB'], [1024 ** 9, '1024 YB'],
])('size text of %d is %s', (bytes, text) => expect(sizeText(bytes)).toBe(text));

test.each([
  [3725.9, '01:02:05'], [0, '00:00:00'], [360000, '100:00:00'], [-5, '00:00:00'], [Number.NaN, '00:00:00'], [59.99, '00:00:59'],
])('time text of %d is %s', (seconds, text) => expect(timeText(seconds)).toBe(text));

describe('download progress texts', () => {
  test.each([
    ['512 of 2048 bytes', [512, 2048], '25%', '(512 B / 2 KB)'],
    ['no progress yet', null, '0%', 'Pending'],
    ['a total of 0', [0, 0], '0%', '(0 B / 0 B)'],
    ['the percentage rounds down', [1023, 2048], '49%', '(1023 B / 2 KB)'],
  ])('%s', (_, progress, percent, sizes) => {
    expect(percentText(progress)).toBe(percent);
    expect(sizesText(progress)).toBe(sizes);
  });
});

test('expiry: the expiry day itself still counts, the day before is expired, no date is unlimited', () => {
  const today = new Date(2026, 11, 15, 13, 0);
  expect(expiryStatus(new Date(2026, 11, 15, 0, 5), today)).toBe('Day');
  expect(expiryStatus(new Date(2026, 11, 15, 23, 59), today)).toBe('Day');
  expect(expiryStatus(new Date(2026, 11, 14, 23, 59), today)).toBe('Expire');
  expect(expiryStatus(new Date(2027, 0, 1), today)).toBe('Day');
  expect(expiryStatus(null, today)).toBe('UnLimit');
});
