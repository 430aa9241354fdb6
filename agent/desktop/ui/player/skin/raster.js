import { crc32, deflateSync } from 'node:zlib';

// A small anti-aliased rasteriser for the skin's sprite sheet: shapes are point tests,
// sampled 4 x 4 per pixel.
export class Raster {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.pixels = new Uint8Array(width * height * 4);
  }

  fill(inside, [r, g, b, a = 255], box = [0, 0, this.width, this.height]) {
    const [x0, y0, x1, y1] = box.map(Math.floor);
    for (let y = Math.max(y0, 0); y < Math.min(y1 + 1, this.height); y++) {
      for (let x = Math.max(x0, 0); x < Math.min(x1 + 1, this.width); x++) {
        let hits = 0;
        for (let sy = 0; sy < 4; sy++) {
          for (let sx = 0; sx < 4; sx++) if (inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)) hits++;
        }
        if (hits) this.blend(x, y, r, g, b, (a * hits) / 16);
      }
    }
  }

  blend(x, y, r, g, b, a) {
    const i = (y * this.width + x) * 4;
    const p = this.pixels;
    const src = a / 255;
    const dst = p[i + 3] / 255;
    const out = src + dst * (1 - src);
    if (out === 0) return;
    for (const [k, c] of [[0, r], [1, g], [2, b]]) p[i + k] = Math.round((c * src + p[i + k] * dst * (1 - src)) / out);
    p[i + 3] = Math.round(out * 255);
  }

  png() {
    const rows = Buffer.alloc((this.width * 4 + 1) * this.height);
    for (let y = 0; y < this.height; y++) {
      rows[y * (this.width * 4 + 1)] = 0;
      Buffer.from(this.pixels.buffer, y * this.width * 4, this.width * 4).copy(rows, y * (this.width * 4 + 1) + 1);
    }
    const chunk = (type, data) => {
      const length = Buffer.alloc(4);
      length.writeUInt32BE(data.length);
      const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
      const crc = Buffer.alloc(4);
      crc.writeUInt32BE(crc32(body) >>> 0);
      return Buffer.concat([length, body, crc]);
    };
    const header = Buffer.alloc(13);
    header.writeUInt32BE(this.width, 0);
    header.writeUInt32BE(this.height, 4);
    header.set([8, 6, 0, 0, 0], 8);
    return Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', header), chunk('IDAT', deflateSync(rows, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
    ]);
  }
}

export const rect = (x, y, w, h) => (px, py) => px >= x && px < x + w && py >= y && py < y + h;

export function polygon(points) {
  return (px, py) => {
    let inside = false;
    for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
      const [xi, yi] = points[i];
      const [xj, yj] = points[j];
      if ((yi > py) !== (yj > py) && px < ((xj - xi) * (py - yi)) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  };
}

export const ring = (cx, cy, inner, outer, keep = () => true) => (px, py) => {
  const d = Math.hypot(px - cx, py - cy);
  return d >= inner && d <= outer && keep(px - cx, py - cy);
};

export function line(x1, y1, x2, y2, width) {
  const length = Math.hypot(x2 - x1, y2 - y1);
  return (px, py) => {
    const t = Math.max(0, Math.min(1, ((px - x1) * (x2 - x1) + (py - y1) * (y2 - y1)) / (length * length)));
    return Math.hypot(px - (x1 + t * (x2 - x1)), py - (y1 + t * (y2 - y1))) <= width / 2;
  };
}

export const any = (...shapes) => (px, py) => shapes.some((s) => s(px, py));
export const minus = (shape, hole) => (px, py) => shape(px, py) && !hole(px, py);
export const moved = (shape, dx, dy) => (px, py) => shape(px - dx, py - dy);

// Digits and the point of the rate labels, 3 x 5 cells.
const GLYPHS = {
  0: ['111', '101', '101', '101', '111'], 1: ['010', '110', '010', '010', '111'],
  2: ['111', '001', '111', '100', '111'], 3: ['111', '001', '111', '001', '111'],
  4: ['101', '101', '111', '001', '001'], 5: ['111', '100', '111', '001', '111'],
  6: ['111', '100', '111', '101', '111'], 7: ['111', '001', '010', '010', '010'],
  8: ['111', '101', '111', '101', '111'], 9: ['111', '101', '111', '001', '111'],
  '.': ['0', '0', '0', '0', '1'], x: ['000', '000', '101', '010', '101'],
};

// The text as a shape with its top-left corner at (x, y), `cell` pixels a dot.
export function text(label, x, y, cell) {
  const parts = [];
  let at = x;
  for (const ch of label) {
    const rows = GLYPHS[ch];
    rows.forEach((row, r) => [...row].forEach((bit, c) => {
      if (bit === '1') parts.push(rect(at + c * cell, y + r * cell, cell, cell));
    }));
    at += (rows[0].length + 1) * cell;
  }
  return any(...parts);
}

export function textWidth(label, cell) {
  return [...label].reduce((w, ch) => w + (GLYPHS[ch][0].length + 1) * cell, -cell);
}
