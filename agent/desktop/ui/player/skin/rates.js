// The fifteen playback rates of the control bar and their skin classes.
export const RATES = [6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20].map((n) => n / 10);

/** @param {number} rate */
export function rateClass(rate) {
  const digits = String(Math.round(rate * 10)).padStart(2, '0');
  return Math.round(rate * 10) % 2 === 0 ? `btn_s${digits}` : `btn_s${digits}_dot`;
}

