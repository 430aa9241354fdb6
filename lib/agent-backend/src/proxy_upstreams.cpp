/*
 * Holds the process-wide choice of loopback ports that may be connected to, and builds the address
 * filter that applies it. parse_loopback_upstreams reads the choice from text,
 * allow_loopback_upstreams replaces the current one, and proxy_address_filter takes the one in
 * force when it is called. The shared value is const, so filters read it without the lock.
 */
#include "agent_backend/proxy_upstreams.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

namespace agent_backend {
namespace {

std::mutex g_allowed_mutex;
std::shared_ptr<const LoopbackUpstreams> g_allowed;  // under g_allowed_mutex; none: no port

}  // namespace

void allow_loopback_upstreams(LoopbackUpstreams allowed) {
  auto shared = std::make_shared<const LoopbackUpstreams>(std::move(allowed));
  std::lock_guard lock(g_allowed_mutex);
  g_allowed = std::move(shared);
}

// "3000,8080" gives those two ports; an empty item, as in "" or "3000,", a zero or a number past
// 65535 makes the whole text none. "any" counts only as the entire text, not as an item.
std::optional<LoopbackUpstreams> parse_loopback_upstreams(std::string_view text) {
  if (text == "any") return LoopbackUpstreams{.every_port = true};
  LoopbackUpstreams allowed;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), port);
    if (item.empty() || error != std::errc() || end != item.data() + item.size() || port == 0)
      return std::nullopt;
    allowed.ports.push_back(port);
    if (comma == std::string_view::npos) return allowed;
    text.remove_prefix(comma + 1);
  }
}

http_client::AddressFilter proxy_address_filter() {
  // The filter owns this snapshot: a later allow_loopback_upstreams call changes new filters, not
  // this one.
  std::shared_ptr<const LoopbackUpstreams> allowed;
  {
    std::lock_guard lock(g_allowed_mutex);
    allowed = g_allowed;
  }
  return [allowed](const http_client::SocketAddress& address) {
    switch (http_client::scope_of(address)) {
      case http_client::AddressScope::Other: return true;
      case http_client::AddressScope::LinkLocal: return false;
      case http_client::AddressScope::Loopback:
        return allowed && (allowed->every_port ||
                           std::ranges::find(allowed->ports, address.port) != allowed->ports.end());
    }
    return false;
  };
}

}  // namespace agent_backend
