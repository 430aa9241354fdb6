// The platform of the viewer's browser, as launch URLs name it.
export function platformOf(nav = navigator) {
  const ua = nav.userAgent ?? '';
  if (ua.includes('iPhone')) return 'iOS';
  if (ua.includes('iPad') || (ua.includes('Macintosh') && (nav.maxTouchPoints ?? 0) > 1)) return 'iPadOS';
  if (ua.includes('Macintosh')) return 'macOS';
  if (ua.includes('Android') || ua.includes('SamsungBrowser')) return 'Android';
  if (ua.includes('Windows')) return 'Windows';
  if (ua.includes('Linux')) return 'Linux';
  if (nav.platform === 'MacIntel') return 'macOS';
  if (nav.platform === 'Win32') return 'Windows';
  return 'Unknown';
}

/**
 * A navigator with the user agent client hints, where the browser has them.
 * @typedef {Navigator & { userAgentData?: { getHighEntropyValues?(keys: string[]): Promise<Record<string, string | undefined>> } }} HintedNavigator
 */

/**
 * @param {HintedNavigator} nav
 * @param {string[]} keys
 */
async function highEntropyHints(nav, keys) {
  try {
    return (await nav.userAgentData?.getHighEntropyValues?.(keys)) ?? null;
  } catch {
    return null;
  }
}

// Windows 7 or 8: the client hints' platform version below 1 when they give one, else the
// user agent's "Windows NT 6." version.
export async function isWindowsBefore10(nav = /** @type {HintedNavigator} */ (navigator)) {
  const hints = await highEntropyHints(nav, ['platformVersion']);
  const version = parseFloat(hints?.platformVersion ?? '');
  if (Number.isFinite(version) && version !== 0) return version < 1;
  return (nav.userAgent ?? '').includes('Windows NT 6.');
}

export async function getDeviceInfo(nav = /** @type {HintedNavigator} */ (navigator)) {
  const hints = await highEntropyHints(nav, ['platform', 'platformVersion', 'architecture', 'model']);
  if (!hints) return { platform: platformOf(nav) };
  /** @type {Record<string, string | undefined>} */
  const record = {
    platform: hints.platform,
    platformVersion: hints.platformVersion,
    universalApiContractVersion: undefined,
    architecture: hints.architecture,
    model: hints.model,
  };
  if (hints.platform === 'Windows') {
    record.universalApiContractVersion = hints.platformVersion;
    const major = parseInt(hints.platformVersion ?? '', 10);
    record.platformVersion = major >= 13 ? '11' : major >= 1 ? '10' : '8';
  }
  return Object.fromEntries(Object.entries(record).filter(([, v]) => v !== undefined && v !== null && v !== ''));
}
