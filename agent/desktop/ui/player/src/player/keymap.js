// The player's keys: physical codes, except digits which go by the key's value.
/** @type {Record<string, string>} */
const BY_CODE = {
  Space: 'togglePlay', Enter: 'toggleFullscreen', KeyF: 'toggleFullscreen',
  ArrowUp: 'volumeUp', ArrowDown: 'volumeDown', ArrowLeft: 'rewind', ArrowRight: 'fastForward',
  KeyZ: 'rateReset', KeyX: 'rateDown', KeyC: 'rateUp',
  BracketLeft: 'repeatFromHere', BracketRight: 'repeatToHere', Backslash: 'repeatOff', KeyM: 'toggleMute',
};

/** @param {{ code: string, key: string }} event */
export function keyAction({ code, key }) {
  if (/^[0-9]$/.test(key)) return 'digit';
  return BY_CODE[code] ?? null;
}
