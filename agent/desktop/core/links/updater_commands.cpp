/*
 * Runs the updater page's three steps on the page updater and turns a download's progress into
 * scripts for the page. A step's result or error goes back through its return value; only the
 * download also speaks to the page while it runs.
 */
#include "links/updater_commands.hpp"

#include <memory>
#include <optional>

#include "json/json.hpp"
#include "runtime/blocking.hpp"
#include "webview/player_bridge.hpp"

namespace desktop {
namespace {

// Turns the download's running totals into the page's events.
class ProgressEvents {
 public:
  explicit ProgressEvents(std::function<void(std::string)> send) : send_(std::move(send)) {}
  void on_progress(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    if (!started_) {
      started_ = true;
      send_(updater_event_script(update_event::Started{total}));
    }
    // The page gets lengths while the updater gives totals: totals of 16384 and then 40960 send
    // 16384 and 24576. The totals must not fall, as the difference is unsigned.
    send_(updater_event_script(update_event::Progress{downloaded - sent_}));
    sent_ = downloaded;
  }
  void finished() { send_(updater_event_script(update_event::Finished{})); }

 private:
  std::function<void(std::string)> send_;
  bool started_ = false;
  std::uint64_t sent_ = 0;
};

}  // namespace

UpdaterCommands::UpdaterCommands(updater::PageUpdater& updater, std::function<void(std::string)> send_to_page)
    : updater_(updater), send_to_page_(std::move(send_to_page)) {}

boost::asio::awaitable<std::expected<std::string, std::string>> UpdaterCommands::check(Endpoints endpoints) {
  if (endpoints.empty() || !endpoints.front())
    co_return std::unexpected(std::string("the updater needs one endpoint"));
  const auto offered = co_await updater_.check(*endpoints.front());
  if (!offered) co_return std::unexpected(offered.error());
  co_return json::to_string(*offered);
}

boost::asio::awaitable<std::expected<void, std::string>> UpdaterCommands::download() {
  // Shared so that the progress callback and this coroutine work on the same running total.
  auto events = std::make_shared<ProgressEvents>(send_to_page_);
  auto on_progress = [events](std::uint64_t done, std::optional<std::uint64_t> total) {
    events->on_progress(done, total);
  };
  auto downloaded = co_await updater_.download(on_progress);
  // A failed download sends no Finished event; the failure is told by the returned error.
  if (downloaded) events->finished();
  co_return downloaded;
}

boost::asio::awaitable<std::expected<void, std::string>> UpdaterCommands::install() {
  // Writing and flushing the new program is file work: off the runtime's threads.
  auto job = [this] { return updater_.install(); };
  // The job holds `this`, so the commands must outlive it.
  co_return co_await runtime::spawn_blocking(std::move(job));
}

std::string updater_page_api_script() { return shell_script("/updater-api.js"); }

std::string updater_event_script(const UpdateEvent& event) {
  return shell_script("/updater-event.js", {{"__AGENT_UPDATE_EVENT__", json::to_string(event)}});
}

}  // namespace desktop
