import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import { toMediaItem } from 'agent-player/src/bridge/media-item.js';
import { buildLaunchUrl, contentUrl, launchParts, LaunchType, linkRequest, MAX_UNSIGNED_BYTES, unsignedLength } from '../../src/sdk/launch-url.js';
import { getDeviceInfo, isWindowsBefore10, platformOf } from '../../src/sdk/platform.js';
import { hmacSha256, sha256 } from '../../src/sdk/sha256.js';
import { formSerialize, signedQuery, signedText } from '../../src/sdk/signature.js';

// Written by the agent's own signature code (deep_links tests), so both sides sign alike.
const VECTORS = JSON.parse(readFileSync(new URL('../../../../deep_links/test/data/sdk-link-vectors.json', import.meta.url), 'utf8'));
const HOSTS = { appLink: 'link.service.invalid', app: 'app.service.invalid', api: 'api.service.invalid', androidPackage: 'pkg.test' };
const NOW = 1767225600;
const enc = new TextEncoder();
const hex = (bytes) => [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
const queryOf = (link) => [...new URLSearchParams(link.slice(link.indexOf('?') + 1, link.includes('#') ? link.indexOf('#') : undefined))];

describe('signing as the agent checks it', () => {
  test.each(VECTORS.map((v) => [v.name, v]))('%s', (_, vector) => {
    const t = vector.pairs.findLast(([k]) => k === 't')[1];
    expect(signedText(vector.pairs, t)).toBe(vector.signedText);
    expect(`${vector.base}?${signedQuery(vector.pairs)}`).toBe(vector.link);
  });

  test('a Windows streaming launch of the SDK is exactly the agent-signed vector', async () => {
    const vector = VECTORS[0];
    const params = vector.pairs.slice(0, 3);
    const link = await buildLaunchUrl({ kind: LaunchType.Streaming, params, platform: 'Windows', hosts: HOSTS, now: NOW });
    expect(link).toBe(vector.link);
  });
});

test('SHA-256 and HMAC-SHA-256 known answers', () => {
  expect(hex(sha256(enc.encode('')))).toBe('e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');
  expect(hex(sha256(enc.encode('abc')))).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  expect(hex(sha256(enc.encode('a'.repeat(1000))))).toBe('41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3');
  // RFC 4231 cases 2 and 6 (a key longer than the block).
  expect(hex(hmacSha256(enc.encode('Jefe'), enc.encode('what do ya want for nothing?'))))
    .toBe('5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843');
  expect(hex(hmacSha256(new Uint8Array(131).fill(0xaa), enc.encode('Test Using Larger Than Block-Size Key - Hash Key First'))))
    .toBe('60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54');
});

test('the form encoding keeps letters, digits and *-._, writes a space as + and the rest as %XX', () => {
  expect(formSerialize([['k~ e*y', 'a b~c*d-e.f_g/h:%&=강']]))
    .toBe('k%7E+e*y=a+b%7Ec*d-e.f_g%2Fh%3A%25%26%3D%EA%B0%95');
});

describe('content URLs', () => {
  test('the item travels as its configuration, with the older readers keys', () => {
    const url = contentUrl({ url: 'https://m.example/a.mp4?x=1', returnUrl: 'https://site/back', seekable: false, drm: { appId: 'A' } });
    expect(url.searchParams.get('_KXVO_RET_')).toBe('https://site/back');
    expect(url.searchParams.get('_KXVO_SEEKABLE_')).toBe('false');
    const item = toMediaItem(url);
    expect(item).toMatchObject({ returnUrl: 'https://site/back', seekable: false, drm: { appId: 'A' } });
  });
  test.each([
    [{}, ''], [{ startTime: 0 }, '#t=0'], [{ seekable: true }, ''],
    [{ startTime: { value: 12, syncedAt: new Date(1700000000999) } }, '#t=12;synced_at=1700000000'],
    [{ startTime: { value: 3 } }, '#t=3'],
  ])('start time %o gives the fragment "%s"', (extra, hash) => {
    const url = contentUrl({ url: 'https://m.example/a.mp4', ...extra });
    expect(url.hash).toBe(hash);
    expect(url.searchParams.has('_KXVO_SEEKABLE_')).toBe(false);
  });
  test('an invalid media URL is refused', () => {
    expect(() => contentUrl({ url: 'not a url' })).toThrow();
  });
});

describe('launch URLs', () => {
  const build = (opts) => buildLaunchUrl({ kind: LaunchType.Streaming, params: [['url', 'https://m.example/a.mp4']], platform: 'Windows', hosts: HOSTS, now: NOW, ...opts });

  test.each([
    ['Windows 10 or later streams on the other scheme', { platform: 'Windows' }, 'x-vantelo-agent-alt://'],
    ['Windows 7 or 8 on the main scheme', { platform: 'Windows', before10: true }, 'x-vantelo-agent://'],
    ['opening a page on the main scheme', { kind: LaunchType.OpeningPage }, 'x-vantelo-agent://'],
    ['macOS', { platform: 'macOS' }, 'x-vantelo-agent://'],
    ['Linux', { platform: 'Linux' }, 'x-vantelo-agent://'],
    ['iOS through https', { platform: 'iOS' }, 'https://'],
    ['Android through an intent', { platform: 'Android' }, 'intent://'],
  ])('%s', async (_, opts, start) => {
    const link = await build(opts);
    expect(link.startsWith(`${start}link.service.invalid/`)).toBe(true);
    if (opts.platform === 'Android') expect(link.endsWith('#Intent;scheme=x-vantelo-agent;package=pkg.test;end')).toBe(true);
  });

  test('desktops name the update host and the lowest version; env dev is named, prod is not', async () => {
    const keys = (link) => queryOf(link).map(([k]) => k);
    expect(keys(await build({ config: { minVersion: '2.1.0', env: 'dev' } })))
      .toEqual(['url', 't', 'e', 'os', 'v', 'min_ver', 'env', 'res_domain', 's']);
    expect(keys(await build({ platform: 'iOS', config: { minVersion: '2.1.0', env: 'prod' } }))).toEqual(['url', 't', 'e', 'os', 'v', 's']);
    expect(queryOf(await build({ platform: 'macOS' })).find(([k]) => k === 'res_domain')[1]).toBe('app.service.invalid');
  });

  test('a Windows URL longer than 2019 bytes moves its URLs, in order, into one link', async () => {
    const kind = LaunchType.Downloading;
    const first = 'https://m.example/a';
    const second = (n) => `https://m.example/${'b'.repeat(n)}`;
    const params = (n) => [['url', first], ['url', second(n)]];
    const parts = (n, platform = 'Windows') => launchParts({ kind, params: params(n), platform, hosts: HOSTS, now: NOW });
    let n = 1;
    while (unsignedLength(parts(n)) < MAX_UNSIGNED_BYTES) n += 1;
    expect(unsignedLength(parts(n))).toBe(MAX_UNSIGNED_BYTES);
    const created = [];
    const createLink = async (urls) => { created.push(urls); return 'CODE'; };

    const atLimit = await build({ kind, params: params(n), createLink });
    expect(created).toEqual([]);
    expect(queryOf(atLimit).filter(([k]) => k === 'url')).toHaveLength(2);
    const over = await build({ kind, params: params(n + 1), createLink });
    expect(created).toEqual([[first, second(n + 1)]]);
    expect(queryOf(over)).toEqual([...parts(n + 1).pairs.filter(([k]) => k !== 'url'), ['link', 'CODE'], ['s', expect.any(String)]]);
    const mac = await build({ kind, platform: 'macOS', params: params(n + 1), createLink });
    expect(created).toHaveLength(1);
    expect(queryOf(mac).filter(([k]) => k === 'url')).toHaveLength(2);
  });

  test('a failed link request ends the launch with its error', async () => {
    const params = [['url', `https://m.example/${'x'.repeat(3000)}`]];
    await expect(build({ params, createLink: async () => { throw new Error('link refused'); } })).rejects.toThrow('link refused');
  });
});

test('the link request signs its body with the time as the key', () => {
  const request = linkRequest(['https://m.example/a'], { env: 'dev', hosts: HOSTS, now: NOW });
  expect(request.init.body).toBe('{"url":["https://m.example/a"],"env":"dev"}');
  const url = new URL(request.url);
  expect(url.origin + url.pathname).toBe('https://api.service.invalid/dev/link');
  expect(url.searchParams.get('t')).toBe(String(NOW));
  const mac = hmacSha256(enc.encode(String(NOW)), enc.encode(request.init.body));
  expect(url.searchParams.get('s')).toBe(Buffer.from(mac).toString('base64url'));
  expect(request.init.headers['X-Client-Date']).toBe('Thu, 01 Jan 2026 00:00:00 GMT');
  expect(linkRequest([], { env: 'prod', hosts: HOSTS, now: NOW }).url.startsWith('https://api.service.invalid/link?')).toBe(true);
  expect(linkRequest([], { hosts: HOSTS, now: NOW }).init.body).toBe('{"url":[],"env":null}');
});

describe('platform and device', () => {
  test.each([
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', 0, '', 'iOS'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0)', 0, '', 'iPadOS'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 5, '', 'iPadOS'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 0, '', 'macOS'],
    ['Mozilla/5.0 (Linux; Android 14) SamsungBrowser/24', 0, '', 'Android'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 0, '', 'Windows'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 0, '', 'Linux'],
    ['Other', 0, 'MacIntel', 'macOS'],
    ['Other', 0, 'Win32', 'Windows'],
    ['Other', 0, 'Amiga', 'Unknown'],
  ])('%s (%d touch points, %s)', (userAgent, maxTouchPoints, platform, name) => {
    expect(platformOf({ userAgent, maxTouchPoints, platform })).toBe(name);
  });

  test('Windows before 10: the client hints decide when they give a version, else the user agent', async () => {
    const hints = (platformVersion) => ({ getHighEntropyValues: async () => ({ platformVersion }) });
    const nt6 = 'Mozilla/5.0 (Windows NT 6.1)';
    expect(await isWindowsBefore10({ userAgent: nt6, userAgentData: hints('0.3.0') })).toBe(true);
    expect(await isWindowsBefore10({ userAgent: nt6, userAgentData: hints('15.0.0') })).toBe(false);
    expect(await isWindowsBefore10({ userAgent: nt6, userAgentData: hints('0.0.0') })).toBe(true);
    expect(await isWindowsBefore10({ userAgent: 'Mozilla/5.0 (Windows NT 10.0)' })).toBe(false);
  });

  test('device info maps the Windows version and drops empty keys', async () => {
    const nav = (values) => ({ userAgent: 'x', userAgentData: { getHighEntropyValues: async () => values } });
    expect(await getDeviceInfo(nav({ platform: 'Windows', platformVersion: '15.0.0', architecture: 'x86', model: '' })))
      .toEqual({ platform: 'Windows', platformVersion: '11', universalApiContractVersion: '15.0.0', architecture: 'x86' });
    expect((await getDeviceInfo(nav({ platform: 'Windows', platformVersion: '7.0.0' }))).platformVersion).toBe('10');
    expect((await getDeviceInfo(nav({ platform: 'Windows', platformVersion: '0.1.0' }))).platformVersion).toBe('8');
    expect(await getDeviceInfo({ userAgent: 'Mozilla/5.0 (X11; Linux x86_64)' })).toEqual({ platform: 'Linux' });
  });
});
