// The media element's own members, kept before the bridge replaces them.
const proto = HTMLMediaElement.prototype;
const descriptor = (name) => Object.getOwnPropertyDescriptor(proto, name);

const currentTime = descriptor('currentTime');
const duration = descriptor('duration');
const buffered = descriptor('buffered');
const playbackRate = descriptor('playbackRate');

export const engine = {
  load: proto.load,
  fastSeek: proto.fastSeek,
  addEventListener: proto.addEventListener ?? EventTarget.prototype.addEventListener,
  removeEventListener: proto.removeEventListener ?? EventTarget.prototype.removeEventListener,
  getTime: (m) => currentTime.get.call(m),
  setTime: (m, t) => currentTime.set.call(m, t),
  getDuration: (m) => duration.get.call(m),
  getBuffered: (m) => buffered.get.call(m),
  getRate: (m) => playbackRate.get.call(m),
  setRate: (m, r) => playbackRate.set.call(m, r),
  on: (m, type, listener, options) => EventTarget.prototype.addEventListener.call(m, type, listener, options),
  off: (m, type, listener, options) => EventTarget.prototype.removeEventListener.call(m, type, listener, options),
};
