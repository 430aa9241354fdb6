// The asset fallback route: the embedded web pages, never cached by the client, each with the
// content security policy the lookup gives it. What the pages and their styles load from other
// origins carries no Referer: it would name the local server's port. Their own requests keep it,
// since the windows' navigation rule reads from it which page asks for an own page.
#include "agent_backend/app_state.hpp"
#include "handlers.hpp"

namespace agent_backend {

boost::asio::awaitable<http_server::Response> asset_handler(AppState& state, http_server::Request req) {
  const auto& lookup = state.assets;
  if (!lookup) co_return http_server::Response::empty(404);
  auto asset = lookup(req.param("rest").value_or(""));
  if (!asset) co_return http_server::Response::empty(404);
  http_server::Response res;
  res.status = 200;
  res.headers.add("content-type", std::move(asset->content_type));
  res.headers.add("cache-control", "no-cache, no-store");
  res.headers.add("referrer-policy", "same-origin");
  if (asset->content_security_policy)
    res.headers.add("content-security-policy", std::move(*asset->content_security_policy));
  res.body = std::move(asset->bytes);
  co_return res;
}

}  // namespace agent_backend
