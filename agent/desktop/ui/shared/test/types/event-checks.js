// Uses of the events the agent pushes that the type check must refuse (as invoke-checks.js does
// for the calls): the event channel's and the updater page's events are typed from the agent's
// own declarations of them, so a kind, a name or a key the agent does not write fails here and
// in the pages that read it. Type-checked only (tsconfig.json), never run.

/**
 * @typedef {import('../../commands.js').DownloadEvent | import('../../commands.js').ContentEvent} ChannelEvent
 * @typedef {import('../../commands.js').UpdateEvent} UpdateEvent
 * @typedef {import('../../commands.js').DownloadItem} DownloadItem
 */

/**
 * @param {ChannelEvent} message
 * @param {UpdateEvent} update
 * @param {DownloadItem} item
 */
export function refusedUses(message, update, item) {
  // @ts-expect-error an event of the channel is of the download or the content kind
  if (message.type === 'downloads') return null;
  // @ts-expect-error only a download's progress carries its counts
  if (message.type === 'download' && message.name !== 'Downloading') return message.downloaded;
  // @ts-expect-error the content library has no downloads in progress
  if (message.type === 'content' && message.name === 'Downloading') return null;
  // @ts-expect-error a download's status is one of the queue's names
  if (item.status === 'Running') return null;
  // @ts-expect-error the end of an update's download carries no data
  if (update.event === 'Finished') return update.data;
  // @ts-expect-error a chunk's length is `chunkLength`
  if (update.event === 'Progress') return update.data.length;
  return null;
}

/**
 * @param {ChannelEvent} message
 * @param {UpdateEvent} update
 */
export function acceptedUses(message, update) {
  if (message.type === 'download' && message.name === 'Downloading') return message.downloaded / message.filesize;
  if (message.type === 'download' && message.name === 'Canceled') return message.item.status;
  if (message.type === 'download' && message.name === 'Failed') return message.error.length;
  if (update.event === 'Started') return update.data.contentLength;
  return message.id;
}
