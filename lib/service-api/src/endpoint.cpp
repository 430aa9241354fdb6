/*
 * Finds the API host for an app and environment, and builds URLs and HTTP clients for requests to
 * it. api_url asks api_base_url for the host; on a cache miss discover probes the candidates
 * together, stores the winning answer in a process-wide cache, and otherwise returns the fallback
 * host. Settings are read as immutable snapshots that can be replaced at run time. Replacing them
 * leaves the host cache as it is, so hosts found earlier stay in use until clear_api_host_cache is
 * called.
 */
#include "service_api/endpoint.hpp"

#include <exception>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "base/try.hpp"
#include "build_settings/build_settings.hpp"
#include "log/log.hpp"

namespace service_api {
namespace {

namespace asio = boost::asio;
using http_client::Error;

constexpr std::string_view kTarget = "service_api::endpoint";

// The value is a shared pointer to const settings: the lock covers only copying or swapping that
// pointer, and a coroutine keeps its snapshot even if the settings are replaced while it waits.
struct SettingsSlot {
  std::mutex mutex;
  std::shared_ptr<const ApiSettings> value = std::make_shared<const ApiSettings>(ApiSettings::from_build());
};

SettingsSlot& settings_slot() {
  static auto* const slot = new SettingsSlot;
  return *slot;
}

struct HostCache {
  std::shared_mutex mutex;
  std::unordered_map<std::string, std::string> hosts;
};

HostCache& host_cache() {
  static auto* const cache = new HostCache;
  return *cache;
}

void store_api_host(const std::string& key, const std::string& host) {
  auto& cache = host_cache();
  std::unique_lock lock(cache.mutex);
  cache.hosts.insert_or_assign(key, host);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool valid_port(std::string_view port) {
  // At most five digits keep the value at 99999 or below, so it cannot overflow. 65536 and 0 fail
  // the range test, while leading zeros pass: 00080 counts as 80.
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// Dot-separated labels of letters, digits, '-' and '_' (an IPv4 address is one of these too).
bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  // Counts the characters of the current label. A dot must close a non-empty label and the name
  // must end inside one, so ".a", "a..b" and "a." are all refused.
  std::size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (is_alnum(c) || c == '-' || c == '_') {
      if (++label > 63) return false;
    } else {
      return false;
    }
  }
  return label > 0;
}

// Checks the characters only. The grammar of the address is left to the URL parser, which
// checked_api_host runs at its end.
bool valid_ipv6_literal(std::string_view inner) {
  if (inner.empty()) return false;
  for (char c : inner)
    if (!is_hex(c) && c != ':' && c != '.') return false;
  return true;
}

http_client::ClientOptions probe_options(const ApiSettings& settings) {
  http_client::ClientOptions options;
  options.timeout = settings.probe_timeout;
  options.proxy = settings.probe_proxy;
  options.ca_file = settings.ca_file;
  return options;
}

// Probes every candidate at once; the first success wins (the earliest candidate when several
// are in), the rest are cancelled. None when every probe failed.
asio::awaitable<std::optional<std::string>> race_probes(const http_client::Client& client,
                                                        const std::vector<std::string>& candidates,
                                                        const std::optional<std::string>& env,
                                                        const std::string& app_id) {
  using Probe = decltype(asio::co_spawn(std::declval<asio::any_io_executor>(),
                                        probe_endpoint(client, {}, {}, {}), asio::deferred));
  if (candidates.empty()) co_return std::nullopt;
  auto executor = co_await asio::this_coro::executor;
  std::vector<Probe> probes;
  // With deferred, each co_spawn is a lazy operation that starts when the group is awaited.
  // probe_endpoint takes its strings by value, so each coroutine owns its copies; the client is
  // held by reference and has to outlive the group, which it does because discover awaits the
  // race.
  for (const auto& host : candidates)
    probes.push_back(asio::co_spawn(executor, probe_endpoint(client, host, env, app_id), asio::deferred));
  // Called as each probe completes. An exception or an error result answers none, so the others
  // keep running; a success answers all, which cancels those still pending.
  auto first_success = [](std::exception_ptr e, const std::expected<std::string, Error>& result) {
    return !e && result ? asio::cancellation_type::all : asio::cancellation_type::none;
  };
  auto [order, errors, results] = co_await asio::experimental::make_parallel_group(std::move(probes))
                                      .async_wait(first_success, asio::use_awaitable);
  // The group completes once each probe has ended, cancelled ones included, and the results keep
  // the order of the candidates. If hosts 0 and 1 both succeeded, host 0 is returned even when
  // host 1 answered first.
  for (std::size_t i = 0; i < results.size(); ++i)
    if (!errors[i] && results[i]) co_return std::move(*results[i]);
  co_return std::nullopt;
}

asio::awaitable<std::string> discover(const std::string& key, const std::optional<std::string>& env,
                                      const std::string& app_id) {
  auto settings = api_settings();
  auto client = http_client::Client::create(probe_options(*settings));
  if (!client) {
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", client.error()));
    co_return settings->fallback_host;
  }
  auto winner = co_await race_probes(*client, settings->candidate_hosts, env, app_id);
  // The fallback is returned without being cached, here and when the client cannot be made, so the
  // next call tries discovery again.
  if (!winner) co_return settings->fallback_host;
  store_api_host(key, *winner);
  AGENT_LOG_INFO(kTarget, "", logging::field("api", *winner));
  co_return std::move(*winner);
}

}  // namespace

ApiSettings ApiSettings::from_build() {
  ApiSettings settings;
  settings.candidate_hosts = {std::string(build_settings::kServiceApiCdnHost),
                              std::string(build_settings::kServiceApiProductHost)};
  settings.fallback_host = std::string(build_settings::kServiceApiProductHost);
  settings.api_key = std::string(build_settings::kServiceApiKey);
  return settings;
}

std::shared_ptr<const ApiSettings> api_settings() {
  auto& slot = settings_slot();
  std::lock_guard lock(slot.mutex);
  return slot.value;
}

void set_api_settings(ApiSettings settings) {
  auto value = std::make_shared<const ApiSettings>(std::move(settings));
  auto& slot = settings_slot();
  std::lock_guard lock(slot.mutex);
  slot.value = std::move(value);
}

std::optional<std::string> cached_api_host(std::string_view key) {
  auto& cache = host_cache();
  std::shared_lock lock(cache.mutex);
  if (auto it = cache.hosts.find(std::string(key)); it != cache.hosts.end()) return it->second;
  return std::nullopt;
}

void clear_api_host_cache() {
  auto& cache = host_cache();
  std::unique_lock lock(cache.mutex);
  cache.hosts.clear();
}

// Must build the same key as api_base_url, or a lookup with it misses. For env prod and app app-1
// both give prod:app-1.
std::string discovery_key(std::string_view app_id, const std::optional<std::string>& env) {
  return fmt::format("{}:{}", env ? std::string_view(*env) : kDefaultEnv, app_id);
}

std::expected<std::string, Error> path_segment(std::string_view text) {
  // A URL parser takes these as "this folder" and "the folder above", not as names.
  if (text == "." || text == "..")
    return std::unexpected(
        Error(Error::Kind::InvalidUrl, {}, "not a path segment: \"" + std::string(text) + "\""));
  // A slash becomes %2F, so a/b stays one segment. Percent-encoding leaves dots alone, which is
  // why the two dot names need their own refusal above.
  return url::percent_encode(text, url::EncodeSet::kComponent);
}

std::optional<std::string> checked_api_host(std::string_view answer) {
  while (!answer.empty() && is_space(answer.front())) answer.remove_prefix(1);
  while (!answer.empty() && is_space(answer.back())) answer.remove_suffix(1);
  std::string_view name = answer;
  std::string_view port;
  // Kept apart from port so that a trailing colon, as in "host:", is refused as an empty port
  // instead of passing as no port.
  bool has_port = false;
  if (answer.starts_with('[')) {
    // Take "[::1]:443": close is 4, the inner text is ::1, and rest is ":443", which leaves port
    // 443. Brackets are handled first because the colons inside them would otherwise look like the
    // start of a port.
    const auto close = answer.find(']');
    if (close == std::string_view::npos || !valid_ipv6_literal(answer.substr(1, close - 1)))
      return std::nullopt;
    name = answer.substr(0, close + 1);
    const auto rest = answer.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      has_port = true;
      port = rest.substr(1);
    }
  } else {
    // Splits at the first colon. A bare ::1 leaves an empty name and is refused. A path, user part
    // or query is refused as well, since neither a name nor a port admits '/', '@' or '?'.
    if (const auto colon = answer.find(':'); colon != std::string_view::npos) {
      name = answer.substr(0, colon);
      port = answer.substr(colon + 1);
      has_port = true;
    }
    if (!valid_name(name)) return std::nullopt;
  }
  if (has_port && !valid_port(port)) return std::nullopt;
  std::string host(answer);
  // Makes sure the text also works as the host of a URL, since api_base_url will place it in one.
  // The parsed form is dropped and the trimmed text is what gets returned.
  if (!url::Url::parse("https://" + host + "/")) return std::nullopt;
  return host;
}

