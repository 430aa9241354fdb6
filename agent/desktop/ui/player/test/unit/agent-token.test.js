import { expect, test, vi } from 'vitest';
import { agentOrigins, agentToken, tokenProtocols } from '../../src/bridge/agent-token.js';
import { LOCAL_TLS_HOST } from '../../src/build-settings.js';
import { EventChannel } from '../../src/bridge/event-channel.js';

const TOKEN = '0b6b3c1e-58a4-4d6a-9a4e-3f0e2c9d7a11';
const ENGINE = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)';

test.each([
  [`${ENGINE} Tessaro/${TOKEN}`, TOKEN],
  [ENGINE, null],
  [`${ENGINE} Tessaro/`, null],
  [`${ENGINE}Tessaro/${TOKEN}`, null],
  ['', null],
])('the token of %j is %j', (userAgent, token) => {
  expect(agentToken(userAgent)).toBe(token);
  expect(tokenProtocols(userAgent)).toEqual(token ? [`tessaro.${token}`] : []);
});

test('the agent origins are the page\'s own and the local TLS host\'s, never a site\'s', () => {
  const tls = `https://${LOCAL_TLS_HOST}:5226`;
  const trusted = ['http://localhost:5225', tls, 'https://www.service.example', 'http://localhost:1', 'not a url'];
  expect(agentOrigins('http://localhost:5225', trusted)).toEqual(['http://localhost:5225', tls]);
  expect(agentOrigins('http://localhost:5225', [])).toEqual([]);
});

test('the event channel offers the page\'s token as its subprotocol', async () => {
  const made = [];
  class Socket {
    constructor(url, protocols) { made.push({ url, protocols }); }
  }
  new EventChannel({
    urls: async () => ['http://localhost:5225/'], WebSocketImpl: Socket, onMessage: () => {},
    setTimer: () => {}, protocols: tokenProtocols(`${ENGINE} Tessaro/${TOKEN}`),
  }).start();
  await vi.waitFor(() => expect(made).toHaveLength(1));
  expect(made[0]).toEqual({ url: 'ws://localhost:5225/ws/event', protocols: [`tessaro.${TOKEN}`] });
});
