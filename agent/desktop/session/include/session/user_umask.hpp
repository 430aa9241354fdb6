// Everything the agent makes is the user's alone, the web engine's folders and files included,
// which the engine's own processes make with the umask they inherit. The programs the agent
// starts for the user (the browser, a file's application) work with the user's own umask.
#pragma once

namespace desktop::session {

// Once at start, before any file or process is made: files are made under umask 077 from here on.
void make_files_private();

// In a child between fork and exec (async-signal-safe): the umask the user started the agent with.
void restore_user_umask();

}  // namespace desktop::session
