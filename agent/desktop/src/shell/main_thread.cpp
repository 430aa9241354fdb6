/*
 * Runs work on the thread that owns GLib's default main context.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

namespace desktop::shell {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// A caller that already owns the context may see the task run before this returns; otherwise it is
// queued.
void post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // One run only; GLib then calls the destroy function, which deletes the boxed task.
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace desktop::shell
