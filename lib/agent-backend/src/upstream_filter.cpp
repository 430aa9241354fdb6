/*
 * Decides whether an outgoing connection may go to a given socket address, judging by the
 * address's scope. The configured loopback ports sit in an immutable shared object that is swapped
 * whole under one mutex, so a check holds the lock only to copy the pointer. The two filter makers
 * differ in when they take that object, which decides whether a later allow_loopback_upstreams
 * call reaches a filter already handed out.
 */
#include "agent_backend/upstream_filter.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

#include "http_client/interfaces.hpp"

namespace agent_backend {
namespace {

std::mutex g_allowed_mutex;
std::shared_ptr<const LoopbackUpstreams> g_allowed;  // under g_allowed_mutex; none: no port

std::shared_ptr<const LoopbackUpstreams> allowed_now() {
  std::lock_guard lock(g_allowed_mutex);
  return g_allowed;
}

bool admitted(const LoopbackUpstreams* allowed, const http_client::SocketAddress& address) {
  switch (http_client::scope_of(address)) {
    case http_client::AddressScope::Other: {
      // Read anew for each connection: an address may have come or gone since the last one.
      const auto own = http_client::local_interface_addresses();
      // When the interfaces cannot be read, the address is refused, since it might be one of this
      // machine's own.
      return own && !http_client::is_interface_address(address, *own);
    }
    case http_client::AddressScope::LinkLocal: return false;
    case http_client::AddressScope::Loopback:
      return allowed &&
             (allowed->every_port || std::ranges::find(allowed->ports, address.port) != allowed->ports.end());
  }
  return false;
}

}  // namespace

void allow_loopback_upstreams(LoopbackUpstreams allowed) {
  auto shared = std::make_shared<const LoopbackUpstreams>(std::move(allowed));
  std::lock_guard lock(g_allowed_mutex);
  g_allowed = std::move(shared);
}

// One bad item refuses the whole text: "80,8080" gives two ports, while "80,", "80, 81", "0" and
// "65536" give nullopt, the last because it overflows the 16-bit port.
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

// Keeps the set in force at this call for the filter's whole life.
http_client::AddressFilter upstream_address_filter() {
  return [allowed = allowed_now()](const http_client::SocketAddress& address) {
    return admitted(allowed.get(), address);
  };
}

// Looks the set up at each check, so it also follows changes made after the filter was handed out.
http_client::AddressFilter lasting_upstream_address_filter() {
  return [](const http_client::SocketAddress& address) { return admitted(allowed_now().get(), address); };
}

}  // namespace agent_backend
