// Whole hours, minutes and seconds as "HH:MM:SS"; hours are not capped.
/** @param {unknown} seconds */
export function formatTime(seconds) {
  if (!Number.isFinite(seconds)) return '00:00:00';
  const whole = Math.trunc(/** @type {number} */ (seconds));
  const two = (/** @type {number} */ n) => String(n).padStart(2, '0');
  return `${two(Math.trunc(whole / 3600))}:${two(Math.trunc(whole / 60) % 60)}:${two(whole % 60)}`;
}

// The first `limit` user-perceived characters of a text; UTF-16 units where the engine
// cannot segment text.
/**
 * @param {string} text
 * @param {number} limit
 */
export function cutGraphemes(text, limit, Segmenter = globalThis.Intl?.Segmenter) {
  if (!Segmenter) return text.slice(0, limit);
  let out = '';
  let count = 0;
  for (const { segment } of new Segmenter(undefined, { granularity: 'grapheme' }).segment(text)) {
    if (count++ === limit) break;
    out += segment;
  }
  return out;
}

/** @param {string} typed */
export function bookmarkTitle(typed) {
  return cutGraphemes(typed.trim(), 100);
}

// The leading whole number of the skip field, or null.
/** @param {string} text */
export function skipSeconds(text) {
  const match = /^\s*(\d+)/.exec(text);
  return match ? Number(match[1]) : null;
}

// Playback rates step by a tenth, kept between 0.6 and 2.0 at one decimal.
/**
 * @param {number} rate
 * @param {number} step
 */
export function steppedRate(rate, step) {
  return Math.min(2, Math.max(0.6, Math.round((rate + step) * 10) / 10));
}
