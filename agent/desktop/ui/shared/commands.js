// The shell's commands that the pages call, by name with their arguments: the calls are typed
// with this table (`npm run check`), so a misspelt name or argument fails the check instead of
// being rejected at run time. A command the agent adds for its pages is added here.

/**
 * @typedef {{ title?: string | null, pos: number }} Bookmark
 * @typedef {{ streamUrl: string }} OnStream
 * @typedef {'Ended' | 'UserExited' | 'Error'} FinishReason
 */

/**
 * @typedef {{
 *   get_host_url: undefined,
 *   get_localhost_url: undefined,
 *   send_offline_playback_logs: undefined,
 *   open_video_stream: { url: string },
 *   close_video_stream: OnStream,
 *   get_session_error: OnStream,
 *   get_session_settings: OnStream,
 *   get_subtitles: OnStream,
 *   get_bookmarks: OnStream,
 *   stash_bookmarks: OnStream & { bookmarks: Bookmark[] },
 *   update_bookmarks: OnStream & { bookmarks: Bookmark[] },
 *   update_duration: OnStream & { secs: number },
 *   update_current_position: OnStream & { secs: number },
 *   add_session_log: OnStream & { log: object },
 *   notify_playback_progress: OnStream,
 *   notify_playback_finish: OnStream & { reason: FinishReason },
 *   alert_dialog: { message: string },
 *   set_fullscreen: { fullscreen: boolean },
 *   "plugin:window|show": { label: string },
 *   "plugin:window|close": undefined,
 *   "plugin:window|set_title": { label: string, value: string },
 *   "plugin:dialog|confirm": { message: string },
 *   "plugin:opener|open_url": { url: string },
 * }} CommandArgs
 */

/** @typedef {keyof CommandArgs} CommandName */

/**
 * Runs a command by its name; answers its value, rejects with its error.
 * @typedef {<N extends CommandName>(name: N, args?: CommandArgs[N], options?: object) => Promise<any>} Invoke
 */

export {};
