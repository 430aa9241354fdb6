// Deep links and updates in the running shell: links of a start's arguments (this start's or a
// later one's) handled against the main window, their tasks on the runtime, the update checks
// and the updater window with its page's commands.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_call.hpp"
#include "commands/services.hpp"
#include "deep_links/handler.hpp"
#include "http_client/options.hpp"
#include "link_tasks/run.hpp"
#include "links/updater_commands.hpp"
#include "shell/shell.hpp"
#include "updater/check_task.hpp"
#include "updater/page_updater.hpp"
#include "webview/trusted_origins.hpp"

namespace desktop {

struct LinkSettings {
  std::string app_link_host;
  link_tasks::ResolveSettings resolve;
  updater::UpdateSettings update;
  // The update host's client (tests: the test CA).
  std::optional<std::filesystem::path> update_ca_file;
  std::string public_key;
  // The program file an installed update replaces.
  std::filesystem::path program;
  std::chrono::milliseconds check_delay = updater::kCheckDelay;

  // The build's hosts, key and version.
  static LinkSettings from_build(std::filesystem::path program);
};

class DesktopLinks final : private deep_links::DeepLinkShell,
                           private deep_links::MainWindowUi,
                           private updater::UpdaterWindow {
 public:
  // Made by setup once the main window exists; lives until the process ends. Open links show
  // in the main window only the pages `trusted` places there (it outlives the links).
  DesktopLinks(shell::Shell& shell, BackendInfo& backend, playback::Client& playback,
               std::string product_name, LinkSettings settings, const TrustedOrigins& trusted);
  ~DesktopLinks() override;

  // The first update check, at start.
  void start();
  // The arguments after the program path of this start or a later one (main thread): a deep link
  // when they are one URL of the agent's schemes, else nothing.
  void open_start_arguments(const std::vector<std::string>& arguments);

  // The updater page's commands, for the router.
  UpdaterCommands& updater_commands() { return updater_commands_; }

 private:
  // deep_links::DeepLinkShell
  void set_main_window_size(deep_links::WindowSize size) override;
  void focus_main_window() override;
  void start_link_task(deep_links::LinkTask task) override;
  void spawn_update_check(deep_links::UpdateRequest request) override;
  // deep_links::MainWindowUi
  void evaluate_script(std::string script) override;
  void show_error_dialog(std::string text) override;
  void open_in_browser(const url::Url& page) override;
  // updater::UpdaterWindow
  bool is_open() override;
  [[nodiscard]] std::expected<void, std::string> open(const std::string& page_path) override;

  void send_to(const std::string& label, std::string script);

  shell::Shell& shell_;
  BackendInfo& backend_;
  std::string product_name_;
  LinkSettings settings_;
  std::unique_ptr<DownloadUi> dialogs_;
  link_tasks::LinkTaskContext task_context_;
  updater::PageUpdater page_updater_;
  UpdaterCommands updater_commands_;
  updater::UpdateChecker checker_;
};

}  // namespace desktop
