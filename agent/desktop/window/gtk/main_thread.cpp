#include "gtk/main_thread.hpp"

#include <glib.h>

namespace desktop::shell {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Always queued, also on the main thread: a handler that posts work on the object whose signal
// it is handling must not have that work run inside the handler.
void post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace desktop::shell
