#pragma once

// Where a fetch that outside input starts may connect (the subtitle proxy, downloads, streams of
// remote media): never to this machine or its link (loopback, unspecified and link-local
// addresses, and every address of this machine's own interfaces), judged on each address
// connected to, on every redirect, so that no page or link can reach the agent itself or
// another local service through it. Black-box tests whose servers run on 127.0.0.1 open
// loopback ports for it through a test setting that only test builds honour; the interfaces'
// other addresses stay closed whatever a test opens.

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

// The loopback ports that fetches may reach from now on (none until this is called).
void allow_loopback_upstreams(LoopbackUpstreams allowed);
// A setting's text: "any", or port numbers separated by commas; none for any other text.
std::optional<LoopbackUpstreams> parse_loopback_upstreams(std::string_view text);
// The filter for one request, as the allowed ports stand now.
http_client::AddressFilter upstream_address_filter();
// The filter for a client that lives on (the backend's content reader, the downloads): each
// connection is judged as the allowed ports stand when it is opened.
http_client::AddressFilter lasting_upstream_address_filter();

}  // namespace agent_backend
