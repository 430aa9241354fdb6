import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import { ENGLISH, KOREAN } from './texts.js';

const STORE_KEY = 'i18nextLng';
const LANGUAGES = ['ko', 'en'];

function cookie(name) {
  const hit = document.cookie.split('; ').find((c) => c.startsWith(`${name}=`));
  return hit ? decodeURIComponent(hit.slice(name.length + 1)) : null;
}

function stored(storage) {
  try {
    return storage.getItem(STORE_KEY);
  } catch {
    return null;
  }
}

// The language in the detection order: query "lng", cookie "i18next", local and session
// storage "i18nextLng"; Korean unless one of them names English. The browser's own languages
// and the document's lang attribute always give Korean, so the page speaks Korean by default.
export function detectLanguage(search = window.location.search) {
  const candidates = [new URLSearchParams(search).get('lng'), cookie('i18next'),
    stored(window.localStorage), stored(window.sessionStorage)];
  const found = candidates.find((c) => c && LANGUAGES.includes(c.split('-')[0].toLowerCase()));
  return found ? found.split('-')[0].toLowerCase() : 'ko';
}

export async function initTexts() {
  const lng = detectLanguage();
  try {
    window.localStorage.setItem(STORE_KEY, lng);
  } catch {
    // Storage may be unavailable; the language is still used for this page.
  }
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
