/*
 * Carries out what deep links and update checks ask of the running shell, which they reach through
 * the private interfaces implemented here. Scripts for the main and the updater page are posted to
 * the shell's event loop without waiting, while opening the updater window posts its work and
 * waits for the result. Shell calls whose failure has no caller to go to leave it in the log.
 */
#include "links/desktop_links.hpp"

#include <algorithm>
#include <cmath>
#include <future>

#include "build_settings/build_settings.hpp"
#include "log/log.hpp"
#include "playback/client.hpp"
#include "runtime/runtime.hpp"
#include "updater/install.hpp"

namespace desktop {
namespace {

constexpr std::string_view kTarget = "agent_app";
constexpr const char* kMain = "main";
constexpr const char* kUpdater = "updater";
// Connecting and reading the manifest; a package download is bounded by silence only.
constexpr std::chrono::seconds kUpdateConnectTimeout{30};
constexpr std::chrono::seconds kManifestTimeout{60};
constexpr std::chrono::seconds kPackageStallTimeout{60};

// For shell calls made from methods that return nothing: the error ends here, in the log.
void log_failure(const std::expected<void, std::string>& result) {
  if (!result) AGENT_LOG_ERROR(kTarget, "", logging::field("e", result.error()));
}

// Removes one slash at most, so that appending a path that begins with a slash gives no double
// one.
std::string without_trailing_slash(std::string text) {
  if (text.ends_with('/')) text.pop_back();
  return text;
}

// A download gets no limit on its total time, only on a silence between reads, so a large package
// on a slow line can finish; a manifest must arrive whole within its limit.
http_client::ClientOptions update_client(const LinkSettings& settings, bool download) {
  http_client::ClientOptions options{.connect_timeout = kUpdateConnectTimeout,
                                     .ca_file = settings.update_ca_file};
  if (download) {
    options.read_timeout = kPackageStallTimeout;
  } else {
    options.timeout = kManifestTimeout;
  }
  return options;
}

}  // namespace

LinkSettings LinkSettings::from_build(std::filesystem::path program) {
  LinkSettings settings;
  settings.app_link_host = std::string(build_settings::kAppLinkHost);
  settings.resolve.api_host = std::string(build_settings::kServiceApiProductHost);
  settings.resolve.api_key = std::string(build_settings::kServiceApiKey);
  settings.update = updater::UpdateSettings::from_build();
  settings.public_key = std::string(updater::configured_public_key());
  settings.program = std::move(program);
  return settings;
}

// Members are initialised in the order the class declares them: settings_ takes the moved settings
// before the later members read it, and page_updater_ exists before the commands that refer to it.
// The playback client is captured by reference and must outlive its use by the link tasks.
DesktopLinks::DesktopLinks(shell::Shell& shell, BackendInfo& backend, playback::Client& playback,
                           std::string product_name, LinkSettings settings, const TrustedOrigins& trusted)
    : shell_(shell),
      backend_(backend),
      product_name_(std::move(product_name)),
      settings_(std::move(settings)),
      dialogs_(shell.download_ui(kMain)),
      task_context_{*this,         settings_.resolve, [&playback] { return playback.close_all_sessions(); },
                    trusted.own(), trusted.sites(),   without_trailing_slash(backend.localhost_http_url())},
      page_updater_(settings_.update, update_client(settings_, true), settings_.program,
                    settings_.public_key),
      updater_commands_(page_updater_, [this](std::string script) { send_to(kUpdater, std::move(script)); }),
      checker_(settings_.update, update_client(settings_, false), *this, settings_.check_delay) {}

DesktopLinks::~DesktopLinks() = default;

void DesktopLinks::start() { spawn_update_check({}); }

void DesktopLinks::open_start_arguments(const std::vector<std::string>& arguments) {
  deep_links::handle_deep_link(*this, deep_links::links_from_command_line(arguments),
                               settings_.app_link_host);
}

void DesktopLinks::set_main_window_size(deep_links::WindowSize size) {
  log_failure(shell_.set_window_size(kMain, static_cast<int>(std::lround(size.width)),
                                     static_cast<int>(std::lround(size.height))));
}

void DesktopLinks::focus_main_window() { log_failure(shell_.focus_window(kMain)); }

void DesktopLinks::start_link_task(deep_links::LinkTask task) {
  runtime::spawn(link_tasks::run_link_task(task_context_, std::move(task)));
}

void DesktopLinks::spawn_update_check(deep_links::UpdateRequest request) {
  // A build without the update key could install nothing it fetches; it does not ask.
  if (settings_.public_key.empty()) {
    AGENT_LOG_INFO(kTarget, "no update key in this build: updates are not checked");
    return;
  }
  checker_.spawn_update_check(
      {std::move(request.min_ver), std::move(request.env), std::move(request.res_domain)});
}

void DesktopLinks::evaluate_script(std::string script) { send_to(kMain, std::move(script)); }

void DesktopLinks::show_error_dialog(std::string text) { dialogs_->show_error(product_name_, text); }

void DesktopLinks::open_in_browser(const url::Url& page) {
  log_failure(shell_.open_in_browser(std::string(page.href())));
}

// The closure can run after this call has returned, so it owns the label and the script; `mutable`
// lets it move the script out.
void DesktopLinks::send_to(const std::string& label, std::string script) {
  shell_.post([this, label, script = std::move(script)]() mutable {
    log_failure(shell_.evaluate_script(label, std::move(script)));
  });
}

// Asks the shell each time instead of keeping a flag, so a window closed by other means counts as
// closed.
bool DesktopLinks::is_open() {
  const auto labels = shell_.windows().labels();
  return std::ranges::find(labels, kUpdater) != labels.end();
}

std::expected<void, std::string> DesktopLinks::open(const std::string& page_path) {
  shell::WindowOptions window;
  window.label = kUpdater;
  window.title = product_name_;
  window.width = window.min_width = 320;
  window.height = window.min_height = 200;
  window.resizable = false;
  window.closable = false;
  window.focused = true;
  window.document_start_script = updater_page_api_script();
  const std::string page = task_context_.base_url + page_path;
  // The promise is shared with the posted closure because that may still run after the wait below
  // has given up, and then needs somewhere to put its result.
  auto done = std::make_shared<std::promise<std::expected<void, std::string>>>();
  auto opened = done->get_future();
  shell_.post([this, window, page, done] {
    auto created = shell_.create_window(window);
    // A failed creation skips the load and passes its own error on.
    done->set_value(created ? shell_.load(kUpdater, page) : created);
  });
  if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    return std::unexpected(std::string("the event loop did not open the updater window"));
  }
  return opened.get();
}

}  // namespace desktop
