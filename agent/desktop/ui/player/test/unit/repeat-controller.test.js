import { expect, test, vi } from 'vitest';
import { RepeatController } from '../../src/bridge/repeat-controller.js';

function fakeMedia(duration = 100) {
  const target = new EventTarget();
  const media = { currentTime: 0, duration, play: vi.fn(() => Promise.resolve()) };
  const events = { add: (t, l) => target.addEventListener(t, l), remove: (t, l) => target.removeEventListener(t, l) };
  return { media, target, controller: new RepeatController(media, events) };
}

test('a range is clamped to the media and wraps playback around it', () => {
  const { media, target, controller } = fakeMedia();
  const changes = vi.fn();
  controller.listeners.add('repeatchange', changes);
  controller.set(-3, 500);
  expect(controller.range).toEqual({ start: 0, end: 100 });
  controller.set(10, 20);
  media.currentTime = 20;
  target.dispatchEvent(new Event('timeupdate'));
  expect(media.currentTime).toBe(10);
  target.dispatchEvent(new Event('ended'));
  expect(media.play).toHaveBeenCalledOnce();
  expect(changes).toHaveBeenCalledTimes(2);
});

test('an empty range is refused and reset stops the wrapping', () => {
  const { media, target, controller } = fakeMedia();
  controller.set(10, 5);
  expect(controller.isOn()).toBe(false);
  controller.set(10, 20);
  controller.reset();
  media.currentTime = 50;
  target.dispatchEvent(new Event('timeupdate'));
  expect(media.currentTime).toBe(50);
  expect(controller.range).toBeNull();
});

test('listeners run in order and removal takes the first registration', () => {
  const { controller } = fakeMedia();
  const calls = [];
  const a = () => calls.push('a');
  controller.listeners.add('repeatchange', a);
  controller.listeners.add('repeatchange', () => calls.push('b'));
  controller.listeners.add('repeatchange', a);
  controller.listeners.remove('repeatchange', a);
  controller.reset();
  expect(calls).toEqual(['b', 'a']);
});
