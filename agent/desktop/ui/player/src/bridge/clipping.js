// Times of a media element as the page sees them: relative to the clipping start when
// a clipping window {startTime, endTime} is set (endTime optional), in seconds.

/** @typedef {{ startTime?: number | null, endTime?: number | null }} Clip */

/**
 * @param {number} engineTime
 * @param {Clip | null} clip
 */
export function clippedTime(engineTime, clip) {
  return clip ? engineTime - (clip.startTime ?? 0) : engineTime;
}

/**
 * @param {number} pageTime
 * @param {Clip | null} clip
 */
export function engineTimeOf(pageTime, clip) {
  return clip ? pageTime + (clip.startTime ?? 0) : pageTime;
}

/**
 * @param {number} engineDuration
 * @param {Clip | null} clip
 */
export function clippedDuration(engineDuration, clip) {
  if (!clip) return engineDuration;
  const start = clip.startTime ?? 0;
  return clip.endTime != null ? clip.endTime - start : engineDuration - start;
}

// Engine buffered ranges as [start, end] pairs, moved into the clipping window.
/**
 * @param {number[][]} ranges
 * @param {Clip | null} clip
 */
export function clippedRanges(ranges, clip) {
  if (!clip) return ranges;
  const start = clip.startTime ?? 0;
  const limit = clip.endTime != null ? clip.endTime - start : Infinity;
  return ranges.map(([from, to]) => [Math.max(from - start, 0), Math.min(Math.max(to - start, 0), limit)]);
}

// A TimeRanges look-alike over [start, end] pairs.
/** @param {number[][]} pairs */
export function timeRanges(pairs) {
  const check = (/** @type {number} */ i) => {
    if (!(i >= 0 && i < pairs.length)) throw new DOMException('Index out of range', 'IndexSizeError');
  };
  return {
    length: pairs.length,
    /** @param {number} i */
    start(i) { check(i); return pairs[i][0]; },
    /** @param {number} i */
    end(i) { check(i); return pairs[i][1]; },
  };
}

// The "t=" fragment a stream URL gets for a clipping window: the agent's own start offset
// is taken inside the window, and one at or past the window's end starts it over.
/**
 * @param {URL} streamUrl
 * @param {Clip | null} clip
 */
export function clippedStartFragment(streamUrl, clip) {
  if (!clip || clip.startTime == null) return null;
  if (clip.endTime != null && !(clip.startTime < clip.endTime)) return null;
  const match = /^#t=([0-9.]+)/.exec(streamUrl.hash);
  let offset = match ? Number(match[1]) || 0 : 0;
  if (clip.endTime != null && clip.endTime <= offset) offset = 0;
  return `t=${clip.startTime + offset}`;
}
