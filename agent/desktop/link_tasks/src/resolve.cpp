/*
 * Turns a signed link into the list of media URLs it stands for. After the signature check the
 * targets are walked in link order: a URL is taken as it is, a code costs one POST to the service,
 * whose answer is spliced in at that position. The first failure ends the walk with a text for the
 * user, and the bound on media is applied both before each target and after the last answer.
 */
#include "link_tasks/resolve.hpp"

#include <chrono>

#include "base/try.hpp"
#include "deep_links/resolution.hpp"
#include "http_client/client.hpp"
#include "log/log.hpp"

namespace link_tasks {
namespace {

constexpr std::string_view kTarget = "agent_app";
constexpr std::chrono::seconds kLinkRequestTimeout{30};

// The log gets the detailed form and the caller the text to show, which differ for transport
// errors.
std::unexpected<std::string> logged(std::string debug, std::string text) {
  AGENT_LOG_ERROR(kTarget, "", logging::field("e", std::move(debug)));
  return std::unexpected(std::move(text));
}

// The parameters are references held across the request, so the caller must await this at once and
// keep them alive, as the loop in resolve_link does.
boost::asio::awaitable<std::expected<std::vector<url::Url>, std::string>> resolve_code(
    const ResolveSettings& settings, const std::string& environment, const std::string& code) {
  const auto address = deep_links::link_resolution_url(settings.api_host, environment, code);
  if (!address) co_return std::unexpected(std::string(address.error().to_string()));
  // A client of its own for each code, living for this one request.
  auto client = http_client::Client::create(
      {.connect_timeout = kLinkRequestTimeout, .timeout = kLinkRequestTimeout, .ca_file = settings.ca_file});
  if (!client) co_return std::unexpected(client.error().to_string());
  auto request = http_client::Request::post(std::string(address->href()), "");
  request.headers.set(std::string(deep_links::kApiKeyHeader), settings.api_key, /*sensitive=*/true);
  const auto response = co_await client->send(std::move(request));
  if (!response) co_return logged(response.error().debug(), response.error().to_string());
  if (http_client::is_error_status(response->status)) {
    auto text = deep_links::status_error_text(response->status, http_client::reason_phrase(response->status));
    co_return logged(text, text);
  }
  auto urls = deep_links::read_resolution_answer(response->body);
  if (!urls) co_return logged(urls.error(), urls.error());
  co_return urls;
}

}  // namespace

boost::asio::awaitable<std::expected<std::vector<url::Url>, std::string>> resolve_link(
    const ResolveSettings& settings, url::Url link, std::string environment) {
  if (!deep_links::sign_link_check(link, std::chrono::system_clock::now(), settings.sign)) {
    co_return std::unexpected(std::string(deep_links::kInvalidUrlText));
  }
  std::vector<url::Url> resolved;
  bool dropped = false;
  for (auto& target : deep_links::resolution_targets(link)) {
    // Tested before the target is looked at, so a code past the bound costs no request. Exactly
    // 100 URLs with nothing after them end the loop normally and drop nothing.
    if (resolved.size() >= kMaxLinkUrls) {
      dropped = true;
      break;
    }
    if (auto* url = std::get_if<url::Url>(&target)) {
      resolved.push_back(std::move(*url));
      continue;
    }
    // On an error this returns from the coroutine, and the URLs gathered so far go with it.
    AGENT_CO_ASSIGN_OR_RETURN(
        auto urls,
        (co_await resolve_code(settings, environment, std::get<deep_links::LinkCode>(target).code)));
    std::ranges::move(urls, std::back_inserter(resolved));
  }
  // A single answer can overshoot the bound: one URL plus a code that lists 100 makes 101, and the
  // last is cut here.
  if (resolved.size() > kMaxLinkUrls) {
    dropped = true;
    resolved.erase(resolved.begin() + kMaxLinkUrls, resolved.end());
  }
  if (dropped) {
    AGENT_LOG_WARN(kTarget, "link names more media than one link may; the rest are dropped",
                   logging::field("limit", kMaxLinkUrls));
  }
  co_return resolved;
}

}  // namespace link_tasks
