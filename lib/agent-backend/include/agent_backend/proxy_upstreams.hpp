#pragma once

// Where the subtitle proxy may fetch from: never from this machine or its link (loopback,
// unspecified and link-local addresses, judged on each address it connects to, on every
// redirect), so that no page can read the agent itself or another local service through it.
// Black-box tests whose servers run on 127.0.0.1 open loopback ports for it through a test
// setting that only test builds honour.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "http_client/address.hpp"

namespace agent_backend {

struct LoopbackUpstreams {
  bool every_port = false;
  std::vector<std::uint16_t> ports;
};

// The loopback ports the proxy may fetch from from now on (none until this is called).
void allow_loopback_upstreams(LoopbackUpstreams allowed);
// A setting's text: "any", or port numbers separated by commas; none for any other text.
std::optional<LoopbackUpstreams> parse_loopback_upstreams(std::string_view text);
// The proxy's address filter for one request, as the allowed ports stand now.
http_client::AddressFilter proxy_address_filter();

}  // namespace agent_backend
