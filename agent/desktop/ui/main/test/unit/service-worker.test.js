import { afterEach, expect, test, vi } from 'vitest';

// A fresh module for each test: the registration's outcome is the page's, kept once known.
const load = async () => {
  vi.resetModules();
  return import('../../src/app/service-worker.js');
};

/** A stand-in for `navigator.serviceWorker` whose registration and activation the test settles. */
function container({ registers = true } = {}) {
  const listeners = [];
  const worker = {
    controller: null,
    addEventListener: (type, listener) => { if (type === 'controllerchange') listeners.push(listener); },
    // The worker activates and claims the page.
    activate: () => {
      worker.controller = {};
      listeners.forEach((listener) => listener());
    },
    register: vi.fn(() => (registers ? Promise.resolve({}) : Promise.reject(new Error('refused')))),
  };
  return worker;
}

const settled = async (promise) => {
  let state = 'pending';
  promise.then((value) => { state = value; });
  await vi.advanceTimersByTimeAsync(0);
  return state;
};

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

test('the frame waits until the registered worker is active, however long it was asked before', async () => {
  vi.useFakeTimers();
  const { registerService, serviceActive, SERVICE_WAIT_MS } = await load();
  const worker = container();
  const waited = serviceActive(worker);
  expect(await settled(waited)).toBe('pending');
  await registerService(worker);
  expect(worker.register).toHaveBeenCalledWith('/vantelo-service.js', { updateViaCache: 'none' });
  await vi.advanceTimersByTimeAsync(SERVICE_WAIT_MS / 2);
  expect(await settled(waited)).toBe('pending');
  worker.activate();
  expect(await settled(waited)).toBe('active');
  // A page under the worker answers at once, as on a profile that ran before.
  expect(await settled(serviceActive(worker))).toBe('active');
});

test.each([
  ['without service workers the frame opens at once', false, { registered: null, after: 0, state: 'none' }],
  ['a failed registration opens it at once, with the failure logged', true, { registered: false, after: 0, state: 'none' }],
  ['a worker that never activates is late after the wait, and says so', true, { registered: true, after: 'wait', state: 'late' }],
])('%s', async (_, hasWorkers, { registered, after, state }) => {
  vi.useFakeTimers();
  const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  const { registerService, serviceActive, SERVICE_WAIT_MS } = await load();
  const worker = hasWorkers ? container({ registers: registered }) : undefined;
  const waited = serviceActive(worker);
  if (registered !== null) await registerService(worker);
  if (after === 'wait') {
    await vi.advanceTimersByTimeAsync(SERVICE_WAIT_MS - 1);
    expect(await settled(waited)).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
  }
  expect(await settled(waited)).toBe(state);
  if (registered === false) expect(errors).toHaveBeenCalledWith('Vantelo service registration failed: ', expect.any(Error));
  if (state === 'late') expect(errors).toHaveBeenCalledWith('Vantelo service is not active: the player does not open');
  else expect(errors).not.toHaveBeenCalledWith('Vantelo service is not active: the player does not open');
});
