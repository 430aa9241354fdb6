// The shell's commands that the pages call, by name with their arguments: the calls are typed
// with the table the build makes from the agent's own command table (build/page-commands, made
// by every build of the agent before the pages' check runs), so a misspelt name or argument, a
// left-out argument object, a command the agent does not have or a wrong use of an answer fails
// the check instead of at run time.

/**
 * @typedef {import('../../../../build/page-commands/commands').Bookmark} Bookmark
 * @typedef {import('../../../../build/page-commands/commands').PlaybackFinishReason} FinishReason
 * @typedef {import('../../../../build/page-commands/commands').Subtitle} Subtitle
 * @typedef {import('../../../../build/page-commands/commands').Update} Update
 * @typedef {import('../../../../build/page-commands/commands').UpdateEvent} UpdateEvent
 * @typedef {import('../../../../build/page-commands/commands').Notification} Notification
 * @typedef {import('../../../../build/page-commands/commands').PlaybackLog} PlaybackLog
 * @typedef {import('../../../../build/page-commands/commands').WatermarkSettings} WatermarkSettings
 * @typedef {import('../../../../build/page-commands/commands').ContentItem} ContentItem
 * @typedef {import('../../../../build/page-commands/commands').DownloadItem} DownloadItem
 * @typedef {import('../../../../build/page-commands/commands').DownloadEvent} DownloadEvent
 * @typedef {import('../../../../build/page-commands/commands').ContentEvent} ContentEvent
 * @typedef {import('../../../../build/page-commands/commands').CommandArgs} CommandArgs
 * @typedef {import('../../../../build/page-commands/commands').CommandAnswers} CommandAnswers
 */

/** @typedef {keyof CommandArgs} CommandName */

/**
 * Runs a command by its name; answers its value, rejects with its error.
 * @typedef {import('../../../../build/page-commands/commands').Invoke} Invoke
 */

export {};
