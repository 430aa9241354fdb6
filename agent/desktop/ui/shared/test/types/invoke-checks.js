// Calls the type check must refuse: each line under `@ts-expect-error` is a fault the typed
// command table catches, and the check fails should the table ever let one of them through.
// Type-checked only (tsconfig.json), never run.

/** @param {import('../../commands.js').Invoke} invoke */
export async function refusedCalls(invoke) {
  // @ts-expect-error a command the agent does not have
  await invoke('get_hosts_url');
  // @ts-expect-error a call without the argument object its required keys are in
  await invoke('get_subtitles');
  // @ts-expect-error the notification's options are required
  await invoke('plugin:notification|notify', {});
  // @ts-expect-error the updater's endpoints are required
  await invoke('plugin:updater|check', {});
  // @ts-expect-error a misspelt argument
  await invoke('set_fullscreen', { fulscreen: true });
  // @ts-expect-error the host URL is a text, not a URL
  (await invoke('get_host_url')).origin;
  // @ts-expect-error a bookmark has `pos`, not `position`
  (await invoke('get_bookmarks', { streamUrl: '' }))[0].position;
  // @ts-expect-error a check answers null when nothing newer is offered
  (await invoke('plugin:updater|check', { endpoints: [] })).version;
}

/** @param {import('../../commands.js').Invoke} invoke */
export async function acceptedCalls(invoke) {
  // Arguments that are all optional may be left out, and a call of no arguments takes none.
  await invoke('plugin:window|show');
  await invoke('plugin:window|set_title', { value: 'A title' });
  await invoke('close_sessions');
  const host = new URL(await invoke('get_host_url'));
  const update = await invoke('plugin:updater|check', { endpoints: [null] });
  return [host.origin, update?.currentVersion, (await invoke('get_bookmarks', { streamUrl: '' }))[0]?.pos];
}
