import i18next from 'i18next';
import { initReactI18next } from 'react-i18next';
import { detectLanguage, keepLanguage, LANGUAGES } from 'agent-ui-shared/language.js';
import { ENGLISH, KOREAN } from './texts.js';

export async function initTexts() {
  const lng = detectLanguage();
  keepLanguage();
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
