// Host parsing: domains (UTS #46 via ICU), IPv4, IPv6 and opaque hosts.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace url {

// Parses `input` (raw bytes of the host part) and returns the serialised host.
std::expected<std::string, ParseError> parse_host(std::string_view input, bool is_opaque);

}  // namespace url
