import { RATES, rateClass } from './rates.js';
import { any, line, minus, moved, polygon, Raster, rect, ring, text, textWidth } from './raster.js';

// The skin's sprite sheet: where each picture lies, how it is drawn and the style rules
// that show it. Every button has a normal and a hover state; rate buttons also a current one.
export const SHEET = { width: 501, height: 1000 };

const GREY = [200, 200, 200];
const CYAN = [0, 204, 225];
const BRIGHT = [120, 238, 250];
const AMBER = [255, 170, 40];

const BUTTON = { w: 30, h: 40 };

// Icons in a 30 x 40 cell.
const speaker = polygon([[7, 17], [11, 17], [16, 12], [16, 28], [11, 23], [7, 23]]);
const corner = (x, y, dx, dy) => any(rect(Math.min(x, x + dx * 6), y - 1, 6, 2), rect(x - 1, Math.min(y, y + dy * 6), 2, 6));
const repeatIcon = any(ring(15, 20, 6, 7.8, (dx, dy) => !(dx > 0 && dy < 0 && dx > -dy)), polygon([[20, 11], [25, 15], [19, 18]]));
const ICONS = {
  btn_play: polygon([[10, 12], [10, 28], [23, 20]]),
  btn_pause: any(rect(9, 12, 4, 16), rect(17, 12, 4, 16)),
  btn_sound: any(speaker, ring(16, 20, 3, 4.6, (dx) => dx > 0.5), ring(16, 20, 6.5, 8, (dx) => dx > 1)),
  btn_soundMute: any(speaker, line(18, 16, 24, 24, 2), line(24, 16, 18, 24, 2)),
  btn_fullScr: any(corner(7, 13, 1, 1), corner(23, 13, -1, 1), corner(7, 27, 1, -1), corner(23, 27, -1, -1)),
  btn_normalScr: any(corner(12, 18, -1, -1), corner(18, 18, 1, -1), corner(12, 22, -1, 1), corner(18, 22, 1, 1)),
  btn_pipEnter: any(minus(rect(6, 12, 18, 14), rect(7.5, 13.5, 15, 11)), rect(14, 19, 8, 5)),
  btn_pipExit: any(minus(rect(6, 12, 18, 14), rect(7.5, 13.5, 15, 11)), rect(9, 15, 8, 5)),
  btn_repeat: repeatIcon,
  btn_repeatHover: repeatIcon,
  btn_bookmark: polygon([[10, 11], [20, 11], [20, 29], [15, 24], [10, 29]]),
  btn_rewind: any(polygon([[15, 14], [15, 26], [8, 20]]), polygon([[22, 14], [22, 26], [15, 20]])),
  btn_forward: any(polygon([[8, 14], [8, 26], [15, 20]]), polygon([[15, 14], [15, 26], [22, 20]])),
};

const BUTTONS = Object.keys(ICONS).map((name, i) => ({ name, x: i * BUTTON.w, y: 0, ...BUTTON }));

const RATE_ROW = 100;
const RATE_CELLS = (() => {
  let x = 0;
  return RATES.map((rate) => {
    const dot = rateClass(rate).endsWith('_dot');
    const cell = { rate, name: rateClass(rate), x, y: RATE_ROW, w: dot ? 14 : 27, h: 40, dot };
    x += cell.w;
    return cell;
  });
})();

export const PIECES = {
  markerA: { x: 0, y: 240, w: 13, h: 9 },
  markerB: { x: 13, y: 240, w: 13, h: 9 },
  separator: { x: 40, y: 240, w: 2, h: 40 },
  thumb: { x: 80, y: 240, w: 12, h: 12 },
};

function drawRate(raster, cell, y, colour, current) {
  const box = [cell.x, y, cell.x + cell.w, y + cell.h];
  if (current) raster.fill(rect(cell.x + 1, y + 11, cell.w - 2, 18), [0, 204, 225, 60], box);
  if (cell.dot) {
    raster.fill(ring(cell.x + 7, y + 20, 0, 1.6), colour, box);
    return;
  }
  const label = cell.rate.toFixed(1);
  const left = cell.x + (cell.w - textWidth(label, 1.6)) / 2;
  raster.fill(text(label, left, y + 16, 1.6), colour, box);
}

const boxOf = (p) => [p.x, p.y, p.x + p.w, p.y + p.h];

export function drawSheet() {
  const raster = new Raster(SHEET.width, SHEET.height);
  for (const b of BUTTONS) {
    const normal = b.name === 'btn_repeatHover' ? CYAN : GREY;
    raster.fill(moved(ICONS[b.name], b.x, b.y), normal, [b.x, b.y, b.x + b.w, b.y + b.h]);
    raster.fill(moved(ICONS[b.name], b.x, b.y + b.h), b.name === 'btn_repeatHover' ? BRIGHT : CYAN,
      [b.x, b.y + b.h, b.x + b.w, b.y + 2 * b.h]);
  }
  for (const cell of RATE_CELLS) {
    drawRate(raster, cell, RATE_ROW, [150, 150, 150], false);
    drawRate(raster, cell, RATE_ROW + 40, [230, 230, 230], false);
    drawRate(raster, cell, RATE_ROW + 80, CYAN, true);
  }
  const { markerA, markerB, separator, thumb } = PIECES;
  const triangle = (p) => polygon([[p.x, p.y], [p.x + 13, p.y], [p.x + 6.5, p.y + 9]]);
  raster.fill(triangle(markerA), CYAN, boxOf(markerA));
  raster.fill(triangle(markerB), AMBER, boxOf(markerB));
  raster.fill(rect(separator.x, separator.y + 12, 1, 16), [60, 60, 60], boxOf(separator));
  raster.fill(rect(separator.x + 1, separator.y + 12, 1, 16), [10, 10, 10], boxOf(separator));
  raster.fill(ring(thumb.x + 6, thumb.y + 6, 0, 5.5), [240, 240, 240], boxOf(thumb));
  raster.fill(ring(thumb.x + 6, thumb.y + 6, 0, 2.5), CYAN, boxOf(thumb));
  return raster.png();
}

const at = (p, dy = 0) => `background: url(tessaro.png) no-repeat -${p.x}px -${p.y + dy}px;`;

export function spriteRules() {
  const rules = [];
  for (const b of BUTTONS) {
    rules.push(`.Tessaro_skin01 .${b.name} { ${at(b)} width: ${b.w}px; height: ${b.h}px; }`);
    rules.push(`.Tessaro_skin01 .${b.name}:hover { ${at(b, b.h)} }`);
  }
  for (const c of RATE_CELLS) {
    rules.push(`.Tessaro_skin01 .${c.name} { ${at(c)} width: ${c.w}px; height: ${c.h}px; }`);
    rules.push(`.Tessaro_skin01 .${c.name}:hover { ${at(c, 40)} }`);
    rules.push(`.Tessaro_skin01 .${c.name}_cur, .Tessaro_skin01 .${c.name}_cur:hover { ${at(c, 80)} width: ${c.w}px; height: ${c.h}px; }`);
  }
  const { markerA, markerB, separator, thumb } = PIECES;
  rules.push(`.Tessaro_skin01 .repeat_a { ${at(markerA)} }`, `.Tessaro_skin01 .repeat_b { ${at(markerB)} }`);
  rules.push(`.Tessaro_skin01 .separator { ${at(separator)} width: 2px; height: 40px; }`);
  rules.push(`.Tessaro_skin01 .thumb { ${at(thumb)} width: 12px; height: 12px; }`);
  return rules.join('\n');
}
