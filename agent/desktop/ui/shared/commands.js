// The shell's commands that the pages call, by name with their arguments: the calls are typed
// with the table the build makes from the agent's own command table (build/page-commands, made
// by every build of the agent before the pages' check runs), so a misspelt name or argument, or
// a command the agent does not have, fails the check instead of being rejected at run time.

/**
 * @typedef {import('../../../../build/page-commands/commands').Bookmark} Bookmark
 * @typedef {import('../../../../build/page-commands/commands').FinishReason} FinishReason
 * @typedef {import('../../../../build/page-commands/commands').CommandArgs} CommandArgs
 */

/** @typedef {keyof CommandArgs} CommandName */

/**
 * Runs a command by its name; answers its value, rejects with its error.
 * @typedef {<N extends CommandName>(name: N, args?: CommandArgs[N], options?: object) => Promise<any>} Invoke
 */

export {};
