#pragma once

// This machine's own addresses, so that a filter can keep requests away from services that
// listen on all of them (reachable through the machine's LAN or ULA address as through loopback).

#include <optional>
#include <span>
#include <vector>

#include "http_client/address.hpp"

namespace http_client {

// The addresses of this machine's network interfaces as they stand now (ports 0); none when
// they cannot be read.
std::optional<std::vector<SocketAddress>> local_interface_addresses();
// Whether `address` names one of `interfaces`, whatever its port; an IPv4-mapped IPv6 address
// names its IPv4 address.
bool is_interface_address(const SocketAddress& address, std::span<const SocketAddress> interfaces);

}  // namespace http_client
