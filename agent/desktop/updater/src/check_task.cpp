#include "updater/check_task.hpp"

#include <fmt/format.h>

#include "base/try.hpp"
#include "log/log.hpp"
#include "runtime/time.hpp"
#include "updater/fetch.hpp"

namespace updater {
namespace {

constexpr std::string_view kTarget = "agent_app::updater";

void log_failure(std::string_view error) {
  AGENT_LOG_ERROR(kTarget, "", logging::field("e", std::string(error)));
}

// The failure an own event is logged for, handed on as the check's error.
std::unexpected<std::string> logged(std::string error) {
  log_failure(error);
  return std::unexpected(std::move(error));
}

}  // namespace

UpdateChecker::UpdateChecker(UpdateSettings settings, http_client::ClientOptions client_options,
                             UpdaterWindow& window, std::chrono::milliseconds delay)
    : settings_(std::move(settings)),
      client_options_(std::move(client_options)),
      window_(window),
      delay_(delay) {}

UpdateChecker::~UpdateChecker() { slot_.stop(); }

void UpdateChecker::spawn_update_check(CheckRequest request) {
  auto check = [this, request = std::move(request)] { return run_check(request); };
  slot_.start(window_.is_open(), std::move(check));
}

boost::asio::awaitable<void> UpdateChecker::run_check(CheckRequest request) {
  // A check replaced within its delay ends here, before any request.
  auto ended = co_await check_for_update(std::move(request));
  if (!ended) log_failure(ended.error());
}

boost::asio::awaitable<std::expected<void, std::string>> UpdateChecker::check_for_update(
    CheckRequest request) {
  co_await runtime::sleep(delay_);
  // The update host is the build's: `res_domain` is not signed, and it must never choose where
  // the program's next version comes from.
  const auto endpoint = manifest_url(settings_, request.env);
  if (!endpoint) co_return logged(std::string(endpoint.error().to_string()));
  auto client = http_client::Client::create(client_options_);
  if (!client) co_return logged(client.error().to_string());
  const std::string endpoint_text(endpoint->href());
  AGENT_CO_ASSIGN_OR_RETURN(auto release, co_await fetch_update(*client, endpoint_text, settings_));
  if (!release) co_return std::expected<void, std::string>{};
  const auto offer =
      judge_offer(release->version, settings_.running_version, request.min_ver, offered_.load());
  if (!offer) co_return logged(offer.error());
  if (*offer == Offer::None) co_return std::expected<void, std::string>{};
  if (auto opened = window_.open(updater_page_path(endpoint_text, *offer == Offer::Forced)); !opened) {
    log_failure(opened.error());
    co_return std::expected<void, std::string>{};
  }
  offered_ = true;
  co_return std::expected<void, std::string>{};
}

}  // namespace updater
