import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import { ENGLISH, KOREAN } from './texts.js';

const STORE_KEY = 'i18nextLng';
const SHELL_KEY = 'shellLocale';
const LANGUAGES = ['ko', 'en'];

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
// reload keeps it); Korean outside the shell. The browser's own languages and the document's
// lang attribute are not asked: the web view's are not the desktop's.
export function detectLanguage(search = window.location.search) {
  const query = new URLSearchParams(search);
  const chosen = [query.get('lng'), cookie('i18next'), stored(window.localStorage), stored(window.sessionStorage)]
    .map(pageLanguage).find(Boolean);
  return chosen ?? pageLanguage(query.get('locale')) ?? pageLanguage(stored(window.sessionStorage, SHELL_KEY)) ?? 'ko';
}

export async function initTexts() {
  const query = new URLSearchParams(window.location.search);
  const lng = detectLanguage();
  // Only a choice is kept for later runs; the shell's language is asked again at every start.
  if (pageLanguage(query.get('lng'))) store(window.localStorage, STORE_KEY, lng);
  const shell = pageLanguage(query.get('locale'));
  if (shell) store(window.sessionStorage, SHELL_KEY, shell);
  await i18next.use(initReactI18next).init({
    resources: { ko: { translation: KOREAN }, en: { translation: ENGLISH } },
    lng,
    supportedLngs: LANGUAGES,
    // English shows the keys themselves; Korean falls back to nothing else.
    fallbackLng: lng === 'en' ? false : 'ko',
    keySeparator: false,
    nsSeparator: false,
    interpolation: { escapeValue: false, prefix: '{{', suffix: '}}' },
    returnEmptyString: false,
  });
  return i18next;
}
