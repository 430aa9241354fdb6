#pragma once

// This machine's own addresses, other than loopback and link-local ones, as URL hosts
// ("192.0.2.2", "[fd00::2]"): where a service listening on all interfaces is reached besides
// 127.0.0.1. Read with getifaddrs here, apart from the product's own reading.

#include <string>
#include <vector>

std::vector<std::string> interface_hosts();
