/*
 * Carries out one deep link by its route, passing either the open target or the resolved URLs on
 * to the main window.
 */
#include "link_tasks/run.hpp"

namespace link_tasks {

boost::asio::awaitable<void> run_link_task(const LinkTaskContext& context, deep_links::LinkTask task) {
  if (task.route == deep_links::Route::Open) {
    // Sessions close before the target is examined, so even a link that opens nothing ends
    // playback.
    if (context.close_all_sessions) co_await context.close_all_sessions();
    deep_links::finish_open_link(context.ui, task, {context.own_origins, context.site_origins},
                                 context.base_url);
    co_return;
  }
  const auto resolved = co_await resolve_link(context.resolve, task.link, task.environment);
  deep_links::finish_resolved_link(context.ui, task, resolved, context.base_url);
}

}  // namespace link_tasks