asio::awaitable<std::expected<std::string, Error>> probe_endpoint(const http_client::Client& probe_client,
                                                                  std::string host,
                                                                  std::optional<std::string> env,
                                                                  std::string app_id) {
  auto env_segment = path_segment(env ? std::string_view(*env) : kDefaultEnv);
  auto app_segment = path_segment(app_id);
  // Both segments are checked before anything is sent. If both are bad, the error of the
  // environment is the one reported.
  if (!env_segment || !app_segment) {
    Error error = env_segment ? app_segment.error() : env_segment.error();
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", error));
    co_return std::unexpected(std::move(error));
  }
  auto request = http_client::Request::get(
      fmt::format("https://{}/{}/app/{}/endpoint", host, *env_segment, *app_segment));
  auto response = co_await probe_client.send(std::move(request));
  if (!response) {
    // A probe that lost the race to another candidate is cancelled: no fault of either host.
    if (response.error().is_cancelled()) {
      AGENT_LOG_DEBUG(kTarget, "probe abandoned", logging::field("host", host));
    } else {
      AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", response.error()));
    }
    co_return std::unexpected(std::move(response.error()));
  }
  if (auto status = response->status_error()) {
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", *status));
    co_return std::unexpected(std::move(*status));
  }
  // The answer becomes the host that receives bearer tokens: only a plain host name will do.
  auto checked = checked_api_host(response->text());
  if (!checked) {
    Error error(Error::Kind::InvalidUrl, response->url, "the endpoint answer is not a host name");
    AGENT_LOG_ERROR(kTarget, "", logging::debug_field("e", error));
    co_return std::unexpected(std::move(error));
  }
  co_return std::move(*checked);
}

