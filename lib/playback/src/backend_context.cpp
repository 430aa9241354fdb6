/*
 * Keeps two process-wide shared pointers, the backend context and the URL launcher, behind one
 * mutex. Getters return a copy taken under the lock, so a caller's object outlives a later
 * replacement; each is null until its setter has run.
 */
#include "playback/backend_context.hpp"

#include <mutex>

namespace playback {
namespace {

std::mutex g_mutex;
std::shared_ptr<BackendContext> g_context;    // under g_mutex
std::shared_ptr<UrlLauncher> g_url_launcher;  // under g_mutex

}  // namespace

void set_backend_context(std::shared_ptr<BackendContext> context) {
  std::lock_guard lock(g_mutex);
  g_context = std::move(context);
}

std::shared_ptr<BackendContext> backend_context() {
  std::lock_guard lock(g_mutex);
  return g_context;
}

void set_url_launcher(std::shared_ptr<UrlLauncher> launcher) {
  std::lock_guard lock(g_mutex);
  g_url_launcher = std::move(launcher);
}

std::shared_ptr<UrlLauncher> url_launcher() {
  std::lock_guard lock(g_mutex);
  return g_url_launcher;
}

}  // namespace playback
