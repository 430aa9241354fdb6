import { describe, expect, test, vi } from 'vitest';
import { choosePlace, normalizeSettings, phaseStep, placeText, positionNumber } from '../../src/bridge/watermark-layout.js';

describe('settings', () => {
  test.each([
    [{ textSize: 1, textOpacity: 1, position: 'TopLeft' }, { textSize: 0.01, textOpacity: 1, position: 0 }],
    [{ textSize: 0.05, textOpacity: 50, position: 'RandomInRegionAll' }, { textSize: 0.05, textOpacity: 0.5, position: 11 }],
    [{ textSize: 5, textOpacity: 0.3, position: 42 }, { textSize: 0.05, textOpacity: 0.3, position: 42 }],
  ])('%j normalises to %j', (given, expected) => expect(normalizeSettings(given)).toMatchObject(expected));

  test('an unknown position name fails the mapping but the overlay falls back to the centre', () => {
    expect(() => positionNumber('Middle')).toThrow('Unknown watermark position');
    expect(() => positionNumber('toString')).toThrow('Unknown watermark position');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(normalizeSettings({ position: 'Middle' }).position).toBe(4);
    expect(warn).toHaveBeenCalledWith('Unknown watermark position', 'Middle');
    warn.mockRestore();
  });
});

describe('places', () => {
  const seq = (...values) => () => values.shift();
  test.each([
    [2, seq(), { region: 0, anchor: 'BottomLeft' }],
    [8, seq(0.99), { region: 4, anchor: 'Center' }],
    [11, seq(0.5, 0.2), { region: 4, anchor: 'TopRight' }],
    [4, seq(), { region: 0, anchor: 'Center' }],
    [12, seq(), { region: 0, anchor: 'Center' }],
    [-1, seq(), { region: 0, anchor: 'Center' }],
  ])('position %d', (position, random, expected) => expect(choosePlace(position, random)).toEqual(expected));

  const base = { video: { width: 16, height: 9 }, element: { width: 100, height: 20 }, textSize: 0.05 };
  test.each([
    ['letterboxed picture: region 4 follows the picture', { width: 1600, height: 450 }, 4, 'BottomLeft', { x: 400, y: 430, fontSize: 22.5 }],
    ['bottom right of the whole picture', { width: 1600, height: 900 }, 0, 'BottomRight', { x: 1500, y: 880, fontSize: 45 }],
    ['centre of cell 3', { width: 1600, height: 900 }, 3, 'Center', { x: 1600 / 3 * 2 + (1600 / 3 - 100) / 2, y: 215, fontSize: 45 }],
    ['a text wider than the container starts at its left edge', { width: 80, height: 45 }, 0, 'TopRight', { x: 0, y: 0, fontSize: 2.25 }],
  ])('%s', (_, container, region, anchor, expected) => {
    const point = placeText({ ...base, container, region, anchor });
    expect(point.x).toBeCloseTo(expected.x);
    expect(point.y).toBeCloseTo(expected.y);
    expect(point.fontSize).toBeCloseTo(expected.fontSize);
  });
});

test('phases: hidden for the interval, shown for the duration', () => {
  const timing = { interval: 10, duration: 3 };
  expect(phaseStep({ shown: false, elapsedSeconds: 9.5, ...timing })).toBeNull();
  expect(phaseStep({ shown: false, elapsedSeconds: 10, ...timing })).toBe('show');
  expect(phaseStep({ shown: true, elapsedSeconds: 2.5, ...timing })).toBeNull();
  expect(phaseStep({ shown: true, elapsedSeconds: 3, ...timing })).toBe('hide');
});
