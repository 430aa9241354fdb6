/*
 * Carries out what a deep link asks for, in two stages. The first plans the link and drives the
 * shell at once, from resizing to focusing. The second runs on a task's outcome and makes at most
 * one call on the main window: an error dialog, a navigation script or the default browser.
 */
#include "deep_links/handler.hpp"

#include "deep_links/resolution.hpp"

namespace deep_links {

void handle_deep_link(DeepLinkShell& shell, std::span<const std::string> links,
                      std::string_view app_link_host) {
  if (links.empty()) return;
  auto plan = plan_deep_link(links.front(), app_link_host);
  if (!plan) return;
  // The resize comes before the acceptance test, so a link for another host can still set the
  // size, but gets no task, check or focus.
  if (plan->window_size) shell.set_main_window_size(*plan->window_size);
  if (!plan->accepted) return;
  if (plan->route) {
    shell.start_link_task({*plan->route, plan->link, plan->query, plan->environment, plan->pairs});
  }
  shell.spawn_update_check(plan->update);
  shell.focus_main_window();
}

void finish_resolved_link(MainWindowUi& ui, const LinkTask& task,
                          const std::expected<std::vector<url::Url>, std::string>& resolved,
                          std::string_view base_url) {
  if (!resolved) {
    ui.show_error_dialog(resolved.error());
    return;
  }
  if (task.route == Route::Download) {
    ui.evaluate_script(navigation_script(navigate_download(*resolved, task.pairs), base_url));
  } else if (task.route == Route::Streaming && !resolved->empty()) {
    // front() needs an element, so streaming does nothing on an empty list, while a download still
    // navigates.
    ui.evaluate_script(navigation_script(navigate_streaming(resolved->front(), task.pairs), base_url));
  }
}

void finish_open_link(MainWindowUi& ui, const LinkTask& task, const OpenLinkOrigins& origins,
                      std::string_view base_url) {
  const auto target = open_link_target(task.query, origins);
  if (!target) return;
  if (target->place == OpenPlace::kBrowser) {
    ui.open_in_browser(target->url);
  } else {
    ui.evaluate_script(navigation_script(navigate_open(target->url, task.pairs), base_url));
  }
}

}  // namespace deep_links
