import dayjs from 'dayjs';

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB', 'PB', 'EB', 'ZB', 'YB'];

/** @param {unknown} bytes */
export function sizeText(bytes) {
  const n = Number(bytes);
  if (!n) return '0 B';
  const index = Math.min(Math.floor(Math.log(n) / Math.log(1024)), UNITS.length - 1);
  return `${parseFloat((n / 1024 ** index).toFixed(2))} ${UNITS[index]}`;
}

const part = (/** @type {number} */ value) => {
  const n = Math.floor(value);
  return String(Number.isFinite(n) && n > 0 ? n : 0).padStart(2, '0');
};

// A negative time counts as 0 (the formula alone would give 00:59:55 for -5 s).
/** @param {unknown} seconds */
export function timeText(seconds) {
  const s = Math.max(Number(seconds), 0);
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s - hours * 3600) / 60);
  return [hours, minutes, s - hours * 3600 - minutes * 60].map(part).join(':');
}

// The expiry date by the web view's own locale, whatever language the texts are in.
/** @param {string | number | Date} date */
export function dateText(date, locale = globalThis.navigator?.language) {
  return new Date(date).toLocaleDateString(locale);
}

// floor(downloaded x 100 / total) with "%"; "0%" without progress or with a total of 0.
/** @param {number[] | null | undefined} progress */
export function percentText(progress) {
  if (!progress || !progress[1]) return '0%';
  return `${Math.floor((progress[0] * 100) / progress[1])}%`;
}

/** @param {number[] | null | undefined} progress */
export function sizesText(progress) {
  if (!progress) return 'Pending';
  return `(${sizeText(progress[0])} / ${sizeText(progress[1])})`;
}

// "UnLimit" without a date; whole calendar days from today's midnight to the expiry day's:
// "Day" from 0 on (the expiry day itself counts), "Expire" before that.
/** @param {string | number | Date | dayjs.Dayjs | null | undefined} date */
export function expiryStatus(date, today = new Date()) {
  if (!date) return 'UnLimit';
  const days = dayjs(date).startOf('day').diff(dayjs(today).startOf('day'), 'day');
  return days >= 0 ? 'Day' : 'Expire';
}
