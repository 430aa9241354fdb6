// The language of the agent's pages, "ko" or "en", as every page of one window decides it.
const STORE_KEY = 'i18nextLng';
const SHELL_KEY = 'shellLocale';
export const LANGUAGES = ['ko', 'en'];

/** @param {string} name */
function cookie(name) {
  const hit = document.cookie.split('; ').find((c) => c.startsWith(`${name}=`));
  return hit ? decodeURIComponent(hit.slice(name.length + 1)) : null;
}

/** @param {Storage} storage */
function stored(storage, key = STORE_KEY) {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * @param {Storage} storage
 * @param {string} key
 * @param {string} value
 */
function store(storage, key, value) {
  try {
    storage.setItem(key, value);
  } catch {
    // Storage may be unavailable; the language is still used for this page.
  }
}

// The page's language of a language tag ("en-US" -> "en"), or null for one it does not speak.
/** @param {string | null} tag */
export function pageLanguage(tag) {
  const language = String(tag ?? '').split('-')[0].toLowerCase();
  return LANGUAGES.includes(language) ? language : null;
}

// The user's own choice, in the detection order: query "lng", cookie "i18next", local and
// session storage "i18nextLng". Without one, the language of the shell's texts, which the shell
// names in the query "locale" of the window's first page (kept for the window's session, so a
// reload and the player's frame keep it); Korean outside the shell. The browser's own languages
// and the document's lang attribute are not asked: the web view's are not the desktop's.
export function detectLanguage(search = window.location.search) {
  const query = new URLSearchParams(search);
  const chosen = [query.get('lng'), cookie('i18next'), stored(window.localStorage), stored(window.sessionStorage)]
    .map(pageLanguage).find(Boolean);
  return chosen ?? pageLanguage(query.get('locale')) ?? pageLanguage(stored(window.sessionStorage, SHELL_KEY)) ?? 'ko';
}

// Keeps what the first page learnt: a choice for later runs, the shell's language for the
// window's session (the shell's language is asked again at every start).
export function keepLanguage(search = window.location.search) {
  const query = new URLSearchParams(search);
  const chosen = pageLanguage(query.get('lng'));
  if (chosen) store(window.localStorage, STORE_KEY, chosen);
  const shell = pageLanguage(query.get('locale'));
  if (shell) store(window.sessionStorage, SHELL_KEY, shell);
}

// A text of `table` (English text -> Korean text) in the page's language; "{name}" parts are
// filled from `values`.
/**
 * @param {Record<string, string>} table
 * @param {string} english
 * @param {Record<string, string | number>} [values]
 */
export function translated(table, english, values = {}, language = detectLanguage()) {
  const text = language === 'ko' ? table[english] ?? english : english;
  return text.replace(/\{(\w+)\}/g, (whole, name) => (name in values ? String(values[name]) : whole));
}
