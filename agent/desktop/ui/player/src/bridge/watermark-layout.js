// Where and when the watermark shows: pure functions over numbers.

export const WatermarkPosition = {
  TopLeft: 0, TopRight: 1, BottomLeft: 2, BottomRight: 3, Center: 4,
  RandomInRegion1: 5, RandomInRegion2: 6, RandomInRegion3: 7,
  RandomInRegion4: 8, RandomInRegion5: 9, RandomInRegion6: 10, RandomInRegionAll: 11,
};

/** @type {Anchor[]} */
const ANCHORS = ['TopLeft', 'TopRight', 'BottomLeft', 'BottomRight', 'Center'];

/** @param {unknown} position */
export function positionNumber(position) {
  if (typeof position === 'number') return position;
  if (typeof position === 'string' && Object.hasOwn(WatermarkPosition, position)) {
    return WatermarkPosition[/** @type {keyof typeof WatermarkPosition} */ (position)];
  }
  throw new Error('Unknown watermark position');
}

// A position the page does not know is shown in the centre, as an unknown number is,
// so a bad setting never costs the stream its reports.
/** @param {unknown} position */
function knownPosition(position) {
  try {
    return positionNumber(position);
  } catch (error) {
    console.warn(/** @type {Error} */ (error).message, position);
    return WatermarkPosition.Center;
  }
}

/**
 * The watermark of a session's settings.
 * @typedef {import('agent-ui-shared/commands.js').WatermarkSettings} WatermarkSettings
 * @typedef {{ width: number, height: number }} Size
 * @typedef {{ x: number, y: number, w: number, h: number }} Rect
 * @typedef {'TopLeft' | 'TopRight' | 'BottomLeft' | 'BottomRight' | 'Center'} Anchor
 */

/** @param {WatermarkSettings} settings */
export function normalizeSettings(settings) {
  return {
    ...settings,
    textSize: settings.textSize >= 1 ? settings.textSize / 100 : settings.textSize,
    textOpacity: settings.textOpacity > 1 ? settings.textOpacity / 100 : settings.textOpacity,
    position: knownPosition(settings.position),
  };
}

// Region 0 is the whole picture, 1..6 the cells of a 3 x 2 grid, top row first.
/**
 * @param {number} position
 * @returns {{ region: number, anchor: Anchor }}
 */
export function choosePlace(position, random = Math.random) {
  const anyAnchor = () => ANCHORS[Math.floor(random() * ANCHORS.length)];
  if (position >= 0 && position <= 3) return { region: 0, anchor: ANCHORS[position] };
  if (position >= 5 && position <= 10) return { region: position - 4, anchor: anyAnchor() };
  if (position === 11) {
    const region = 1 + Math.floor(random() * 6);
    return { region, anchor: anyAnchor() };
  }
  return { region: 0, anchor: 'Center' };
}

// The displayed picture inside a container, keeping the video's aspect, centred.
/**
 * @param {Size} container
 * @param {Size} video
 * @returns {Rect}
 */
export function pictureRect(container, video) {
  const aspect = video.width / video.height;
  const { width: cw, height: ch } = container;
  const size = aspect < cw / ch ? { w: ch * aspect, h: ch } : { w: cw, h: cw / aspect };
  return { x: (cw - size.w) / 2, y: (ch - size.h) / 2, ...size };
}

/**
 * @param {Rect} picture
 * @param {number} region
 */
export function regionRect(picture, region) {
  if (region === 0) return picture;
  const w = picture.w / 3;
  const h = picture.h / 2;
  const column = (region - 1) % 3;
  const row = Math.floor((region - 1) / 3);
  return { x: picture.x + column * w, y: picture.y + row * h, w, h };
}

// Top-left point of the text (size ew x eh), kept inside the container.
/** @param {{ container: Size, video: Size, element: Size, region: number, anchor: Anchor, textSize: number }} place */
export function placeText({ container, video, element, region, anchor, textSize }) {
  const picture = pictureRect(container, video);
  const r = regionRect(picture, region);
  const { width: ew, height: eh } = element;
  const points = {
    TopLeft: [r.x, r.y],
    TopRight: [r.x + r.w - ew, r.y],
    BottomLeft: [r.x, r.y + r.h - eh],
    BottomRight: [r.x + r.w - ew, r.y + r.h - eh],
    Center: [r.x + (r.w - ew) / 2, r.y + (r.h - eh) / 2],
  };
  let [x, y] = points[anchor];
  if (x > container.width - ew) x = container.width - ew;
  if (x < 0) x = 0;
  if (y > container.height - eh) y = container.height - eh;
  if (y < 0) y = 0;
  return { x, y, fontSize: picture.h * textSize };
}

// One tick of the phase clock: 'show' or 'hide' when the current phase is over.
/** @param {{ shown: boolean, elapsedSeconds: number, interval: number, duration: number }} clock */
export function phaseStep({ shown, elapsedSeconds, interval, duration }) {
  if (!shown && elapsedSeconds >= interval) return 'show';
  if (shown && elapsedSeconds >= duration) return 'hide';
  return null;
}