asio::awaitable<std::string> api_base_url(std::string app_id, std::optional<std::string> env) {
  // The default name is used in the key and in the path alike, so an absent env and an explicit
  // kDefaultEnv share one cache entry.
  const std::string env_name(env ? std::string_view(*env) : kDefaultEnv);
  const std::string key = fmt::format("{}:{}", env_name, app_id);
  std::string host;
  if (auto hit = cached_api_host(key)) {
    host = std::move(*hit);
  } else {
    // Yields a host even when no probe succeeds, so an unreachable service shows up as a failure
    // of the caller's own request and not here.
    host = co_await discover(key, env, app_id);
  }
  auto segment = path_segment(env_name);
  co_return fmt::format("https://{}/{}", host, segment ? *segment : env_name);
}

asio::awaitable<std::expected<url::Url, Error>> api_url(const service_records::DrmCfg& drm,
                                                        std::string path) {
  // Checked before discovery: a base URL ending in a dot segment would lose its environment.
  AGENT_CO_TRY(path_segment(drm.env ? std::string_view(*drm.env) : kDefaultEnv));
  auto app_id = drm.app_id;
  auto env = drm.env;
  const std::string base = co_await api_base_url(std::move(app_id), std::move(env));
  // The path is appended as given, so its segments have to be encoded already.
  std::string text = fmt::format("{}/{}", base, path);
  auto parsed = url::Url::parse(text);
  if (!parsed)
    co_return std::unexpected(
        Error(Error::Kind::InvalidUrl, std::move(text), std::string(parsed.error().to_string())));
  co_return std::move(*parsed);
}

// Makes a new client from the current settings on each call, so a changed timeout applies from the
// next request on.
std::expected<http_client::Client, Error> service_http_client() {
  auto settings = api_settings();
  http_client::ClientOptions options;
  options.connect_timeout = settings->connect_timeout;
  options.timeout = settings->request_timeout;
  options.proxy = http_client::Proxy::off();
  options.max_redirects = 10;
  options.ca_file = settings->ca_file;
  return http_client::Client::create(std::move(options));
}

}  // namespace service_api
