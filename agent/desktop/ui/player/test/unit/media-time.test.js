import { describe, expect, test } from 'vitest';
import { clippedDuration, clippedRanges, clippedStartFragment, clippedTime, engineTimeOf } from '../../src/bridge/clipping.js';
import { SeekCheck } from '../../src/bridge/seek-check.js';

const clip = { startTime: 30, endTime: 90 };
const openClip = { startTime: 30 };

describe('clipping window', () => {
  test.each([
    ['engine 50 in [30, 90]', clippedTime(50, clip), 20],
    ['page 20 back to engine', engineTimeOf(20, clip), 50],
    ['no clipping leaves time alone', clippedTime(50, null), 50],
    ['duration with an end', clippedDuration(600, clip), 60],
    ['duration without an end', clippedDuration(600, openClip), 570],
    ['duration without clipping', clippedDuration(600, null), 600],
  ])('%s', (_, actual, expected) => expect(actual).toBe(expected));

  test('buffered ranges move into the window and stop at its end', () => {
    expect(clippedRanges([[0, 10], [20, 40], [80, 200]], clip)).toEqual([[0, 0], [0, 10], [50, 60]]);
    expect(clippedRanges([[80, 200]], openClip)).toEqual([[50, 170]]);
  });

  test.each([
    ['#t=20', clip, 't=50'],
    ['#t=95', clip, 't=30'],
    ['', clip, 't=30'],
    ['#t=20', openClip, 't=50'],
    ['#t=20', { startTime: 90, endTime: 30 }, null],
    ['#t=20', { endTime: 30 }, null],
  ])('stream fragment %s with %j starts at %s', (hash, window, expected) => {
    const url = new URL(`http://localhost:1/stream/a.mp4${hash}`);
    expect(clippedStartFragment(url, window)).toBe(expected);
  });
});

describe('seek check', () => {
  test.each([
    ['forward within half a second per rate unit', 2, [10, 11], null],
    ['forward beyond it', 1, [10, 10.6], { position: 10, targetPosition: 10.6 }],
    ['any backward move', 2, [10, 9.9], { position: 10, targetPosition: 9.9 }],
  ])('%s', (_, rate, [from, to], expected) => {
    const check = new SeekCheck();
    expect(check.check(from, rate)).toBeNull();
    expect(check.check(to, rate)).toEqual(expected);
  });
});
