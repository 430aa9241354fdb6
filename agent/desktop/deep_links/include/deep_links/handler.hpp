// The entry of a delivered deep link into the shell, and the end of each link task, written
// against the small interfaces the shell implements.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "deep_links/link.hpp"
#include "deep_links/navigation.hpp"
#include "deep_links/resolution.hpp"
#include "url/url.hpp"

namespace deep_links {

// One command of an accepted link, to run as a task of its own.
struct LinkTask {
  Route route;
  url::Url link;
  QueryMap query;
  std::string environment;  // streaming and download
  LinkPairs pairs;
};

// What handle_deep_link asks of the shell. Each call returns at once.
class DeepLinkShell {
 public:
  virtual ~DeepLinkShell() = default;
  // Sets the main window's size in logical pixels; failures are the shell's to log.
  virtual void set_main_window_size(WindowSize size) = 0;
  virtual void focus_main_window() = 0;
  // Runs the task detached on the runtime (resolution, then finish_resolved_link; for an open
  // task, the closing of the sessions, then finish_open_link).
  virtual void start_link_task(LinkTask task) = 0;
  virtual void spawn_update_check(UpdateRequest request) = 0;
};

// Only the first link is handled: resize when asked (whatever the host), then for the app-link
// host the route's task, the update check and the focus.
void handle_deep_link(DeepLinkShell& shell, std::span<const std::string> links,
                      std::string_view app_link_host);

// What a finished link task asks of the main window.
class MainWindowUi {
 public:
  virtual ~MainWindowUi() = default;
  // Hands the script to the main web view without waiting for it.
  virtual void evaluate_script(std::string script) = 0;
  // A message dialog of the error kind with one OK button, titled with the product name, shown
  // without waiting.
  virtual void show_error_dialog(std::string text) = 0;
  // Hands a web page to the user's default browser without waiting; failures are the UI's to log.
  virtual void open_in_browser(const url::Url& page) = 0;
};

// Ends a streaming or download task with its resolution's result: the error dialog, or the
// navigation (streaming: the first URL, none when the list is empty; download: every URL).
void finish_resolved_link(MainWindowUi& ui, const LinkTask& task,
                          const std::expected<std::vector<url::Url>, std::string>& resolved,
                          std::string_view base_url);

// Ends an open task once every playback session is closed: the main window navigates to the
// link's page, or the default browser gets it, as open_link_target places it.
void finish_open_link(MainWindowUi& ui, const LinkTask& task, const OpenLinkOrigins& origins,
                      std::string_view base_url);

}  // namespace deep_links
