import { HOSTS } from './hosts.js';

const TEXTS = {
  en: {
    opening: 'Opening the app...',
    notInstalled: 'If the app is not installed or fails to launch, please download and install the app.',
    download: 'Download the app',
    close: 'Close',
  },
  ko: {
    opening: '앱을 여는 중입니다...',
    notInstalled: '앱이 설치되어 있지 않거나, 버전 업데이트를 위해 재설치가 필요합니다.',
    download: '앱 다운로드',
    close: '닫기',
  },
};

export function modalTexts(language = navigator.language) {
  const lang = String(language ?? '').split('-')[0] || 'en';
  return lang === 'ko' ? TEXTS.ko : TEXTS.en;
}

const REVEAL_MS = 2000;
const CHECK_MS = 1000;

/** @param {{ windows?: string, mac?: string } | undefined} versions */
function installerUrl(versions) {
  const url = new URL(`https://${HOSTS.appLink}/`);
  if (versions?.windows) url.searchParams.set('windows-version', versions.windows);
  if (versions?.mac) url.searchParams.set('darwin-version', versions.mac);
  return url.href;
}

/**
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag
 * @param {string} style
 * @param {string} [text]
 * @returns {HTMLElementTagNameMap[K]}
 */
function element(tag, style, text) {
  const node = document.createElement(tag);
  node.style.cssText = style;
  if (text !== undefined) node.textContent = text;
  return node;
}

// The dialog shown while the agent starts; it closes once the page loses the focus (the
// agent came up) and offers the installer after two seconds.
/**
 * @param {string} launchUrl
 * @param {{ appVersionToInstall?: { windows?: string, mac?: string } }} config
 */
export function showLaunchModal(launchUrl, config) {
  const t = modalTexts();
  // The dialog takes the focus when it opens; it shows no focus ring (no border at all).
  const dialog = element('dialog', 'width:260px;border:none;outline:none;border-radius:10px;padding:1rem;'
    + 'box-shadow:0 4px 20px rgba(0, 0, 0, 0.2);font-family:\'Segoe UI\', sans-serif;font-size:0.9em;'
    + 'text-align:center;background:#fff;user-select:none;');
  const close = element('button', 'position:absolute;top:10px;right:10px;font-size:18px;color:#888;'
    + 'background:none;border:none;cursor:pointer;opacity:0;');
  close.innerHTML = '&times;';
  close.setAttribute('aria-label', t.close);
  close.inert = true;
  const title = element('div', 'font-size:0.9em;', t.opening);
  const spinner = element('div', 'width:40px;height:40px;margin:20px auto;border:5px solid #ddd;'
    + 'border-top-color:#4285f4;border-radius:50%;box-sizing:border-box;animation:vantelo-spin 1s linear infinite;');
  const keyframes = element('style', '', '@keyframes vantelo-spin { to { transform: rotate(360deg); } }');
  const hidden = element('div', 'display:none;');
  hidden.append(element('p', 'font-weight:bold;', t.notInstalled));
  const link = element('a', 'display:inline-block;background:#4285f4;color:#fff;font-weight:bold;font-size:14px;'
    + 'padding:12px 24px;border-radius:8px;text-decoration:none;', t.download);
  link.href = installerUrl(config.appVersionToInstall);
  link.target = '_blank';
  link.rel = 'noopener';
  hidden.append(link);
  dialog.append(keyframes, close, title, spinner, hidden);
  document.body.append(dialog);
  dialog.showModal();

  /** @type {HTMLIFrameElement | null} */
  let frame = null;
  /** @type {ReturnType<typeof setInterval> | undefined} */
  let timer;
  const finish = () => {
    clearInterval(timer);
    clearTimeout(reveal);
    window.removeEventListener('blur', onBlur);
    frame?.remove();
    dialog.remove();
  };
  const started = () => !document.hasFocus();
  const onBlur = () => {
    if (started()) return finish();
    timer ??= setInterval(() => { if (started()) finish(); }, CHECK_MS);
    return undefined;
  };
  window.addEventListener('blur', onBlur, { once: true });
  const reveal = setTimeout(() => {
    hidden.style.display = 'block';
    close.style.opacity = '1';
    close.inert = false;
  }, REVEAL_MS);
  close.addEventListener('click', finish);

  if ((navigator.vendor ?? '').includes('Apple')) {
    frame = element('iframe', 'display:none;');
    frame.src = launchUrl;
    document.body.append(frame);
  } else {
    window.location.href = launchUrl;
  }
  return { close: finish, dialog };
}
