import { describe, expect, test } from 'vitest';
import { SERVICE_ORIGINS } from '../../src/build-settings.js';
import { isAllowedOrigin } from '../../src/bridge/relay.js';

const own = 'http://localhost:41234';
// What the shell hands its pages: its servers with this run's ports, and the sites.
const agent = ['http://localhost:41234', 'https://local.agent.invalid:41235', 'https://www.service.example'];

describe('isAllowedOrigin', () => {
  test.each([
    ['the page itself', own, true],
    ["the agent's TLS server on its port", 'https://local.agent.invalid:41235', true],
    ['a site the shell names', 'https://www.service.example', true],
    ['another local program', 'http://localhost:5225', false],
    ['the TLS host on another port', 'https://local.agent.invalid:8443', false],
    ['the TLS host on its default port', 'https://local.agent.invalid', false],
    ['the same port by address', 'http://127.0.0.1:41234', false],
    ['the same host over TLS', 'https://localhost:41234', false],
    ['a name that begins like a trusted one', 'http://localhost:41234.evil.test', false],
    ['a sandboxed frame', 'null', false],
    ['nothing', undefined, false],
  ])('%s: %s', (_what, origin, allowed) => {
    expect(isAllowedOrigin(origin, own, agent)).toBe(allowed);
  });

  test('an opaque page admits no opaque sender', () => {
    expect(isAllowedOrigin('null', 'null', agent)).toBe(false);
  });

  test("the build's service origins are admitted as they stand, nothing near them", () => {
    for (const site of SERVICE_ORIGINS) {
      expect(isAllowedOrigin(site, own, [])).toBe(true);
      expect(isAllowedOrigin(`${site}:8443`, own, [])).toBe(false);
    }
  });
});
