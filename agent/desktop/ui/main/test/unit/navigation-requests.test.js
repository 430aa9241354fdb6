import { expect, test } from 'vitest';
import { acceptNavigationRequests } from '../../src/app/navigation-requests.js';

test('a link handed over before the app takes requests is carried out when it does, in order, once', () => {
  const page = {};
  const take = acceptNavigationRequests(page);
  // The shell's script calls it whenever it is a function; otherwise it loads the page anew.
  expect(typeof page.requestNavigate).toBe('function');
  page.requestNavigate({ pathname: '/command/streaming', search: '?url=a' });
  page.requestNavigate({ pathname: '/command/download', search: '?url=b' });
  const first = [];
  const stop = take((target) => first.push(target.search));
  expect(first).toEqual(['?url=a', '?url=b']);
  page.requestNavigate({ pathname: '/command/open', search: '?url=c' });
  expect(first).toEqual(['?url=a', '?url=b', '?url=c']);

  // The app hands in a new handler as its state changes: only the newest one hears a request.
  const second = [];
  const stopSecond = take((target) => second.push(target.search));
  stop();
  page.requestNavigate({ pathname: '/command/open', search: '?url=d' });
  expect(first).toEqual(['?url=a', '?url=b', '?url=c']);
  expect(second).toEqual(['?url=d']);
  // Between two handlers a request waits for the next one.
  stopSecond();
  page.requestNavigate({ pathname: '/command/open', search: '?url=e' });
  const third = [];
  take((target) => third.push(target.search));
  expect(third).toEqual(['?url=e']);
});
