#include "cert/download.hpp"

#include <exception>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/try.hpp"
#include "cache_file.hpp"
#include "http_client/client.hpp"
#include "runtime/blocking.hpp"

namespace cert {
namespace {

namespace asio = boost::asio;
using Outcome = std::expected<CertBundle, CertError>;

http_client::ClientOptions fetch_options(const CertSettings& settings) {
  http_client::ClientOptions options;
  options.connect_timeout = settings.connect_timeout;
  options.timeout = settings.request_timeout;
  options.proxy = http_client::Proxy::off();
  options.ca_file = settings.ca_file;
  return options;
}

std::string bundle_url(std::string_view host, std::string_view tls_host) {
  return "https://" + std::string(host) + "/cert/" + std::string(tls_host) + ".cert.gz.enc";
}

}  // namespace

std::array<std::string, 2> bundle_urls() {
  const auto settings = cert_settings();
  return {bundle_url(settings->cdn_host, settings->local_tls_host),
          bundle_url(settings->app_host, settings->local_tls_host)};
}

std::filesystem::path cache_file_path(const std::filesystem::path& data_dir) {
  return data_dir / "cache" / "ctf";
}

asio::awaitable<Outcome> fetch_certificate(std::string url, std::optional<std::filesystem::path> cache_path) {
  auto client = http_client::Client::create(fetch_options(*cert_settings()));
  if (!client) co_return std::unexpected(CertError::fetch(client.error().to_string()));
  auto response = co_await client->send(http_client::Request::get(std::move(url)));
  if (!response) co_return std::unexpected(CertError::fetch(response.error().to_string()));
  // Any status: an error page simply fails to decrypt.
  AGENT_CO_ASSIGN_OR_RETURN(auto bundle, decrypt_bundle(response->body));
  if (cache_path) {
    // A blocking job runs to its end even when this fetch is cancelled meanwhile, and the
    // replacement is a rename, so a cancelled fetch leaves the old file or the new one.
    auto replace = [path = std::move(*cache_path), bytes = std::move(response->body)] {
      (void)detail::replace_file(path, bytes);
    };
    co_await runtime::spawn_blocking(std::move(replace));
  }
  co_return bundle;
}

namespace {

// Runs on one strand, so that the group's launch, the fetches' completions and the cancellation
// of the loser never run at the same time on two threads.
asio::awaitable<Outcome> race_fetches(std::optional<std::filesystem::path> cache_path) {
  using Fetch = decltype(asio::co_spawn(std::declval<asio::any_io_executor>(), fetch_certificate({}, {}),
                                        asio::deferred));
  const auto strand = co_await asio::this_coro::executor;
  std::vector<Fetch> fetches;
  for (auto& url : bundle_urls())
    fetches.push_back(asio::co_spawn(strand, fetch_certificate(std::move(url), cache_path), asio::deferred));
  auto first_success = [](std::exception_ptr e, const Outcome& outcome) {
    return !e && outcome ? asio::cancellation_type::all : asio::cancellation_type::none;
  };
  auto [order, errors, outcomes] = co_await asio::experimental::make_parallel_group(std::move(fetches))
                                       .async_wait(first_success, asio::use_awaitable);
  for (std::size_t i = 0; i < outcomes.size(); ++i)
    if (!errors[i] && outcomes[i]) co_return std::move(*outcomes[i]);
  const std::size_t last = order.back();
  if (!errors[last]) co_return std::move(outcomes[last]);
  co_return std::unexpected(CertError::fetch("the fetch ended unexpectedly"));
}

}  // namespace

asio::awaitable<Outcome> download_certificate(std::optional<std::filesystem::path> cache_path) {
  // Nested in the caller's executor, so that the caller's cancellation reaches the race in order.
  const asio::any_io_executor strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(strand, race_fetches(std::move(cache_path)), asio::use_awaitable);
}

}  // namespace cert
